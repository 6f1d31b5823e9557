// SPDX-License-Identifier: BSD-3-Clause
#include "diagramdocument.h"

#include <atomicfile.h>
#include <blockintrospection.h>
#include <librarycall.h>
#include <plcopen/bodyreader.h>
#include <plcopen/elementnodes.h>
#include <plcopen/interfacenodes.h>
#include <plcopen/projectwriter.h>
#include <plcopen/xmltree.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace ElementNodes;

namespace {

const QString PropertiesDataName = QLatin1String(DiagramDocument::PropertiesData);

const QByteArray NewProject = QByteArrayLiteral(
    "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\" xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">"
    "<fileHeader companyName=\"divf\" productName=\"" FBD_PRODUCT_NAME "\" productVersion=\"" FBD_PRODUCT_VERSION
    "\" creationDateTime=\"@NOW@\"/>"
    "<contentHeader name=\"Untitled\" modificationDateTime=\"@NOW@\"><coordinateInfo>"
    "<fbd><scaling x=\"1\" y=\"1\"/></fbd><ld><scaling x=\"1\" y=\"1\"/></ld><sfc><scaling x=\"1\" y=\"1\"/></sfc>"
    "</coordinateInfo></contentHeader>"
    "<types><dataTypes/><pous><pou name=\"main\" pouType=\"program\"><body><FBD/></body></pou></pous></types>"
    "<instances><configurations/></instances></project>");

std::shared_ptr<XmlNode> replacedIn(const std::shared_ptr<XmlNode> &node, const XmlNode *target,
                                    const std::shared_ptr<XmlNode> &with);

} // namespace

DiagramDocument::~DiagramDocument() = default;

std::unique_ptr<DiagramDocument> DiagramDocument::create()
{
    QString error;
    QByteArray xml = NewProject;
    xml.replace("@NOW@", now().toUtf8());
    auto document = parse(xml, tr("new diagram"), error);
    Q_ASSERT(document);
    document->m_original.clear();
    document->m_body = document->findBody(QString(), &document->m_pou);
    return document;
}

std::unique_ptr<DiagramDocument> DiagramDocument::open(const QString &fileName, QString &error)
{
    QFile file(fileName);
    const QString name = QFileInfo(fileName).fileName();
    if (QFileInfo(fileName).isDir()) {
        error = tr("%1: it is a folder, not a diagram file").arg(fileName);
        return nullptr;
    }
    // A pipe or a device would block the editor or never end.
    if (QFileInfo::exists(fileName) && !QFileInfo(fileName).isFile()) {
        error = tr("%1: not a regular file, not a diagram file").arg(fileName);
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = tr("%1: %2").arg(fileName, file.errorString());
        return nullptr;
    }
    // A diagram file is text of a few megabytes; anything far larger is
    // refused before it is read into memory.
    constexpr qint64 MaxSize = qint64(1) << 30;
    if (file.size() > MaxSize) {
        error = tr("%1: larger than 1 GiB, not a diagram file").arg(fileName);
        return nullptr;
    }
    return parse(file.readAll(), fileName, error);
}

std::unique_ptr<DiagramDocument> DiagramDocument::parse(const QByteArray &data, const QString &name,
                                                        QString &error, bool written)
{
    QString xmlError;
    std::shared_ptr<XmlNode> root = written ? XmlTree::parseWritten(data) : nullptr;
    if (!root)
        root = XmlTree::parse(data, xmlError);
    if (!root) {
        error = tr("%1, %2").arg(name, xmlError);
        return nullptr;
    }
    const std::vector<XmlNode *> top = root->childElements();
    if (top.empty()) {
        error = tr("%1: no XML element in the file").arg(name);
        return nullptr;
    }
    XmlNode *project = top.front();
    if (project->localName() != QLatin1String("project") || project->namespaceUri != QLatin1String(Namespace)) {
        error = at(name, project,
                   project->localName() == QLatin1String("project")
                       ? tr("a PLCopen project of another version (namespace \"%1\"), not TC6 XML 2.01")
                             .arg(project->namespaceUri)
                       : tr("not a PLCopen TC6 XML project (root element \"%1\")").arg(project->name));
        return nullptr;
    }
    std::unique_ptr<DiagramDocument> document(new DiagramDocument);
    document->m_root = root;
    document->m_name = name;
    document->m_original = data;
    return document;
}

