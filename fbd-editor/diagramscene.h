// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <drawing/blockshape.h>
#include <model/diagram.h>
#include <model/sharedvalues.h>

#include <QGraphicsEllipseItem>
#include <QGraphicsItem>
#include <QGraphicsScene>

#include <map>
#include <optional>
#include <set>

class DiagramScene;
class Runtime;

// A diagram element on the canvas, drawn through BlockShape as fbd-inspect
// draws its pictures. Pins are part of the item, not items of their own,
// so that a diagram of 10,000 blocks keeps the scene small.
class ElementItem : public QGraphicsItem
{
public:
    enum { Type = UserType + 1 };

    ElementItem(DiagramScene *scene, ElementId id);

    ElementId id() const { return m_id; }
    const BlockShape &blockShape() const { return m_shape; }
    // Rebuilt from the element: its title and its ports.
    void rebuild();
    // A comment shown at another size while its corner is dragged.
    void preview(const QSizeF &size);
    // The corner a selected comment is resized by, in scene coordinates;
    // empty for other elements.
    QRectF resizeHandle() const;
    // Where a pin's wire meets it, in scene coordinates.
    QPointF pinTip(const QString &port, bool input) const;
    // The pin's stub from its tip to the box, in scene coordinates.
    QRectF pinArea(const QString &port, bool input) const;
    // The pin at a scene point: false when there is none.
    bool pinAt(const QPointF &scenePoint, QString *port, bool *input) const;
    // Selected while the view hides it (DiagramScene::holdSelection()).
    bool isHeld() const { return m_held; }
    void setHeld(bool held) { m_held = held; }

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    // The scene it is shown in; null once taken out of it. Not kept: a
    // canvas holds an item per element.
    DiagramScene *diagramScene() const;
    void rebuild(DiagramScene *scene);

    ElementId m_id;
    BlockShape m_shape;
    // The block's icon is asked for when the item is first drawn in
    // detail: reading it decodes the library's picture, most of what
    // making an item costs, and a canvas shows a few dozen of its items at
    // a time.
    bool m_iconAsked = false;
    bool m_held = false;
};

// A wire on the canvas: its line, kept once. Not a QGraphicsPathItem,
// which would keep the same corners again as a path, with a pen and a
// brush of its own, for every wire of the diagram.
class WireItem : public QGraphicsItem
{
public:
    enum { Type = UserType + 2 };

    WireItem(DiagramScene *scene, const Wire &wire);
    const Wire &wire() const { return m_wire; }
    // The line as a path, in the item's coordinates.
    QPainterPath path() const;
    QPen pen() const;
    // The wire's way from the diagram, or shown with other bend points
    // while one is dragged.
    void updatePath(const Route *preview = nullptr);
    // The line drawn, from the output's pin to the input's.
    const QPolygonF &line() const { return m_line; }
    // The corner under a scene point, to drag or remove: -1 for none.
    int cornerAt(const QPointF &scenePoint) const;
    static constexpr qreal HandleSize = 6;
    // Selected while the view hides it (DiagramScene::holdSelection()).
    bool isHeld() const { return m_held; }
    void setHeld(bool held) { m_held = held; }
    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    DiagramScene *m_scene;
    Wire m_wire;
    QPolygonF m_line;
    // Drawn marked: a port of it is missing.
    bool m_dangling = false;
    bool m_held = false;
};

// Shows a Diagram and turns what the mouse does on it into requests: the
// window makes the commands, so every change is undoable. Follows the
// diagram's signals for everything it draws.
class DiagramScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit DiagramScene(Diagram *diagram, QObject *parent = nullptr);
    // Below this scale a block is a box: 10,000 of them stay smooth.
    static constexpr qreal CoarseBelow = 0.35;

    Diagram *diagram() const { return m_diagram; }
    ElementItem *item(ElementId id) const;
    WireItem *wireItem(const Wire &wire) const;
    // The junction dots drawn, by the output whose wires part there.
    const std::map<PortRef, QGraphicsEllipseItem *> &junctions() const { return m_junctions; }
    std::set<ElementId> selectedIds() const;
    std::vector<Wire> selectedWires() const;
    // Without a copy of the selection, which its listeners would make at
    // each change.
    bool hasSelection() const;
    std::size_t selectedIdCount() const;
    std::size_t selectedWireCount() const;
    // Exactly these elements and wires selected (every selectable item for
    // selectAll()), with one selectionChanged: its listeners walk the
    // selection, so a signal per item would cost the square of it.
    void selectIds(const std::set<ElementId> &ids, const std::vector<Wire> &wires = {});
    void selectAll();
    // Told by the items as Qt selects or deselects them.
    void noteSelected(bool selected);
    // The items of these elements and wires, those there are.
    std::vector<QGraphicsItem *> itemsOf(const std::set<ElementId> &ids, const std::vector<Wire> &wires) const;
    // Qt keeps no hidden item selected: while the view hides every item
    // (far out, where it draws one picture) each selected item keeps a
    // mark of its own instead, with no signal, and what selects (Select
    // All, a search, a new element) marks; the marked are selected again
    // once they show. An item taken away takes its mark with it.
    void holdSelection(bool held);
    // Shows or hides every item on the canvas.
    void setItemsVisible(bool visible);
    // Everything on the canvas, from the diagram as it is now.
    void rebuildAll();
    // Each block's place in the order of evaluation, as a number on it.
    bool showsExecutionOrder() const { return m_showExecutionOrder; }
    void setShowExecutionOrder(bool show);
    // Elements dragged with the mouse land on the grid: the one grabbed on
    // a grid point, the others with it.
    static constexpr qreal GridStep = 10;
    bool snapsToGrid() const { return m_snap; }
    void setSnapToGrid(bool snap) { m_snap = snap; }
    // Where a new element at `point` goes.
    QPointF placeAt(const QPointF &point) const;
    // While a wire is dragged, the pin under the cursor it would land on,
    // drawn highlighted; an empty port name and no element otherwise.
    struct PinHighlight {
        const ElementItem *item = nullptr;
        QString port;
        bool input = false;
    };
    const PinHighlight &highlightedPin() const { return m_highlight; }
    // While the diagram runs: the values the view draws on it; null
    // offline.
    const Runtime *online() const { return m_online; }
    void setOnline(const Runtime *runtime);
    // The blocks' icons, one per picture.
    SharedIcons &icons() { return m_icons; }
    // The blocks' titles, one text each (every block makes its own).
    SharedValues<QString> &titles() { return m_titles; }

