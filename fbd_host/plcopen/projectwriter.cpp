// SPDX-License-Identifier: BSD-3-Clause
#include "projectwriter.h"

#include <librarycall.h>
#include <plcopen/elementnodes.h>

#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

using namespace ElementNodes;
using ProjectWriting::Snapshot;

namespace {

// Writes a project back: every node as it was read but the edited body and
// the header's modification time. Reads only the snapshot's nodes, which
// nobody changes, so it runs on any thread.
class Serializer
{
public:
    Serializer(const Snapshot &snapshot, const std::atomic<bool> *cancelled)
        : m_snapshot(snapshot)
        , m_cancelled(cancelled)
    {
    }

    // Empty when cancelled.
    QByteArray write()
    {
        const QByteArray &declaration = m_snapshot.declaration;
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(2);
        m_writer = &writer;
        writeNode(*m_snapshot.root);
        if (cancelled())
            return QByteArray();
        bytes = withKeptBytes(bytes);
        if (!declaration.isEmpty()) {
            // The writer starts its first node on a line of its own.
            bytes = declaration + (bytes.startsWith('\n') ? bytes : '\n' + bytes);
        }
        return m_snapshot.crlf ? withCrlf(bytes) : bytes;
    }

private:
    bool cancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }

    void writeNode(const XmlNode &node)
    {
        if (cancelled())
            return;
        if (&node == m_snapshot.header && m_snapshot.edited) {
            XmlNode changed = node;
            changed.setAttribute(QStringLiteral("modificationDateTime"), m_snapshot.modified);
            XmlTree::write(*m_writer, changed);
        } else if (&node == m_snapshot.body) {
            writeNode(*m_snapshot.bodyNode);
        } else if (node.kind == XmlNode::Document) {
            if (m_snapshot.declaration.isEmpty())
                m_writer->writeStartDocument();
            for (const auto &child : node.children)
                writeNode(*child);
            m_writer->writeEndDocument();
        } else if (node.source) {
            writeKept(node);
        } else if (node.kind != XmlNode::Element) {
            XmlTree::write(*m_writer, node);
        } else {
            writeElement(node);
        }
    }

    void writeElement(const XmlNode &node)
    {
        const bool addPou = &node == m_snapshot.pouList && m_snapshot.addedPou;
        if (node.children.empty() && !addPou) {
            XmlTree::write(*m_writer, node);
            return;
        }
        m_writer->writeStartElement(node.name);
        for (const QXmlStreamAttribute &attribute : node.attributes)
            m_writer->writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        const bool formatting = m_writer->autoFormatting();
        if (XmlTree::hasText(node))
            m_writer->setAutoFormatting(false);
        for (const auto &child : node.children)
            writeNode(*child);
        if (addPou)
            writeNode(*m_snapshot.addedPou);
        m_writer->writeEndElement();
        m_writer->setAutoFormatting(formatting);
    }

    // An element kept as its bytes goes out as they are. The writer leaves
    // a comment in its place, which it indents and closes around as it
    // would the element; the bytes replace it once the writer is done.
    void writeKept(const XmlNode &node)
    {
        if (m_marker.isEmpty()) {
            const quint64 a = QRandomGenerator::system()->generate64();
            const quint64 b = QRandomGenerator::system()->generate64();
            m_marker =
                QStringLiteral("kept-%1%2-").arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
        }
        m_writer->writeComment(m_marker + QString::number(m_kept.size()));
        m_kept.push_back(&node);
    }

    // Every line end CR LF. A reader reads either as one line end, in text
    // and CDATA too, so the document read is the same.
    static QByteArray withCrlf(const QByteArray &bytes)
    {
        const char *begin = bytes.constData();
        const char *end = begin + bytes.size();
        const auto bare = [begin](const char *at) { return *at == '\n' && (at == begin || at[-1] != '\r'); };
        qsizetype count = 0;
        for (const char *at = begin; at != end; ++at)
            count += bare(at);
        if (count == 0)
            return bytes;
        QByteArray out(bytes.size() + count, Qt::Uninitialized);
        char *to = out.data();
        for (const char *at = begin; at != end; ++at) {
            if (bare(at))
                *to++ = '\r';
            *to++ = *at;
        }
        return out;
    }