std::vector<DiagramDocument::Pou> DiagramDocument::pous() const
{
    std::vector<Pou> list;
    const XmlNode *project = m_root->childElements().front();
    const XmlNode *types = project->child(QStringLiteral("types"));
    const XmlNode *pous = types ? types->child(QStringLiteral("pous")) : nullptr;
    if (!pous)
        return list;
    for (const XmlNode *pou : pous->childElements(QStringLiteral("pou"))) {
        const XmlNode *body = pou->child(QStringLiteral("body"));
        const std::vector<XmlNode *> languages = body ? body->childElements() : std::vector<XmlNode *>();
        list.push_back({pou->attribute(QStringLiteral("name")),
                        languages.empty() ? QString() : languages.front()->localName()});
    }
    return list;
}

XmlNode *DiagramDocument::findBody(const QString &pou, QString *name) const
{
    const XmlNode *project = m_root->childElements().front();
    const XmlNode *types = project->child(QStringLiteral("types"));
    const XmlNode *pous = types ? types->child(QStringLiteral("pous")) : nullptr;
    if (!pous)
        return nullptr;
    for (const XmlNode *node : pous->childElements(QStringLiteral("pou"))) {
        if (!pou.isEmpty() && node->attribute(QStringLiteral("name")) != pou)
            continue;
        const XmlNode *body = node->child(QStringLiteral("body"));
        if (XmlNode *fbd = body ? body->child(QStringLiteral("FBD")) : nullptr) {
            *name = node->attribute(QStringLiteral("name"));
            return fbd;
        }
    }
    return nullptr;
}

bool DiagramDocument::load(Diagram &diagram, const QString &pou, QStringList *messages, QString &error)
{
    QString found;
    XmlNode *body = findBody(pou, &found);
    if (!body) {
        if (!pou.isEmpty()) {
            error = tr("%1: no POU \"%2\" with an FBD body").arg(m_name, pou);
            return false;
        }
        // A project without an FBD POU opens empty; what is drawn goes into a
        // POU of its own, written only when it holds something.
        if (messages && !pous().empty())
            *messages << tr("no POU of this project has an FBD body; the others are kept as they are");
        QString name = QStringLiteral("diagram");
        const std::vector<Pou> existing = pous();
        for (int n = 2;
             std::any_of(existing.begin(), existing.end(), [&name](const Pou &p) { return p.name == name; }); ++n)
            name = QStringLiteral("diagram%1").arg(n);
        QXmlStreamAttributes attributes;
        attributes.append(QStringLiteral("name"), name);
        attributes.append(QStringLiteral("pouType"), QStringLiteral("program"));
        m_addedPou = XmlNode::element(QStringLiteral("pou"), attributes);
        auto pouBody = XmlNode::element(QStringLiteral("body"));
        pouBody->children.push_back(XmlNode::element(QStringLiteral("FBD")));
        m_addedPou->children.push_back(pouBody);
        m_pou = name;
        m_body = m_addedPou->child(QStringLiteral("body"))->child(QStringLiteral("FBD"));
        return true;
    }
    // The body is this document's own from here: its elements are read
    // whole, then kept as their bytes. Another document may share the tree
    // and be writing it on another thread.
    auto own = copy(*body);
    for (auto &child : own->children)
        child = XmlTree::whole(child);
    m_root = replacedIn(m_root, body, own);
    body = own.get();
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    Routes routes;
    if (!readElements(body, diagram, elements, wires, routes, messages, error))
        return false;
    keepAsBytes(body);
    for (auto &element : elements)
        diagram.insertElement(std::move(element));
    diagram.reserveWires(wires.size());
    for (const Wire &wire : wires)
        diagram.addWire(wire);
    for (const auto &route : routes)
        diagram.setRoute(route.first, route.second);
    m_body = body;
    m_pou = found;
    m_interfaceSources = {};
    m_declaredAsRead = InterfaceNodes::read(pouNode(), m_interfaceSources);
    diagram.setDeclarations(m_declaredAsRead);
    diagram.setOuterNames(InterfaceNodes::projectGlobals(m_root->childElements().front()));
    // Only where the POU declares something: a body of a tool that keeps
    // its variables elsewhere is not all marked.
    if (messages && !m_declaredAsRead.empty()) {
        for (const auto &entry : diagram.elements()) {
            if (diagram.namesUndeclared(entry.first))
                *messages << tr("%1: \"%2\" is not declared in the POU and is no literal")
                                 .arg(diagram.label(entry.first), entry.second->expression);
        }
    }
    // Nothing asks a pasted fragment whether it was edited.
    if (!m_pasted)
        m_opened = state(diagram);
    m_changed.clear();
    m_made.byId.clear();
    attach(diagram);
    return true;
}