Q_SIGNALS:
    void moveRequested(const std::set<ElementId> &ids, const QPointF &offset, int drag);
    void resizeRequested(ElementId id, const QSizeF &size);
    void connectRequested(const Wire &wire);
    // A wire's new bend points, an action named `text`.
    void routeRequested(const Wire &wire, const Route &route, const QString &text);
    void pinClicked(ElementId id, const QString &port, bool input);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

public:
    // The element whose pin is under `point`, with the pin; null if none.
    const ElementItem *pinUnder(const QPointF &point, QString *port, bool *input) const;
    // A bend point where `point` lies on the wire, or the one under it
    // taken away: a double-click's work, and the context menu's.
    void addBend(const Wire &wire, const QPointF &point);
    void removeBend(const Wire &wire, const QPointF &point);
    bool hasBendAt(const Wire &wire, const QPointF &point) const;

private:
    void addElement(ElementId id);
    void removeElement(ElementId id);
    void elementChanged(ElementId id);
    void addWire(const Wire &wire);
    void removeWire(const Wire &wire);
    void updateWiresOf(ElementId id);
    // The dot where the wires of `output` part, when they do.
    void updateJunction(const PortRef &output);

    Diagram *m_diagram;
    // Each item found by its own id or wire, which it keeps for its life:
    // a canvas of 10,000 blocks does not keep them again.
    struct ById {
        using is_transparent = void;
        bool operator()(const ElementItem *a, const ElementItem *b) const { return a->id() < b->id(); }
        bool operator()(const ElementItem *a, ElementId b) const { return a->id() < b; }
        bool operator()(ElementId a, const ElementItem *b) const { return a < b->id(); }
    };
    struct ByWire {
        using is_transparent = void;
        bool operator()(const WireItem *a, const WireItem *b) const { return a->wire() < b->wire(); }
        bool operator()(const WireItem *a, const Wire &b) const { return a->wire() < b; }
        bool operator()(const Wire &a, const WireItem *b) const { return a < b->wire(); }
    };
    std::set<ElementItem *, ById> m_items;
    std::set<WireItem *, ByWire> m_wires;
    std::map<PortRef, QGraphicsEllipseItem *> m_junctions;
    // A wire being dragged out of a pin.
    QGraphicsLineItem *m_rubberWire = nullptr;
    PortRef m_wireStart;
    bool m_wireFromInput = false;
    // A drag of elements: one id for its steps, so they undo as one.
    bool m_dragging = false;
    bool m_snap = true;
    // A comment being resized by its corner.
    struct Resize {
        ElementItem *item = nullptr;
        QSizeF from;
        QPointF pressedAt;
        QSizeF to;
    } m_resize;
    void selectOnly(const std::vector<QGraphicsItem *> &items);
    void noteItemChanged();
    // As many items changing at once as make one whole frame the cheaper.
    static constexpr int ManyItems = 256;
    // Items made or deleted in this turn of the event loop.
    int m_changedItems = 0;
    // Each element's item, then each wire's, as the type it is.
    template<typename F>
    void forEachItem(F &&f) const
    {
        for (ElementItem *element : m_items)
            f(element);
        for (WireItem *shown : m_wires)
            f(shown);
    }
    // The mark of an element's or a wire's item (ElementItem::isHeld()).
    static void setHeld(QGraphicsItem *item, bool held);
    // The scene's area takes in `rect`, growing by half again at a time:
    // each change of it rebuilds the scene's index of every item.
    void keepInside(const QRectF &rect);
    // Items deleted while selected tell selectionChanged once, after the
    // change that deleted them.
    void deleteItem(QGraphicsItem *item);
    void selectionGone();
    bool m_selectionGonePending = false;
    // What Qt's selection holds (the items' marks while it is held), read
    // once after each change: every part of the window asks after each
    // change, and reading it walks all of it. Dropped at each
    // selectionChanged (heard first of all) and after each change made
    // with the signal held back and not told at once.
    struct Selection {
        std::set<ElementId> ids;
        std::vector<Wire> wires;
    };
    const Selection &selection() const;
    mutable std::optional<Selection> m_selection;
    // How many of the canvas's items are selected, as they told it: which
    // way of reading the selection is the cheaper.
    std::size_t m_selectedCount = 0;
    bool m_holding = false;
    // A wire's corner being dragged.
    struct BendDrag {
        WireItem *item = nullptr;
        int corner = -1;
        QPolygonF line;
        Route route;
    } m_bend;
    PinHighlight m_highlight;
    void highlight(const PinHighlight &pin);
    int m_drag = 0;
    bool m_showExecutionOrder = false;
    const Runtime *m_online = nullptr;
    SharedIcons m_icons;
    SharedValues<QString> m_titles;
};