    QByteArray withKeptBytes(const QByteArray &written) const
    {
        if (m_kept.empty())
            return written;
        const QByteArray open = "<!--" + m_marker.toLatin1();
        qsizetype size = written.size();
        for (const XmlNode *kept : m_kept)
            size += kept->end - kept->begin;
        QByteArray bytes;
        bytes.reserve(size);
        qsizetype from = 0;
        for (const XmlNode *kept : m_kept) {
            const qsizetype at = written.indexOf(open, from);
            const qsizetype close = at < 0 ? -1 : written.indexOf("-->", at);
            if (close < 0)
                break; // not reached: each kept element left its comment
            bytes.append(written.constData() + from, int(at - from));
            bytes.append(kept->source->bytes.constData() + kept->begin, int(kept->end - kept->begin));
            from = close + 3;
        }
        bytes.append(written.constData() + from, int(written.size() - from));
        return bytes;
    }

    const Snapshot &m_snapshot;
    const std::atomic<bool> *m_cancelled;
    QXmlStreamWriter *m_writer = nullptr;
    // Unlike any comment of a file: random, and new for each file written.
    QString m_marker;
    std::vector<const XmlNode *> m_kept;
};

// A kept element whose connections name a localId no longer in the body: a
// copy without them, so the file stays readable.
std::shared_ptr<XmlNode> withoutConnectionsTo(const std::shared_ptr<XmlNode> &node, const std::set<QString> &ids)
{
    const std::function<bool(const XmlNode &)> dangles = [&](const XmlNode &n) {
        for (const auto &child : n.children) {
            if (child->kind != XmlNode::Element)
                continue;
            if (child->localName() == QLatin1String("connection")
                && !ids.count(child->attribute(QStringLiteral("refLocalId"))))
                return true;
            if (dangles(*child))
                return true;
        }
        return false;
    };
    if (node->kind != XmlNode::Element || !dangles(*node))
        return node;
    const std::function<void(XmlNode &)> prune = [&](XmlNode &n) {
        std::vector<std::shared_ptr<XmlNode>> kept;
        for (auto &child : n.children) {
            if (child->kind == XmlNode::Element && child->localName() == QLatin1String("connection")
                && !ids.count(child->attribute(QStringLiteral("refLocalId"))))
                continue;
            if (child->kind == XmlNode::Element) {
                child = copy(*child);
                prune(*child);
            }
            kept.push_back(child);
        }
        n.children = std::move(kept);
    };
    auto pruned = copy(*node);
    prune(*pruned);
    return pruned;
}

// The XML declaration the file began with, when what it says is still true
// of what the writer makes (UTF-8); empty otherwise.
QByteArray declarationOf(const QByteArray &original)
{
    if (!original.startsWith("<?xml"))
        return QByteArray();
    const int end = original.indexOf("?>");
    if (end < 0)
        return QByteArray();
    const QByteArray declaration = original.left(end + 2);
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(declaration));
    if (match.hasMatch() && match.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
        return QByteArray();
    return declaration;
}

const XmlNode *pouList(const XmlNode &root)
{
    const XmlNode *project = root.childElements().front();
    const XmlNode *types = project->child(QStringLiteral("types"));
    return types ? types->child(QStringLiteral("pous")) : nullptr;
}

} // namespace

// What a writer writes, appended to bytes and nothing else: the writer hands
// a device every piece of a tag on its own, and a QBuffer's bookkeeping for
// each cost as much as the writer's own work.
class ProjectWriting::Appender : public QIODevice
{
public:
    Appender() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    QByteArray bytes;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        bytes.append(data, int(size));
        return size;
    }
};

