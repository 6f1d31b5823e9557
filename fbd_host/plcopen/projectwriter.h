// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <plcopen/xmltree.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

class QXmlStreamWriter;

// Writing a project back: every node as it was read but the edited body,
// whose elements are made anew where the diagram changed them, and the
// header's modification time when anything was edited.
namespace ProjectWriting {

// The elements a document's saves made, each with what it was made from
// (ElementNodes::madeFrom): a later save writes the same element again
// without making it while nothing it is made from has changed. Read and
// filled on the diagram's thread.
struct MadeElements {
    struct Made {
        QByteArray from;
        std::shared_ptr<XmlNode> node;
    };
    std::unordered_map<ElementId, Made> byId;
    // What every element's making also depends on, once for them all
    // (commonOf()).
    QByteArray common;
};

// What made elements depend on beside their own values: the drawing, and
// the place they are made at (the body's prefix, the declarations in force
// there and its depth).
QByteArray commonOf(const QString &prefix, const QByteArray &context, int depth);

// The project as the document keeps it beside the diagram.
struct Project {
    std::shared_ptr<const XmlNode> root;
    const XmlNode *body = nullptr;           // the edited FBD body
    std::shared_ptr<const XmlNode> addedPou; // a POU of its own for a project that had no FBD one
    const std::map<ElementId, std::shared_ptr<XmlNode>> &origins;
    const std::set<ElementId> &changed;
    bool otherPousEdited = false;
    // Null to make every changed element anew.
    MadeElements *made = nullptr;
};

// A file about to be written, holding only nodes that nobody changes any
// more: it is written on any thread while the diagram goes on being edited.
struct Snapshot {
    std::shared_ptr<const XmlNode> root;
    const XmlNode *body = nullptr; // written as bodyNode
    std::shared_ptr<const XmlNode> bodyNode;
    const XmlNode *pouList = nullptr; // gets addedPou, when there is one to write
    std::shared_ptr<const XmlNode> addedPou;
    const XmlNode *header = nullptr;
    bool edited = false;
    QString modified; // the header's modification time, when edited
    QByteArray declaration;
    // The file ends each of its lines with CR LF: so does what is written,
    // made parts and all, rather than a file of both kinds.
    bool crlf = false;
    // The file as read, when that is what is to be written.
    QByteArray verbatim;
};

class Appender;

// Makes the edited body from the diagram, on the diagram's thread, in as
// many steps as the caller likes. The diagram, and the origins and changes
// of the project, are to stay as they are until the body is built.
class Builder
{
public:
    Builder(const Diagram &diagram, const Project &project);
    ~Builder();

    // Makes elements until `deadline` has passed (checked between
    // elements); true once the body is whole.
    bool build(const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool edited() const { return m_edited; }
    std::shared_ptr<XmlNode> body() const { return m_made; }
    // Once built. `original` is the file as read, whose XML declaration is
    // kept while it is still true.
    Snapshot snapshot(const QByteArray &original) const;

private:
    const XmlNode *origin(ElementId id) const;
    // A made element as the bytes the file's writer gives it at its place,
    // so that no tree of it is kept until the file is written; the element
    // itself where the body's place is not known.
    std::shared_ptr<XmlNode> asBytes(const std::shared_ptr<XmlNode> &made);
    // Through the file's writer, for what appendFormatted() does not
    // write; empty where the writer fails.
    QByteArray written(const XmlNode &made);
    // The changed element written at its place, as an earlier save made it
    // where nothing it is made from has changed since.
    std::shared_ptr<XmlNode> madeAnew(const DiagramElement &element, const XmlNode *source);

    const Diagram &m_diagram;
    Project m_project;
    std::map<const XmlNode *, const DiagramElement *> m_fromSource;
    std::set<QString> m_ids;
    QString m_prefix;
    bool m_edited = false;
    std::shared_ptr<XmlNode> m_made;
    // How deep the body's elements are, and what a writer puts inside
    // elements of its own that deep before the first element and between
    // two (it only breaks the line and indents); empty when made elements
    // stay trees.
    int m_depth = 0;
    QByteArray m_before;
    QByteArray m_between;
    QByteArray m_context;
    std::unique_ptr<Appender> m_device;
    std::unique_ptr<QXmlStreamWriter> m_writer;
    QByteArray m_from; // what the element being made is made from
    QByteArray m_scratch;
    std::size_t m_child = 0;
    ElementId m_next = 0;
    bool m_elementsDone = false;
};

// The file's bytes; empty once `cancelled` is set.
QByteArray serialize(const Snapshot &snapshot, const std::atomic<bool> *cancelled = nullptr);

// The whole file at once; `original` is the file as read.
QByteArray write(const Diagram &diagram, const Project &project, const QByteArray &original);

// The edited body as nodes, for the tree itself (another POU opened).
std::shared_ptr<XmlNode> bodyNode(const Diagram &diagram, const Project &project);

} // namespace ProjectWriting
