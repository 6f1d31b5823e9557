// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class DiagramCommand;
class FragmentFormat;

// What a user does to a diagram, each as one undoable command handed to
// `push` (an undo stack, or a test's list): place, delete, move, wire,
// write a property, copy, cut, paste and duplicate. No widgets: a window
// asks for these, and a test does the same without one.
class EditingController : public QObject
{
    Q_OBJECT

public:
    // Runs the command (redo()) and keeps it for undo.
    using Push = std::function<void(std::unique_ptr<DiagramCommand>)>;

    EditingController(Diagram *diagram, Push push, QObject *parent = nullptr);

    // The format copies travel in: the current document's.
    void setFragmentFormat(FragmentFormat *format) { m_format = format; }

    // The elements of the language a palette offers beside the blocks.
    enum class NewElement { InVariable, OutVariable, InOutVariable, Constant, ConnectorPair, Comment };

    // Returns the new block's id, or 0 when the type cannot be placed (said
    // in message()).
    ElementId place(const QString &typeName, const QPointF &position);
    // Places one element (a connector pair: a connector and a continuation
    // of a name no connector has yet, side by side); returns their ids.
    std::vector<ElementId> placeElement(NewElement what, const QPointF &position);
    // A comment's new size (at least its smallest).
    void resize(ElementId id, const QSizeF &size);
    // A new text for the element; nothing when it has none or the same.
    void setText(ElementId id, const QString &text);
    // One element's place in the order of evaluation (0: none); another
    // element at that place moves to the one this element leaves.
    void setExecutionOrder(ElementId id, qint64 order);
    // The POU's interface, each change one action. A new variable of that
    // class (a free name, REAL) goes after the last one of its class;
    // renamed, every variable box that named it follows; deleted, the boxes
    // that name it stay, marked. Returns the new variable's index.
    int addVariable(Declaration::Class varClass);
    void changeVariable(int index, const Declaration &changed);
    void removeVariable(int index);
    // Every evaluated element numbered by data flow; the wires read from
    // the previous cycle (where a loop was broken) are said in message().
    void orderByDataFlow();
    void remove(const std::set<ElementId> &ids, const std::vector<Wire> &wires);
    // The steps of one drag (the same non-negative `drag`) are one action.
    void move(const std::set<ElementId> &ids, const QPointF &offset, int drag = -1);
    // Each element to its own position, one action named `text`.
    void placeEach(const std::map<ElementId, QPointF> &positions, const QString &text);
    // A wire's new bend points (empty: the canvas routes it), one action
    // named `text`.
    void setRoute(const Wire &wire, const Route &route, const QString &text);
    // The wires given and every wire on those elements routed again, one
    // action: each its way from `way` (the drawing's router), or by the
    // canvas without one.
    using Router = std::function<Routes(const std::vector<Wire> &)>;
    void reroute(const std::set<ElementId> &ids, const std::vector<Wire> &wires, const Router &way = Router());
    void connectWire(const Wire &wire);
    void disconnectWire(const Wire &wire);
    // Writes of one edit of a field (the same non-negative `edit`) are one
    // action.
    void writeProperty(ElementId id, const QByteArray &name, const QVariant &value, int edit = -1);

    // The elements on the clipboard; false when there is nothing to copy.
    bool copy(const std::set<ElementId> &ids);
    void cut(const std::set<ElementId> &ids, const std::vector<Wire> &wires);
    // What the clipboard holds, a little further each time it is pasted;
    // returns the new elements' ids.
    std::set<ElementId> paste();
    std::set<ElementId> duplicate(const std::set<ElementId> &ids);
    // A fragment pasted at `offset` as one action named `text`; `written`:
    // as the format wrote it here (FragmentFormat::readFragment()).
    std::set<ElementId> pasteData(const QByteArray &data, const QPointF &offset, const QString &text,
                                  bool written = false);

Q_SIGNALS:
    // What went wrong, for the message pane: where, and what.
    void message(const QString &source, const QString &text);

private:
    QString freeConnectorName() const;
    void pushUnlessObsolete(std::unique_ptr<DiagramCommand> command);

    Diagram *m_diagram;
    Push m_push;
    FragmentFormat *m_format = nullptr;
    int m_pasteCount = 0;
};
