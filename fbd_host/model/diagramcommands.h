// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QCoreApplication>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

// The editor's undoable actions on a Diagram, one per user action, without
// widgets: fbd-editor hands them to a QUndoStack. redo() is called first
// when the action is made. An action that turns out to change nothing (a
// write the block refused, a wire already there) says so in obsolete().
class DiagramCommand
{
    Q_DECLARE_TR_FUNCTIONS(DiagramCommand)

public:
    explicit DiagramCommand(Diagram *diagram, const QString &text)
        : m_diagram(diagram)
        , m_text(text)
    {
    }
    virtual ~DiagramCommand() = default;
    DiagramCommand(const DiagramCommand &) = delete;
    DiagramCommand &operator=(const DiagramCommand &) = delete;

    virtual void redo() = 0;
    virtual void undo() = 0;
    // Commands of the same non-negative id may merge, as the steps of one drag.
    virtual int mergeId() const { return -1; }
    virtual bool mergeWith(const DiagramCommand *) { return false; }

    QString text() const { return m_text; }
    bool obsolete() const { return m_obsolete; }

protected:
    Diagram *m_diagram;
    QString m_text;
    bool m_obsolete = false;
};

// Places elements with the wires among them: one block from the palette,
// or what is pasted or duplicated.
class PlaceCommand : public DiagramCommand
{
public:
    PlaceCommand(Diagram *diagram, std::vector<std::unique_ptr<DiagramElement>> elements, std::vector<Wire> wires,
                 const QString &text, Routes routes = {});
    ~PlaceCommand() override;
    void redo() override;
    void undo() override;
    std::vector<ElementId> ids() const { return m_ids; }

private:
    std::vector<std::unique_ptr<DiagramElement>> m_elements; // while undone
    std::vector<ElementId> m_ids;
    std::vector<Wire> m_wires;
    Routes m_routes;
};

// Deletes elements with every wire on them, and lone wires.
class DeleteCommand : public DiagramCommand
{
public:
    DeleteCommand(Diagram *diagram, const std::set<ElementId> &ids, const std::vector<Wire> &wires);
    ~DeleteCommand() override;
    void redo() override;
    void undo() override;

private:
    std::set<ElementId> m_ids;
    std::vector<Wire> m_wires;
    Routes m_routes;
    std::vector<std::unique_ptr<DiagramElement>> m_elements; // while done
};

// Moves elements by one offset; the steps of one drag (same `drag`)
// merge into one action.
class MoveCommand : public DiagramCommand
{
public:
    MoveCommand(Diagram *diagram, const std::set<ElementId> &ids, const QPointF &offset, int drag = -1);
    void redo() override;
    void undo() override;
    int mergeId() const override { return m_drag >= 0 ? 1 : -1; }
    bool mergeWith(const DiagramCommand *other) override;

private:
    std::set<ElementId> m_ids;
    QPointF m_offset;
    int m_drag;
};

// Puts each element at a position of its own (aligning, distributing,
// ordering), as one action named `text`.
class PlaceEachCommand : public DiagramCommand
{
public:
    PlaceEachCommand(Diagram *diagram, const std::map<ElementId, QPointF> &positions, const QString &text);
    void redo() override;
    void undo() override;

private:
    std::map<ElementId, std::pair<QPointF, QPointF>> m_moves; // from, to
};

// The POU's declarations changed, and with them the texts of the variable
// boxes that named one renamed, as one action named `text`.
class InterfaceCommand : public DiagramCommand
{
public:
    InterfaceCommand(Diagram *diagram, const std::vector<Declaration> &declarations,
                     const std::map<ElementId, QString> &texts, const QString &text);
    void redo() override;
    void undo() override;

private:
    std::vector<Declaration> m_old;
    std::vector<Declaration> m_new;
    std::map<ElementId, std::pair<QString, QString>> m_texts; // from, to
};

// Gives elements their places in the order of evaluation (0: none), as one
// action named `text`.
class OrderCommand : public DiagramCommand
{
public:
    OrderCommand(Diagram *diagram, const std::map<ElementId, qint64> &orders, const QString &text);
    void redo() override;
    void undo() override;

private:
    std::map<ElementId, std::pair<qint64, qint64>> m_orders; // from, to
};

// Wires an output to an input; a wire already on that input is replaced.
class ConnectCommand : public DiagramCommand
{
public:
    ConnectCommand(Diagram *diagram, const Wire &wire);
    void redo() override;
    void undo() override;

private:
    Wire m_wire;
    bool m_replaces = false;
    Wire m_replaced;
    Route m_replacedRoute;
};

class DisconnectCommand : public DiagramCommand
{
public:
    DisconnectCommand(Diagram *diagram, const Wire &wire);
    void redo() override;
    void undo() override;

private:
    Wire m_wire;
    Route m_route;
};

// Gives wires new bend points (empty: routed by the canvas again), as one
// action named `text`.
class RouteCommand : public DiagramCommand
{
public:
    RouteCommand(Diagram *diagram, const Routes &routes, const QString &text);
    void redo() override;
    void undo() override;

private:
    std::map<Wire, std::pair<Route, Route>> m_routes; // from, to
};

// Gives an element (a comment) the size it is drawn in.
class ResizeCommand : public DiagramCommand
{
public:
    ResizeCommand(Diagram *diagram, ElementId id, const QSizeF &size);
    void redo() override;
    void undo() override;

private:
    ElementId m_id;
    QSizeF m_old;
    QSizeF m_new;
};

// Gives an element a new text: a variable's expression, a comment's text,
// a connector's name.
class TextCommand : public DiagramCommand
{
public:
    TextCommand(Diagram *diagram, ElementId id, const QString &text);
    void redo() override;
    void undo() override;

private:
    ElementId m_id;
    QString m_old;
    QString m_new;
};

// Writes a block's property. Undo writes the old value back and restores
// exactly the wires the change dropped. Writes of one edit of one field
// (the same non-negative `edit`, as the arrow steps of a spin box) merge
// into one action.
class PropertyCommand : public DiagramCommand
{
public:
    PropertyCommand(Diagram *diagram, ElementId id, const QByteArray &name, const QVariant &value, int edit = -1);
    void redo() override;
    void undo() override;
    int mergeId() const override { return m_edit >= 0 ? 2 : -1; }
    bool mergeWith(const DiagramCommand *other) override;
    const std::vector<Wire> &dropped() const { return m_dropped; }

private:
    ElementId m_id;
    QByteArray m_name;
    QVariant m_old;
    QVariant m_new;
    std::vector<Wire> m_dropped;
    std::vector<Wire> m_before;
    Routes m_beforeRoutes;
    int m_edit;
    bool m_done = false;
};