void DiagramDocument::keepAsBytes(XmlNode *body)
{
    // The reader gave offsets only where they are into the bytes (UTF-8).
    if (m_pasted || m_original.isEmpty())
        return;
    // What is declared where the elements are, for reading one again.
    auto source = std::make_shared<XmlSource>();
    source->bytes = m_original;
    source->context = XmlTree::contextOf(XmlTree::pathTo(m_root.get(), body));
    std::map<const XmlNode *, ElementId> read;
    for (const auto &origin : m_origins)
        read[origin.second.get()] = origin.first;
    for (auto &child : body->children) {
        const auto it = read.find(child.get());
        if (it == read.end())
            continue;
        child = XmlTree::keptAsBytes(child, source);
        m_origins[it->second] = child;
    }
}

void DiagramDocument::attach(Diagram &diagram)
{
    // Every way the model changes an element, as it says it: a primitive
    // added to the model later is followed as soon as it signals.
    m_listener = std::make_unique<QObject>();
    QObject *context = m_listener.get();
    QObject::connect(&diagram, &Diagram::elementInserted, context, [this](ElementId id) {
        if (!m_origins.count(id))
            changed(id);
    });
    // The connections into the inputs an output feeds end at its pin.
    QObject::connect(&diagram, &Diagram::elementMoved, context, [this, &diagram](ElementId id) {
        changed(id);
        for (const Wire &wire : diagram.wiresAt(id)) {
            if (wire.from.element == id)
                changed(wire.to.element);
        }
    });
    QObject::connect(&diagram, &Diagram::textChanged, context, [this](ElementId id) { changed(id); });
    QObject::connect(&diagram, &Diagram::executionOrderChanged, context, [this](ElementId id) { changed(id); });
    QObject::connect(&diagram, &Diagram::sizeChanged, context, [this](ElementId id) { changed(id); });
    QObject::connect(&diagram, &Diagram::portsChanged, context, [this](ElementId id) { changed(id); });
    QObject::connect(&diagram, &Diagram::propertyChanged, context, [this](ElementId id) { changed(id); });
    // A wire is written with the input it ends at.
    QObject::connect(&diagram, &Diagram::wireAdded, context,
                     [this](const Wire &wire) { changed(wire.to.element); });
    QObject::connect(&diagram, &Diagram::wireRemoved, context,
                     [this](const Wire &wire) { changed(wire.to.element); });
    QObject::connect(&diagram, &Diagram::routeChanged, context,
                     [this](const Wire &wire) { changed(wire.to.element); });
}

