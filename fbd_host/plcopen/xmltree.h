// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QXmlStreamAttributes>

#include <memory>
#include <vector>

class QXmlStreamWriter;

// The bytes a document was read from, for the elements kept as their bytes
// in them, with what a reader needs to read one of them on its own.
struct XmlSource {
    QByteArray bytes; // UTF-8
    // The bytes of a file as read, where offsets into them stay true of
    // the elements read whole again; false for bytes made by the writer.
    bool file = true;
    // The namespace declarations (and xml:space) in force where the
    // elements are, as attributes of a start tag: ` xmlns="…" xmlns:a="…"`.
    QByteArray context;
};

// An XML document as read, kept whole so that it can be written back as it
// was: elements with their attributes and namespace declarations as
// spelled, text, CDATA, comments and processing instructions, in order.
// Whitespace between elements is the only thing not kept.
struct XmlNode {
    enum Kind { Document, Element, Text, CData, Comment, ProcessingInstruction };

    Kind kind = Element;
    // Where it began, for messages; beside the kind, where it takes no
    // room of its own (a document keeps a node per element it holds).
    qint32 column = 0;
    QString name; // qualified, as spelled; the target of an instruction
    QString namespaceUri;
    QXmlStreamAttributes attributes; // namespace declarations included, as spelled
    QString text;                    // text, comment, instruction data
    qint64 line = 0;
    // Where an element is in the UTF-8 bytes it was parsed from, from its
    // '<' to past its end; -1 for an element made here or read otherwise.
    qint64 begin = -1;
    qint64 end = -1;
    // An element kept as its bytes, source->bytes[begin, end): it holds its
    // name only, and is read whole when needed.
    std::shared_ptr<const XmlSource> source;
    // A kept element's position child's x and y, NaN where it has none in
    // numbers: how far an element has moved is asked of those around it,
    // which are not read whole for it.
    QPointF keptPosition{qQNaN(), qQNaN()};
    // A kept element as read whole again, once it was, until a save keeps
    // what it made of it. Set and dropped on the thread that edits;
    // writers of kept bytes do not read it.
    mutable std::shared_ptr<XmlNode> read;
    std::vector<std::shared_ptr<XmlNode>> children;

    QString localName() const { return name.mid(name.indexOf(QLatin1Char(':')) + 1); }
    // localName() == `local`, without making the name.
    bool hasLocalName(const QString &local) const;
    QString attribute(const QString &qualifiedName) const;
    void setAttribute(const QString &qualifiedName, const QString &value);
    void removeAttribute(const QString &qualifiedName);
    // The first child element of that local name, or null.
    XmlNode *child(const QString &localName) const;
    std::vector<XmlNode *> childElements(const QString &localName = QString()) const;
    // The text of the element's text children.
    QString innerText() const;

    static std::shared_ptr<XmlNode> element(const QString &name, const QXmlStreamAttributes &attributes = {});
    static std::shared_ptr<XmlNode> textNode(const QString &text);
};

namespace XmlTree {

// Reads a document; refuses a DTD (and with it every entity declaration),
// so no external entity is fetched and no expansion can grow. Returns null
// with `error` as "line L, column C: what".
std::shared_ptr<XmlNode> parse(const QByteArray &data, QString &error);

// The element kept as its bytes in `source` (which holds the bytes it was
// parsed from), or `node` itself where its offsets do not frame it there.
std::shared_ptr<XmlNode> keptAsBytes(const std::shared_ptr<XmlNode> &node,
                                     const std::shared_ptr<const XmlSource> &source);
// An element kept as its bytes, read whole again (its begin, end, line and
// column those of the kept one; read once and kept with it); any other node
// as it is.
std::shared_ptr<XmlNode> whole(const std::shared_ptr<XmlNode> &node);
std::shared_ptr<XmlNode> whole(const XmlNode &kept);
// The element kept as its bytes, read as parse() reads it there, by steps
// that trust what the bytes passed when they were first read; null for
// what it leaves to parse() (references beyond the predefined ones and
// characters, line ends in comments or CDATA, instructions), and for bytes
// that are not such an element. Not kept with it: whole() does.
std::shared_ptr<XmlNode> readKept(const XmlNode &kept);

// A document toByteArray() wrote, read as parse() reads it by the steps
// of readKept(), which trust it: for bytes known to be those it wrote.
// Null where those steps leave it to parse() (as readKept()), or for bytes
// that are not one element after the declaration.
std::shared_ptr<XmlNode> parseWritten(const QByteArray &data);

// Where an element's position child puts it, or where it stood when it was
// kept as its bytes; NaN where it gives no pair of numbers.
QPointF positionOf(const XmlNode &element);

// The nodes from `node` down to `target`, both included; empty when
// `target` is not under it.
std::vector<const XmlNode *> pathTo(const XmlNode *node, const XmlNode *target);
// The namespace declarations and xml:space in force at the end of `path`,
// as attributes of a start tag (XmlSource::context).
QByteArray contextOf(const std::vector<const XmlNode *> &path);

// Whether the element has text of its own (mixed content): written without
// the writer's line breaks and indentation, which would become its text.
bool hasText(const XmlNode &node);

void write(QXmlStreamWriter &writer, const XmlNode &node);
// Appends what write() writes of the element through a writer set as the
// file's (auto-formatting, indented by two) that stands inside `depth`
// elements after a child of theirs, less the line break and indentation
// it puts first. False, with `out` as it was, for an element holding what
// that writer refuses or that is not written here (comments, CDATA,
// processing instructions): write() it then.
bool appendFormatted(QByteArray &out, const XmlNode &element, int depth);
// `keptAsSpelled`: elements kept as their bytes are written as those bytes
// (not read whole and written as the writer writes them), for a document
// whose kept elements read as themselves where they stand in it.
// `sizeHint`: about how many bytes it makes, to take them at once.
QByteArray toByteArray(const XmlNode &document, bool keptAsSpelled = false, qint64 sizeHint = 0);

} // namespace XmlTree
