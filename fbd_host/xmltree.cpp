// SPDX-License-Identifier: BSD-3-Clause
#include "xmltree.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// Turns XML text into a tree of XmlNode and back, with lookups and edits on the nodes in between.
// parse() pulls tokens from a QXmlStreamReader and puts new nodes under the innermost open
// element; write() walks the tree recursively and toByteArray() collects its output. Names are
// kept as spelled, prefix included, and namespace declarations become ordinary attributes, so
// writing needs no namespace lookup. Parents own their children through shared pointers; the raw
// pointers that lookups return last only as long as the tree holds the node.
QString XmlNode::attribute(const QString &qualifiedName) const
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.qualifiedName() == qualifiedName)
            return attribute.value().toString();
    }
    // A missing attribute gives a null string; isEmpty() is also true for one that is present with
    // an empty value.
    return QString();
}

void XmlNode::setAttribute(const QString &qualifiedName, const QString &value)
{
    for (QXmlStreamAttribute &attribute : attributes) {
        if (attribute.qualifiedName() == qualifiedName) {
            // Replaced in place, so the attribute keeps its position when the element is written;
            // a new name goes to the end.
            attribute = QXmlStreamAttribute(qualifiedName, value);
            return;
        }
    }
    attributes.append(qualifiedName, value);
}

XmlNode *XmlNode::child(const QString &localName) const
{
    for (const auto &node : children) {
        if (node->kind == Element && node->localName() == localName)
            return node.get();
    }
    return nullptr;
}

std::vector<XmlNode *> XmlNode::childElements(const QString &localName) const
{
    std::vector<XmlNode *> found;
    for (const auto &node : children) {
        // An empty localName matches every element; text, comments and other kinds are still left
        // out.
        if (node->kind == Element && (localName.isEmpty() || node->localName() == localName))
            found.push_back(node.get());
    }
    return found;
}

// Joins direct text and CDATA children only: an element holding x, a child element with y, then z
// gives "xz".
QString XmlNode::innerText() const
{
    QString text;
    for (const auto &node : children) {
        if (node->kind == Text || node->kind == CData)
            text += node->text;
    }
    return text;
}

std::shared_ptr<XmlNode> XmlNode::element(const QString &name, const QXmlStreamAttributes &attributes)
{
    auto node = std::make_shared<XmlNode>();
    node->kind = Element;
    node->name = name;
    node->attributes = attributes;
    return node;
}

std::shared_ptr<XmlNode> XmlNode::textNode(const QString &text)
{
    auto node = std::make_shared<XmlNode>();
    node->kind = Text;
    node->text = text;
    return node;
}

namespace XmlTree {

std::shared_ptr<XmlNode> parse(const QByteArray &data, QString &error)
{
    QXmlStreamReader reader(data);
    auto document = std::make_shared<XmlNode>();
    document->kind = XmlNode::Document;
    // The elements not yet closed, innermost last, with the document at the bottom. The raw
    // pointers hold because each node is stored in its parent's children before it is pushed here.
    std::vector<XmlNode *> open{document.get()};
    const auto fail = [&reader, &error](const QString &what) {
        // The message goes in last, so a percent sequence in it is not taken for a place marker.
        error =
            QStringLiteral("line %1, column %2: %3").arg(reader.lineNumber()).arg(reader.columnNumber()).arg(what);
        return nullptr;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        XmlNode *parent = open.back();
        auto node = std::make_shared<XmlNode>();
        // The reader has already passed the token, so this is the position after it, not where it
        // starts.
        node->line = reader.lineNumber();
        node->column = reader.columnNumber();
        switch (token) {
        case QXmlStreamReader::DTD:
            return fail(QStringLiteral("a document type declaration (DTD) is not accepted"));
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("the entity \"%1\" is not declared").arg(reader.name().toString()));
        case QXmlStreamReader::StartElement:
            node->kind = XmlNode::Element;
            node->name = reader.qualifiedName().toString();
            node->namespaceUri = reader.namespaceUri().toString();
            // The reader reports declarations apart from the attributes; without this loop they
            // would be lost on writing. Prefix a becomes the attribute xmlns:a, the default
            // namespace plain xmlns.
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations()) {
                const QString prefix = declaration.prefix().toString();
                node->attributes.append(prefix.isEmpty() ? QStringLiteral("xmlns")
                                                         : QStringLiteral("xmlns:") + prefix,
                                        declaration.namespaceUri().toString());
            }
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                // Defaults a DTD would add: there is no DTD, so none.
                if (!attribute.isDefault())
                    node->attributes.append(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            parent->children.push_back(node);
            open.push_back(node.get());
            break;
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Whitespace between elements is dropped, so the indentation toByteArray() adds does
            // not come back as text nodes; an element holding only spaces ends up with no
            // children. Whitespace in CDATA is kept.
            if (reader.isWhitespace() && !reader.isCDATA())
                break;
            node->kind = reader.isCDATA() ? XmlNode::CData : XmlNode::Text;
            node->text = reader.text().toString();
            parent->children.push_back(node);
            break;
        case QXmlStreamReader::Comment:
            node->kind = XmlNode::Comment;
            node->text = reader.text().toString();
            parent->children.push_back(node);
            break;
        case QXmlStreamReader::ProcessingInstruction:
            node->kind = XmlNode::ProcessingInstruction;
            node->name = reader.processingInstructionTarget().toString();
            node->text = reader.processingInstructionData().toString();
            parent->children.push_back(node);
            break;
        default:
            break;
        }
    }
    // Malformed input also ends the loop, so only this check tells it from a complete document.
    if (reader.hasError())
        return fail(reader.errorString());
    return document;
}

void write(QXmlStreamWriter &writer, const XmlNode &node)
{
    switch (node.kind) {
    case XmlNode::Document:
        writer.writeStartDocument();
        for (const auto &child : node.children)
            write(writer, *child);
        writer.writeEndDocument();
        break;
    case XmlNode::Element:
        // Names as spelled, declarations as attributes: prefixes stay.
        if (node.children.empty())
            writer.writeEmptyElement(node.name);
        else
            writer.writeStartElement(node.name);
        // Attributes have to be written before any child, while the start tag is still open.
        for (const QXmlStreamAttribute &attribute : node.attributes)
            writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        // writeEmptyElement() needs no end call; one made for it would close the parent instead.
        if (!node.children.empty()) {
            for (const auto &child : node.children)
                write(writer, *child);
            writer.writeEndElement();
        }
        break;
    case XmlNode::Text:
        writer.writeCharacters(node.text);
        break;
    case XmlNode::CData:
        writer.writeCDATA(node.text);
        break;
    case XmlNode::Comment:
        writer.writeComment(node.text);
        break;
    case XmlNode::ProcessingInstruction:
        writer.writeProcessingInstruction(node.name, node.text);
        break;
    }
}

QByteArray toByteArray(const XmlNode &document)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    write(writer, document);
    return bytes;
}

} // namespace XmlTree