bool DiagramDocument::readElements(XmlNode *body, Diagram &diagram,
                                   std::vector<std::unique_ptr<DiagramElement>> &elements,
                                   std::vector<Wire> &wires, Routes &routes, QStringList *messages, QString &error)
{
    BodyReading::Body reader;
    if (!BodyReading::read(body, m_name, diagram, reader, error))
        return false;
    // Properties are written once every reference of the body is known good.
    for (const auto &block : reader.blocks) {
        if (!readProperties(block.second, *block.first, messages, error))
            return false;
    }
    if (messages) {
        for (const auto &element : reader.elements) {
            if (element->isPlaceholder())
                *messages << tr("block %1: no loaded library provides the type \"%2\"; it is kept as it is")
                                 .arg(element->id)
                                 .arg(element->typeName);
        }
        *messages << BodyReading::danglingWires(reader);
    }
    elements = std::move(reader.elements);
    wires = std::move(reader.wires);
    routes = std::move(reader.routes);
    m_origins = std::move(reader.origins);
    for (const ElementId id : reader.unshownIds)
        diagram.reserveId(id);
    return true;
}

bool DiagramDocument::readProperties(const XmlNode *node, DiagramElement &element, QStringList *messages,
                                     QString &error) const
{
    const XmlNode *addData = node->child(QStringLiteral("addData"));
    if (!addData)
        return true;
    CBlock *block = element.block.get();
    const LibraryCall::Scope calling(element.library);
    const QList<QByteArray> own = BlockIntrospection::ownProperties(block);
    for (const XmlNode *data : addData->childElements(QStringLiteral("data"))) {
        if (data->attribute(QStringLiteral("name")) != PropertiesDataName)
            continue;
        const XmlNode *properties = data->child(QStringLiteral("properties"));
        for (const XmlNode *property :
             properties ? properties->childElements(QStringLiteral("property")) : std::vector<XmlNode *>()) {
            const QByteArray name = property->attribute(QStringLiteral("name")).toLatin1();
            const QString value = property->attribute(QStringLiteral("value"));
            if (!own.contains(name)) {
                if (messages)
                    *messages << tr("block %1: the type \"%2\" has no property \"%3\"; it is kept in the file")
                                     .arg(element.id)
                                     .arg(element.typeName, QString::fromLatin1(name));
                continue;
            }
            QVariant written;
            const BlockIntrospection::TextValue read = BlockIntrospection::fromText(block, name, value, &written);
            if (read != BlockIntrospection::TextValue::Valid) {
                error = at(m_name, property,
                           read == BlockIntrospection::TextValue::BeyondInt
                               ? tr("the value \"%1\" of %2 is beyond the range of int")
                                     .arg(value, QString::fromLatin1(name))
                               : tr("the value \"%1\" of %2 is not a whole number")
                                     .arg(value, QString::fromLatin1(name)));
                return false;
            }
            // The block is in that state already: a write would only be
            // refused as the same value.
            if (block->property(name.constData()) == written)
                continue;
            // Written through the property, as a property editor would: a
            // value the block refuses is reported in its words, and the
            // block keeps its own.
            const BlockIntrospection::Written answer = BlockIntrospection::write(block, name, written);
            if (messages) {
                for (const QString &refusal : answer.refusals)
                    *messages << tr("%1 (block %2): %3").arg(element.title()).arg(element.id).arg(refusal);
            }
        }
    }
    return true;
}