namespace ProjectWriting {

QByteArray commonOf(const QString &prefix, const QByteArray &context, int depth)
{
    return madeFromForAll() + '\0' + prefix.toUtf8() + '\0' + context + '\0' + QByteArray::number(depth);
}

Builder::Builder(const Diagram &diagram, const Project &project)
    : m_diagram(diagram)
    , m_project(project)
{
    const XmlNode *body = project.body;
    // Only elements read from this body are written in its place; a pasted
    // element's source is the clipboard's file, so it is new here.
    std::set<const XmlNode *> inBody;
    for (const auto &child : body ? body->children : std::vector<std::shared_ptr<XmlNode>>())
        inBody.insert(child.get());
    m_edited = project.otherPousEdited;
    for (const auto &entry : diagram.elements()) {
        const XmlNode *source = origin(entry.first);
        if (source && inBody.count(source))
            m_fromSource[source] = entry.second.get();
        m_edited = m_edited || !source || project.changed.count(entry.first);
    }
    // An element of the body that is gone is an edit too. What the body
    // keeps without showing it (comments, connectors, other tools'
    // elements) keeps its localId, and no reference of it names an element
    // that was deleted.
    for (const auto &entry : diagram.elements())
        m_ids.insert(QString::number(entry.first));
    for (const auto &child : body ? body->children : std::vector<std::shared_ptr<XmlNode>>()) {
        if (isDiagramElement(*child) && !m_fromSource.count(child.get()))
            m_edited = true;
        if (child->kind == XmlNode::Element && !isDiagramElement(*child)
            && !child->attribute(QStringLiteral("localId")).isEmpty())
            m_ids.insert(child->attribute(QStringLiteral("localId")));
    }
    // Where the body's elements go, when the writer indents them there: the
    // body is the project's (a POU of its own is written as a tree) and no
    // element around it has text of its own.
    const std::vector<const XmlNode *> path = body ? XmlTree::pathTo(project.root.get(), body)
                                                   : std::vector<const XmlNode *>();
    if (!path.empty()
        && std::none_of(path.begin(), path.end(), [](const XmlNode *node) { return XmlTree::hasText(*node); })) {
        m_depth = int(path.size()) - 1;
        for (int level = 0; level < m_depth; ++level)
            m_before += '\n' + QByteArray(2 * level, ' ') + "<x>";
        m_between = '\n' + QByteArray(2 * m_depth, ' ');
        m_before += m_between;
        m_context = XmlTree::contextOf(path);
    }
    if (body) {
        m_prefix = body->name.left(body->name.indexOf(QLatin1Char(':')) + 1);
        m_made = std::make_shared<XmlNode>(*body);
        m_made->children.clear();
        m_made->children.reserve(body->children.size());
    }
    m_next = diagram.elements().empty() ? 0 : diagram.elements().begin()->first;
    if (MadeElements *made = m_project.made) {
        // Made at the body's place, as it spells its names.
        const QByteArray common = commonOf(m_prefix, m_context, m_depth);
        if (made->common != common) {
            made->byId.clear();
            made->common = common;
        }
    }
}

Builder::~Builder() = default;

std::shared_ptr<XmlNode> Builder::asBytes(const std::shared_ptr<XmlNode> &made)
{
    if (m_before.isEmpty())
        return made;
    // Each comes out as the file's writer writes it at its place, text
    // that breaks lines included; kept without room beyond it.
    m_scratch.resize(0);
    QByteArray bytes = XmlTree::appendFormatted(m_scratch, *made, m_depth)
        ? QByteArray(m_scratch.constData(), m_scratch.size())
        : written(*made);
    if (bytes.isEmpty())
        return made;
    auto source = std::make_shared<XmlSource>();
    source->bytes = std::move(bytes);
    source->context = m_context;
    source->file = false;
    auto kept = std::make_shared<XmlNode>();
    kept->kind = XmlNode::Element;
    kept->name = made->name;
    kept->namespaceUri = made->namespaceUri;
    kept->begin = 0;
    kept->end = source->bytes.size();
    kept->source = source;
    return kept;
}

QByteArray Builder::written(const XmlNode &made)
{
    // One writer set as the file's is, inside as many elements as the
    // body's elements have around them, writes every such element.
    const QByteArray &lead = m_writer ? m_between : m_before;
    if (!m_writer) {
        m_device = std::make_unique<Appender>();
        m_device->bytes.reserve(4096); // kept when emptied for the next element
        m_writer = std::make_unique<QXmlStreamWriter>(m_device.get());
        m_writer->setAutoFormatting(true);
        m_writer->setAutoFormattingIndent(2);
        for (int level = 0; level < m_depth; ++level)
            m_writer->writeStartElement(QStringLiteral("x"));
    } else {
        m_device->bytes.resize(0);
    }
    XmlTree::write(*m_writer, made);
    const QByteArray &written = m_device->bytes;
    if (written.size() <= lead.size() || !written.startsWith(lead) || m_writer->hasError())
        return QByteArray();
    return written.mid(lead.size());
}

std::shared_ptr<XmlNode> Builder::madeAnew(const DiagramElement &element, const XmlNode *source)
{
    MadeElements *made = m_project.made;
    if (!made)
        return asBytes(withPrefix(elementNode(element, source, m_diagram, nullptr, &m_project.origins), m_prefix));
    // After an edit of every element, each save (the recovery file's a
    // moment after the edit, then the user's) would make them all again.
    madeFrom(m_from, element, source, m_diagram, &m_project.origins);
    MadeElements::Made &earlier = made->byId[element.id];
    if (earlier.node && earlier.from == m_from)
        return earlier.node;
    earlier.node = asBytes(
        withPrefix(elementNode(element, source, m_diagram, nullptr, &m_project.origins), m_prefix));
    // Kept for as long as the element stays as it is: no room beyond it.
    earlier.from = QByteArray(m_from.constData(), m_from.size());
    // Its file's element as read whole (a tree several times the size of
    // its bytes) is read again should the element change again: kept, the
    // trees of an edit of every element would stay for as long as the
    // file is open.
    if (source && source->source)
        source->read.reset();
    return earlier.node;
}

const XmlNode *Builder::origin(ElementId id) const
{
    const auto it = m_project.origins.find(id);
    return it == m_project.origins.end() ? nullptr : it->second.get();
}

bool Builder::build(const QDeadlineTimer &deadline)
{
    const XmlNode *body = m_project.body;
    if (!body)
        return true;
    // Each call makes something, however short its time.
    bool first = true;
    const auto expired = [&] { return !std::exchange(first, false) && deadline.hasExpired(); };
    // The body's children in their order, each diagram element as it is now.
    for (; m_child < body->children.size(); ++m_child) {
        if (expired())
            return false;
        LibraryCall::tick();
        const std::shared_ptr<XmlNode> &child = body->children[m_child];
        const auto it = m_fromSource.find(child.get());
        if (it == m_fromSource.end()) {
            if (!isDiagramElement(*child))
                m_made->children.push_back(withoutConnectionsTo(child, m_ids));
            continue;
        }
        const DiagramElement &element = *it->second;
        m_made->children.push_back(m_project.changed.count(element.id) ? madeAnew(element, child.get()) : child);
    }
    // Then the new elements, by id.
    const auto &elements = m_diagram.elements();
    for (auto it = elements.lower_bound(m_next); !m_elementsDone && it != elements.end(); ++it) {
        if (expired()) {
            m_next = it->first;
            return false;
        }
        LibraryCall::tick();
        const XmlNode *source = origin(it->first);
        if (!source || !m_fromSource.count(source))
            m_made->children.push_back(madeAnew(*it->second, source));
    }
    m_elementsDone = true;
    // What was made of elements since removed is not kept for the rest of
    // the file's time: an undo that brings one back makes it again.
    if (MadeElements *made = m_project.made) {
        for (auto it = made->byId.begin(); it != made->byId.end();)
            it = elements.count(it->first) ? std::next(it) : made->byId.erase(it);
    }
    return true;
}

namespace {
// Whether every line of the file ends with CR LF (and one does): a file of
// both kinds is left as it is.
bool endsLinesWithCrlf(const QByteArray &original)
{
    const char *begin = original.constData();
    const char *end = begin + original.size();
    bool any = false;
    for (const char *at = begin; (at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))); ++at) {
        if (at == begin || at[-1] != '\r')
            return false;
        any = true;
    }
    return any;
}
} // namespace

Snapshot Builder::snapshot(const QByteArray &original) const
{
    Snapshot made;
    made.root = m_project.root;
    made.body = m_project.body;
    made.bodyNode = m_made;
    made.pouList = pouList(*m_project.root);
    if (!m_diagram.elements().empty())
        made.addedPou = m_project.addedPou;
    made.header = m_project.root->childElements().front()->child(QStringLiteral("contentHeader"));
    made.edited = m_edited;
    made.modified = now();
    made.declaration = declarationOf(original);
    made.crlf = endsLinesWithCrlf(original);
    return made;
}

QByteArray serialize(const Snapshot &snapshot, const std::atomic<bool> *cancelled)
{
    if (!snapshot.verbatim.isEmpty())
        return snapshot.verbatim;
    return Serializer(snapshot, cancelled).write();
}

QByteArray write(const Diagram &diagram, const Project &project, const QByteArray &original)
{
    Builder builder(diagram, project);
    builder.build();
    return serialize(builder.snapshot(original));
}

std::shared_ptr<XmlNode> bodyNode(const Diagram &diagram, const Project &project)
{
    Builder builder(diagram, project);
    builder.build();
    return builder.body();
}

} // namespace ProjectWriting
