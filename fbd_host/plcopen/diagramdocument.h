// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <model/fragmentformat.h>
#include <plcopen/interfacenodes.h>
#include <plcopen/projectwriter.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <vector>

struct XmlNode;

// A diagram file: a PLCopen TC6 XML 2.01 project, whose FBD bodies are the
// diagrams. The whole file is kept as read; saving writes it back with
// only the elements the edit touched made anew, so what this editor does
// not show (other POUs, data types, configurations, documentation, other
// tools' addData, blocks of types no library provides) is never lost.
//
// A block's own properties travel in its addData, as
//   <data name="urn:fbd:block-properties" handleUnknown="preserve">
//     <properties><property name="SwitchFNum" value="5"/></properties>
//   </data>
// and are written through setProperty when the file is opened, so the
// block's refusals apply.
//
// The diagram model knows nothing of files: beside it, the document keeps
// what each element came from (its node in this file, or in the clipboard's
// for a pasted one) and which elements changed since, from the signals of
// the diagram it is attached to.
class DiagramDocument : public FragmentFormat
{
    Q_DECLARE_TR_FUNCTIONS(DiagramDocument)

public:
    static constexpr const char *Namespace = "http://www.plcopen.org/xml/tc6_0201";
    static constexpr const char *PropertiesData = "urn:fbd:block-properties";

    struct Pou {
        QString name;
        QString language; // "FBD", "ST", "IL", "LD", "SFC", or empty
    };

    ~DiagramDocument() override;

    // A new project: one program POU with an empty FBD body.
    static std::unique_ptr<DiagramDocument> create();
    // Reads a file; null with `error` naming the file, line and column.
    static std::unique_ptr<DiagramDocument> open(const QString &fileName, QString &error);
    // `written`: bytes this process's writer made, read by steps that
    // trust them where they can.
    static std::unique_ptr<DiagramDocument> parse(const QByteArray &data, const QString &name, QString &error,
                                                  bool written = false);

    std::vector<Pou> pous() const;
    QString editedPou() const { return m_pou; }

    // Fills an empty `diagram` from a POU's FBD body (the first FBD POU
    // when `pou` is empty) and attaches to it. `messages` gets what the
    // blocks refused and what was kept without being understood. False,
    // with `error`, for a file whose diagram cannot be used (broken
    // references, values beyond range); `diagram` may then be half filled
    // and is to be thrown away.
    bool load(Diagram &diagram, const QString &pou, QStringList *messages, QString &error);
    // Follows the changes of `diagram` from now on, which holds the
    // elements load() read (Diagram::replaceWith() moved them there).
    void attach(Diagram &diagram);

    // The same project opened at another FBD POU, with this POU's edits in
    // it, loaded into the empty `into`: the tree is shared, never written
    // out and read again. Null, with `error`, when that POU cannot be opened.
    std::unique_ptr<DiagramDocument> atPou(const Diagram &diagram, const QString &pou, Diagram &into,
                                           QStringList *messages, QString &error) const;

    // The whole file, with the edited POU's body from `diagram`.
    QByteArray toXml(const Diagram &diagram) const;
    // Written through QSaveFile: on any failure the old file stays whole.
    bool save(const QString &fileName, const Diagram &diagram, QString &error) const;

    // The file made in steps on this thread, between which the window
    // answers, and written on any thread from its snapshot. Neither the
    // diagram nor this document may change until it is built: whoever
    // steps it drops it at the first change and starts again.
    class Writing
    {
    public:
        bool build(const QDeadlineTimer &deadline) { return m_builder.build(deadline); }
        ProjectWriting::Snapshot snapshot() const;

    private:
        friend class DiagramDocument;
        Writing(const Diagram &diagram, const ProjectWriting::Project &project, const QByteArray &original)
            : m_builder(diagram, project)
            , m_original(original)
        {
        }

        ProjectWriting::Builder m_builder;
        QByteArray m_original;
    };
    std::unique_ptr<Writing> startWriting(const Diagram &diagram) const;

    // The clipboard carries a project holding just the copied elements and
    // the wires among them, as "application/x-plcopen+xml".
    QString mimeType() const override;
    QByteArray writeFragment(const Diagram &diagram, const std::set<ElementId> &ids) const override;
    // What the writer keeps of the pasted elements' source (sizes, routing
    // points, other tools' data) is this document's from now on.
    bool readFragment(const QByteArray &data, Diagram &diagram, const QPointF &offset,
                      std::vector<std::unique_ptr<DiagramElement>> &elements, std::vector<Wire> &wires,
                      QString &error, Routes *routes = nullptr, bool written = false) override;

private:
    DiagramDocument() = default;
    XmlNode *findBody(const QString &pou, QString *name) const;
    bool readProperties(const XmlNode *node, DiagramElement &element, QStringList *messages, QString &error) const;
    bool readElements(XmlNode *body, Diagram &diagram, std::vector<std::unique_ptr<DiagramElement>> &elements,
                      std::vector<Wire> &wires, Routes &routes, QStringList *messages, QString &error);
    void changed(ElementId id) { m_changed.insert(id); }
    // The body's elements that were read, kept as their bytes in the file
    // from now on (each is read whole again only to be made anew).
    void keepAsBytes(XmlNode *body);
    // The edited POU's node in the tree (or the added POU).
    const XmlNode *pouNode() const;
    // The tree with the POU's interface as the diagram declares it (the
    // tree itself while it is as read); an added POU is replaced in
    // `addedPou` instead.
    std::shared_ptr<XmlNode> withInterface(const Diagram &diagram, std::shared_ptr<XmlNode> *addedPou) const;

    // What the diagram is compared with to tell whether it was edited.
    static QByteArray state(const Diagram &diagram);

    std::shared_ptr<XmlNode> m_root;
    QByteArray m_original; // the file as read
    // Read for a paste: its elements are taken into another document,
    // renumbered; it keeps nothing of them and is never saved.
    bool m_pasted = false;
    QByteArray m_opened; // state() of the diagram as it was loaded
    QString m_name;      // for messages
    QString m_pou;
    XmlNode *m_body = nullptr;
    // Another POU of this project was edited before this one was opened.
    bool m_otherPousEdited = false;
    // For a project that had no FBD POU: the one the diagram goes into.
    std::shared_ptr<XmlNode> m_addedPou;
    // Where each element came from, by localId, kept for elements removed
    // too (an undo brings them back); and those changed since.
    std::map<ElementId, std::shared_ptr<XmlNode>> m_origins;
    std::set<ElementId> m_changed;
    // The changed elements as the last saves made them.
    mutable ProjectWriting::MadeElements m_made;
    // The interface's declarations as read, and where each came from.
    std::vector<Declaration> m_declaredAsRead;
    InterfaceNodes::Sources m_interfaceSources;
    // The context of the connections to the attached diagram.
    std::unique_ptr<QObject> m_listener;
};
