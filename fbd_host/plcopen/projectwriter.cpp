// SPDX-License-Identifier: BSD-3-Clause
#include "projectwriter.h"

#include <librarycall.h>
#include <plcopen/elementnodes.h>

#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <functional>

using namespace ElementNodes;

namespace {

// Writes a project back: every node as it was read but the edited body,
// whose elements are made anew where the diagram touched them, and the
// header's modification time when anything was edited.
class ProjectWriter
{
public:
    // `origins` and `changed`: where each element came from and which
    // changed since, as the document kept them.
    ProjectWriter(const Diagram &diagram, const XmlNode *body, const XmlNode *pouList, const XmlNode *addedPou,
                  const std::map<ElementId, std::shared_ptr<XmlNode>> &origins, const std::set<ElementId> &changed)
        : m_diagram(diagram)
        , m_body(body)
        , m_pouList(pouList)
        , m_addedPou(addedPou)
        , m_origins(origins)
        , m_changed(changed)
    {
        // Only elements read from this body are written in its place; a
        // pasted element's source is the clipboard's file, so it is new here.
        std::set<const XmlNode *> inBody;
        for (const auto &child : body ? body->children : std::vector<std::shared_ptr<XmlNode>>())
            inBody.insert(child.get());
        for (const auto &entry : diagram.elements()) {
            const XmlNode *source = origin(entry.first);
            if (source && inBody.count(source))
                m_fromSource[source] = entry.second.get();
            m_edited = m_edited || !source || changed.count(entry.first);
        }
        // An element of the body that is gone is an edit too.
        for (const auto &child : body ? body->children : std::vector<std::shared_ptr<XmlNode>>()) {
            if (isDiagramElement(*child) && !m_fromSource.count(child.get()))
                m_edited = true;
        }
        if (body)
            m_prefix = body->name.left(body->name.indexOf(QLatin1Char(':')) + 1);
    }

    // `declaration`: the file's own XML declaration, written as it was
    // (its quotes, standalone) in place of the writer's.
    QByteArray write(const XmlNode &root, const XmlNode *header, const QByteArray &declaration)
    {
        m_header = header;
        m_declaration = declaration;
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(2);
        m_writer = &writer;
        writeNode(root);
        if (!declaration.isEmpty()) {
            // The writer starts its first node on a line of its own.
            return declaration + (bytes.startsWith('\n') ? bytes : '\n' + bytes);
        }
        return bytes;
    }

private:
    const XmlNode *origin(ElementId id) const
    {
        const auto it = m_origins.find(id);
        return it == m_origins.end() ? nullptr : it->second.get();
    }

    void writeNode(const XmlNode &node)
    {
        if (&node == m_header && m_edited) {
            XmlNode changed = node;
            changed.setAttribute(QStringLiteral("modificationDateTime"), now());
            XmlTree::write(*m_writer, changed);
        } else if (&node == m_body) {
            writeBody(node);
        } else if (node.kind == XmlNode::Document) {
            if (m_declaration.isEmpty())
                m_writer->writeStartDocument();
            for (const auto &child : node.children)
                writeNode(*child);
            m_writer->writeEndDocument();
        } else if (node.kind != XmlNode::Element) {
            XmlTree::write(*m_writer, node);
        } else {
            writeElement(node);
        }
    }

    void writeElement(const XmlNode &node)
    {
        const bool addPou = &node == m_pouList && m_addedPou && !m_diagram.elements().empty();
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
            writeNode(*m_addedPou);
        m_writer->writeEndElement();
        m_writer->setAutoFormatting(formatting);
    }

public:
    // Edits outside the diagram (another POU's) count as the diagram's.
    void alsoEdited(bool edited) { m_edited = m_edited || edited; }

    // The edited body: its children in their order, each diagram element as
    // it is now, then the new elements.
    std::shared_ptr<XmlNode> bodyNode(const XmlNode &node) const
    {
        auto made = std::make_shared<XmlNode>(node);
        XmlNode &fbd = *made;
        fbd.children.clear();
        // What the body keeps without showing it (comments, connectors,
        // other tools' elements) keeps its localId, and no reference of
        // it names an element that was deleted.
        std::set<QString> ids;
        for (const auto &entry : m_diagram.elements())
            ids.insert(QString::number(entry.first));
        for (const auto &child : node.children) {
            if (child->kind == XmlNode::Element && !isDiagramElement(*child)
                && !child->attribute(QStringLiteral("localId")).isEmpty())
                ids.insert(child->attribute(QStringLiteral("localId")));
        }
        for (const auto &child : node.children) {
            LibraryCall::tick();
            const auto it = m_fromSource.find(child.get());
            if (it == m_fromSource.end()) {
                if (!isDiagramElement(*child))
                    fbd.children.push_back(withoutConnectionsTo(child, ids));
                continue;
            }
            const DiagramElement &element = *it->second;
            fbd.children.push_back(m_changed.count(element.id) ? withPrefix(
                                       elementNode(element, child.get(), m_diagram, nullptr), m_prefix)
                                                               : child);
        }
        for (const auto &entry : m_diagram.elements()) {
            LibraryCall::tick();
            const XmlNode *source = origin(entry.first);
            if (!source || !m_fromSource.count(source))
                fbd.children.push_back(
                    withPrefix(elementNode(*entry.second, source, m_diagram, nullptr), m_prefix));
        }
        return made;
    }

private:
    void writeBody(const XmlNode &node) { XmlTree::write(*m_writer, *bodyNode(node)); }

    // A kept element whose connections name a localId no longer in the
    // body: a copy without them, so the file stays readable.
    static std::shared_ptr<XmlNode> withoutConnectionsTo(const std::shared_ptr<XmlNode> &node,
                                                         const std::set<QString> &ids)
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

    const Diagram &m_diagram;
    const XmlNode *m_body;
    const XmlNode *m_pouList;
    const XmlNode *m_addedPou;
    const XmlNode *m_header = nullptr;
    QByteArray m_declaration;
    QXmlStreamWriter *m_writer = nullptr;
    const std::map<ElementId, std::shared_ptr<XmlNode>> &m_origins;
    const std::set<ElementId> &m_changed;
    std::map<const XmlNode *, const DiagramElement *> m_fromSource;
    QString m_prefix;
    bool m_edited = false;
};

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

namespace ProjectWriting {

QByteArray write(const Diagram &diagram, const Project &project, const QByteArray &original)
{
    ProjectWriter writer(diagram, project.body, pouList(*project.root), project.addedPou, project.origins,
                         project.changed);
    writer.alsoEdited(project.otherPousEdited);
    const XmlNode *header = project.root->childElements().front()->child(QStringLiteral("contentHeader"));
    return writer.write(*project.root, header, declarationOf(original));
}

std::shared_ptr<XmlNode> bodyNode(const Diagram &diagram, const Project &project)
{
    const ProjectWriter writer(diagram, project.body, pouList(*project.root), nullptr, project.origins,
                               project.changed);
    return writer.bodyNode(*project.body);
}

} // namespace ProjectWriting