QByteArray DiagramDocument::state(const Diagram &diagram)
{
    // A digest of what the diagram holds, not a text of it: a diagram's
    // text is as long as its file, kept for as long as the diagram is open,
    // and made at every save. SHA-1, four times as fast as SHA-256 here:
    // what it digests is the user's own, nobody's to forge. Numbers go in
    // as their bits (a move is compared exactly), texts with their length,
    // so that no two diagrams run together into the same input.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    const auto add = [&digest](auto value) {
        digest.addData(reinterpret_cast<const char *>(&value), int(sizeof value));
    };
    const auto addText = [&](const QString &text) {
        add(qint64(text.size()));
        digest.addData(reinterpret_cast<const char *>(text.constData()), int(text.size() * sizeof(QChar)));
    };
    QByteArray values;
    for (const auto &entry : diagram.elements()) {
        LibraryCall::tick();
        values.resize(0);
        ElementNodes::addValues(values, *entry.second);
        digest.addData(values);
    }
    std::vector<Wire> wires = diagram.wires();
    std::sort(wires.begin(), wires.end());
    add(qint64(wires.size()));
    for (const Wire &wire : wires) {
        add(quint64(wire.from.element));
        addText(wire.from.port);
        add(quint64(wire.to.element));
        addText(wire.to.port);
        const Route &route = diagram.route(wire);
        add(qint64(route.size()));
        for (const QPointF &point : route) {
            add(point.x());
            add(point.y());
        }
    }
    add(qint64(diagram.declarations().size()));
    for (const Declaration &d : diagram.declarations()) {
        add(int(d.varClass));
        addText(d.name);
        addText(d.type);
        addText(d.initialValue);
        addText(d.comment);
        add(quint64(d.origin));
    }
    return digest.result();
}

QByteArray DiagramDocument::toXml(const Diagram &diagram) const
{
    // A diagram as it was opened (nothing edited, or every edit undone)
    // is the file as it was read, byte for byte.
    if (!m_original.isEmpty() && m_body && !m_otherPousEdited && state(diagram) == m_opened)
        return m_original;
    const std::unique_ptr<Writing> writing = startWriting(diagram);
    writing->build(QDeadlineTimer(QDeadlineTimer::Forever));
    return ProjectWriting::serialize(writing->snapshot());
}

std::unique_ptr<DiagramDocument::Writing> DiagramDocument::startWriting(const Diagram &diagram) const
{
    std::shared_ptr<XmlNode> addedPou = m_addedPou;
    const std::shared_ptr<XmlNode> root = withInterface(diagram, &addedPou);
    const bool interfaceEdited = diagram.declarations() != m_declaredAsRead;
    return std::unique_ptr<Writing>(new Writing(
        diagram, {root, m_body, addedPou, m_origins, m_changed, m_otherPousEdited || interfaceEdited, &m_made},
        m_original));
}

ProjectWriting::Snapshot DiagramDocument::Writing::snapshot() const
{
    ProjectWriting::Snapshot made = m_builder.snapshot(m_original);
    // Nothing edited: the file as read, byte for byte.
    if (!m_builder.edited() && !m_original.isEmpty())
        made.verbatim = m_original;
    return made;
}

const XmlNode *DiagramDocument::pouNode() const
{
    if (m_addedPou)
        return m_addedPou.get();
    const XmlNode *project = m_root->childElements().front();
    const XmlNode *types = project->child(QStringLiteral("types"));
    const XmlNode *pous = types ? types->child(QStringLiteral("pous")) : nullptr;
    for (const XmlNode *pou : pous ? pous->childElements(QStringLiteral("pou")) : std::vector<XmlNode *>()) {
        if (pou->attribute(QStringLiteral("name")) == m_pou)
            return pou;
    }
    return nullptr;
}

std::shared_ptr<XmlNode> DiagramDocument::withInterface(const Diagram &diagram,
                                                        std::shared_ptr<XmlNode> *addedPou) const
{
    const XmlNode *pou = pouNode();
    if (!pou || diagram.declarations() == m_declaredAsRead)
        return m_root;
    // The POU anew, sharing every child but its interface (the body stays
    // the node the writer knows); a POU without one gets it first.
    auto changed = ElementNodes::copy(*pou);
    const QString prefix = pou->name.left(pou->name.indexOf(QLatin1Char(':')) + 1);
    const XmlNode *old = pou->child(QStringLiteral("interface"));
    auto made = withPrefix(InterfaceNodes::interfaceNode(old, diagram.declarations(), m_interfaceSources), prefix);
    const auto at = std::find_if(changed->children.begin(), changed->children.end(),
                                 [old](const std::shared_ptr<XmlNode> &child) { return child.get() == old; });
    if (old && at != changed->children.end())
        *at = made;
    else
        changed->children.insert(changed->children.begin(), made);
    if (m_addedPou) {
        *addedPou = changed;
        return m_root;
    }
    return replacedIn(m_root, pou, changed);
}

bool DiagramDocument::save(const QString &fileName, const Diagram &diagram, QString &error) const
{
    const QByteArray bytes = toXml(diagram);
    const QFileInfo info(fileName);
    if (info.isDir()) {
        error = tr("cannot save \"%1\": it is a folder").arg(fileName);
        return false;
    }
    if (info.exists() && !info.isFile()) {
        error = tr("cannot save \"%1\": not a regular file").arg(fileName);
        return false;
    }
    // Replacing the file would make a read-only file writable.
    if (info.exists() && !info.isWritable()) {
        error = tr("cannot save \"%1\": the file is read-only").arg(fileName);
        return false;
    }
    // The new file is made beside the old one before it replaces it.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
        error = tr("cannot save \"%1\": the folder \"%2\" does not exist").arg(fileName, folder.filePath());
        return false;
    }
    if (!folder.isWritable()) {
        error = tr("cannot save \"%1\": the folder \"%2\" is not writable").arg(fileName, folder.filePath());
        return false;
    }
    // A file with other names (hard links) is written in place, so that
    // every name shows the new diagram; the complete new file is made
    // beside it first and stays there should writing in place fail.
    struct stat status = {};
    const bool linked = ::stat(QFile::encodeName(fileName).constData(), &status) == 0 && status.st_nlink > 1;
    QSaveFile file(linked ? fileName + QStringLiteral(".saving") : fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = tr("cannot save \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    // The old file is replaced only by a complete one.
    if (QString reason; !AtomicFile::commit(file, bytes, &reason)) {
        error = tr("cannot save \"%1\": %2").arg(fileName, reason);
        return false;
    }
    if (linked) {
        QFile inPlace(fileName);
        errno = 0;
        if (!inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
            || inPlace.write(bytes) != bytes.size() || ::fsync(inPlace.handle()) != 0) {
            const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : inPlace.errorString();
            error = tr("cannot save \"%1\" in place (it has other names): %2; the saved diagram is in \"%3\"")
                        .arg(fileName, reason, file.fileName());
            return false;
        }
        inPlace.close();
        QFile::remove(file.fileName());
    }
    return true;
}

namespace {

// The tree with `target` replaced, sharing every node off the path to it.
std::shared_ptr<XmlNode> replacedIn(const std::shared_ptr<XmlNode> &node, const XmlNode *target,
                                    const std::shared_ptr<XmlNode> &with)
{
    if (node.get() == target)
        return with;
    for (std::size_t i = 0; i < node->children.size(); ++i) {
        const std::shared_ptr<XmlNode> changed = replacedIn(node->children[i], target, with);
        if (changed != node->children[i]) {
            auto path = copy(*node);
            path->children[i] = changed;
            return path;
        }
    }
    return node;
}

} // namespace

std::unique_ptr<DiagramDocument> DiagramDocument::atPou(const Diagram &diagram, const QString &pou, Diagram &into,
                                                        QStringList *messages, QString &error) const
{
    if (!m_body || m_addedPou) {
        error = tr("%1: no POU \"%2\" with an FBD body").arg(m_name, pou);
        return nullptr;
    }
    std::unique_ptr<DiagramDocument> next(new DiagramDocument);
    next->m_name = m_name;
    next->m_original = m_original;
    next->m_root = m_root;
    const bool edited = state(diagram) != m_opened;
    next->m_otherPousEdited = m_otherPousEdited || edited;
    if (edited) {
        const std::shared_ptr<XmlNode> body = ProjectWriting::bodyNode(
            diagram, {m_root, m_body, nullptr, m_origins, m_changed, m_otherPousEdited});
        next->m_root = replacedIn(withInterface(diagram, nullptr), m_body, body);
    }
    if (!next->load(into, pou, messages, error))
        return nullptr;
    return next;
}

QString DiagramDocument::mimeType() const
{
    return QStringLiteral("application/x-plcopen+xml");
}

namespace {

// Keys of a sorted map looked up in their order: found a step or a few
// from the one before, rather than from the root each time.
template<typename Map>
class InOrder
{
public:
    explicit InOrder(const Map &map)
        : m_map(map)
        , m_at(map.begin())
    {
    }
    typename Map::const_iterator find(const typename Map::key_type &key)
    {
        for (int step = 0; step < 4 && m_at != m_map.end() && m_at->first < key; ++step)
            ++m_at;
        if (m_at != m_map.end() && m_at->first < key)
            m_at = m_map.lower_bound(key);
        return m_at != m_map.end() && m_at->first == key ? m_at : m_map.end();
    }

private:
    const Map &m_map;
    typename Map::const_iterator m_at;
};

} // namespace

QByteArray DiagramDocument::writeFragment(const Diagram &diagram, const std::set<ElementId> &ids) const
{
    std::unique_ptr<DiagramDocument> document = create();
    QString name;
    XmlNode *body = document->findBody(QString(), &name);
    // An element as the file has it goes as its bytes, where they read as
    // the same element in the fragment's body (named without a prefix, in
    // the same declarations) and every wire into it is copied with it:
    // unchanged since, each wire into it is a connection its bytes hold.
    // Made anew, it is read whole first, which is most of a copy.
    const std::vector<const XmlNode *> path = XmlTree::pathTo(document->m_root.get(), body);
    const QByteArray context = XmlTree::contextOf(path);
    // In order, at hand: a copy of everything looked each wire's source up
    // in a tree of a hundred thousand nodes, each step a cache miss.
    const std::vector<ElementId> copied(ids.begin(), ids.end());
    const auto wiresInCopied = [&](ElementId id) {
        const Diagram::WiresAt wires = diagram.wiresAt(id);
        return std::all_of(wires.begin(), wires.end(), [&](const Wire &wire) {
            return wire.to.element != id || std::binary_search(copied.begin(), copied.end(), wire.from.element);
        });
    };
    const auto asSpelled = [&](ElementId id, const XmlNode &source) {
        return source.source && source.source->file && source.source->context == context && !m_changed.count(id)
            && !source.name.contains(QLatin1Char(':')) && wiresInCopied(id);
    };
    // Likewise an element a save made anew (the recovery file's, a moment
    // after an edit) goes as the bytes that save made of it, where they are
    // what this copy makes: made at a body placed and spelled as the
    // fragment's, from what the element is now, every wire into it copied.
    const bool madeAsHere = m_made.common == ProjectWriting::commonOf(QString(), context, int(path.size()) - 1);
    QByteArray from;
    const auto madeBefore = [&](const DiagramElement &element, const XmlNode *source) -> std::shared_ptr<XmlNode> {
        const auto made = madeAsHere ? m_made.byId.find(element.id) : m_made.byId.end();
        if (made == m_made.byId.end() || !made->second.node || !made->second.node->source
            || !wiresInCopied(element.id))
            return nullptr;
        madeFrom(from, element, source, diagram, &m_origins);
        return from == made->second.from ? made->second.node : nullptr;
    };
    // Read whole for this copy alone: kept read, a copy of everything would
    // hold a tree of each element (a few times its bytes) for as long as the
    // file is open.
    std::vector<const XmlNode *> readHere;
    // The bytes of those that go as bytes, most of the fragment's size.
    qint64 sizeHint = 0;
    InOrder<std::map<ElementId, std::unique_ptr<DiagramElement>>> elements(diagram.elements());
    InOrder<Origins> origins(m_origins);
    body->children.reserve(body->children.size() + copied.size());
    for (const ElementId id : copied) {
        const auto found = elements.find(id);
        if (found == diagram.elements().end())
            continue;
        const DiagramElement *element = found->second.get();
        const auto origin = origins.find(id);
        const XmlNode *source = origin == m_origins.end() ? nullptr : origin->second.get();
        if (source && !source->read)
            readHere.push_back(source);
        if (source && asSpelled(id, *source)) {
            sizeHint += source->end - source->begin;
            body->children.push_back(origin->second);
            continue;
        }
        if (std::shared_ptr<XmlNode> made = madeBefore(*element, source)) {
            if (!made->read)
                readHere.push_back(made.get());
            sizeHint += made->end - made->begin;
            body->children.push_back(std::move(made));
            continue;
        }
        const auto made = elementNode(*element, source, diagram, &ids, &m_origins);
        body->children.push_back(
            withNamespaces(withPrefix(made, QString()), m_root->childElements().front()->attributes));
    }
    // Where the fragment is left to Qt's writer, that writer reads them.
    QByteArray bytes = XmlTree::toByteArray(*document->m_root, true, sizeHint);
    for (const XmlNode *source : readHere)
        source->read.reset();
    return bytes;
}

bool DiagramDocument::readFragment(const QByteArray &data, Diagram &diagram, const QPointF &offset,
                                   std::vector<std::unique_ptr<DiagramElement>> &elements,
                                   std::vector<Wire> &wires, QString &error, Routes *routes, bool written)
{
    std::unique_ptr<DiagramDocument> document = parse(data, tr("the clipboard"), error, written);
    if (!document)
        return false;
    // Its elements' sources are renumbered and kept by this document.
    document->m_pasted = true;
    Diagram read(diagram.factory());
    if (!document->load(read, QString(), nullptr, error))
        return false;
    std::map<ElementId, ElementId> renumbered;
    for (const auto &entry : read.elements())
        renumbered[entry.first] = diagram.takeId();
    std::vector<Wire> readWires = read.wires();
    const Routes readRoutes = read.routesOf(readWires);
    for (const Wire &wire : readWires)
        read.removeWire(wire);
    // The copies' connections in their source name the new ids, so a
    // wire between copies keeps its route. The tree is this paste's own.
    const QString connection = QStringLiteral("connection");
    const std::function<void(XmlNode &)> renumber = [&](XmlNode &node) {
        for (const auto &child : node.children) {
            if (child->kind != XmlNode::Element)
                continue;
            if (child->hasLocalName(connection)) {
                const auto it = renumbered.find(child->attribute(QStringLiteral("refLocalId")).toULongLong());
                if (it != renumbered.end())
                    child->setAttribute(QStringLiteral("refLocalId"), QString::number(it->second));
            }
            renumber(*child);
        }
    };
    for (const auto &ids : renumbered) {
        std::unique_ptr<DiagramElement> element = read.removeElement(ids.first);
        element->id = ids.second;
        element->position += offset;
        // A copy, not the element of the file it came from; what the writer
        // keeps of the source stays with it.
        if (const auto origin = document->m_origins.find(ids.first); origin != document->m_origins.end()) {
            renumber(*origin->second);
            m_origins[ids.second] = withNamespaces(origin->second,
                                                   document->m_root->childElements().front()->attributes);
        }
        changed(ids.second);
        elements.push_back(std::move(element));
    }
    for (const Wire &original : readWires) {
        if (!renumbered.count(original.from.element) || !renumbered.count(original.to.element))
            continue;
        Wire wire = original;
        wire.from.element = renumbered[wire.from.element];
        wire.to.element = renumbered[wire.to.element];
        wires.push_back(wire);
        const auto route = readRoutes.find(original);
        if (routes && route != readRoutes.end()) {
            Route moved = route->second;
            for (QPointF &point : moved)
                point += offset;
            (*routes)[wire] = moved;
        }
    }
    return true;
}
