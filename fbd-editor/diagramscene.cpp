// SPDX-License-Identifier: BSD-3-Clause
#include "diagramscene.h"

#include <drawing/arrangement.h>
#include <drawing/diagrampicture.h>
#include <drawing/style.h>
#include <drawing/wireroute.h>

#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
constexpr qreal CoarseBelow = DiagramScene::CoarseBelow;
} // namespace

ElementItem::ElementItem(DiagramScene *scene, ElementId id)
    : m_id(id)
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemIsFocusable);
    rebuild(scene);
}

DiagramScene *ElementItem::diagramScene() const
{
    return static_cast<DiagramScene *>(scene());
}

void ElementItem::rebuild()
{
    if (DiagramScene *shown = diagramScene())
        rebuild(shown);
}

void ElementItem::rebuild(DiagramScene *scene)
{
    const DiagramElement *element = scene->diagram()->element(m_id);
    if (!element)
        return;
    prepareGeometryChange();
    // Where the icon goes does not depend on it.
    m_shape = shapeOf(*element, false);
    m_iconAsked = false;
    if (const auto *ports = scene->diagram()->ports(m_id))
        m_shape.shareNames(ports->first, ports->second);
    m_shape.shareTitle(scene->titles().shared(m_shape.title()));
    setPos(element->position);
    update();
}

void ElementItem::preview(const QSizeF &size)
{
    const DiagramScene *shown = diagramScene();
    const DiagramElement *element = shown ? shown->diagram()->element(m_id) : nullptr;
    if (!element || element->kind != DiagramElement::Comment)
        return;
    prepareGeometryChange();
    m_shape = BlockShape::comment(element->expression, size);
    update();
}

QRectF ElementItem::resizeHandle() const
{
    const DiagramScene *shown = diagramScene();
    const DiagramElement *element = shown ? shown->diagram()->element(m_id) : nullptr;
    if (!element || element->kind != DiagramElement::Comment || !isSelected())
        return QRectF();
    const QPointF corner = mapToScene(m_shape.box().bottomRight());
    return QRectF(corner - QPointF(8, 8), QSizeF(10, 10));
}

QPointF ElementItem::pinTip(const QString &port, bool input) const
{
    return mapToScene(m_shape.tipOf(port, input));
}

QRectF ElementItem::pinArea(const QString &port, bool input) const
{
    // Inward from an input's tip on the left, from an output's on the right.
    const QPointF tip = pinTip(port, input);
    const qreal left = input ? tip.x() - 2 : tip.x() - BlockShape::PinLength - 2;
    return QRectF(QPointF(left, tip.y() - BlockShape::RowHeight / 2),
                  QSizeF(BlockShape::PinLength + 4, BlockShape::RowHeight));
}

bool ElementItem::pinAt(const QPointF &scenePoint, QString *port, bool *input) const
{
    const int row = m_shape.pinAt(mapFromScene(scenePoint), input);
    if (row < 0)
        return false;
    *port = (*input ? m_shape.inputs() : m_shape.outputs()).at(row);
    return true;
}

QVariant ElementItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSelectedHasChanged) {
        if (DiagramScene *scene = diagramScene())
            scene->noteSelected(isSelected());
    }
    return QGraphicsItem::itemChange(change, value);
}

QRectF ElementItem::boundingRect() const
{
    return m_shape.bounds().adjusted(-3, -3, 3, 3);
}

void ElementItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const qreal scale = option->levelOfDetailFromTransform(painter->worldTransform());
    // Far out a block is a few pixels: a filled box, nothing to save or set up.
    if (scale < CoarseBelow && !isSelected()) {
        painter->fillRect(m_shape.box(), Style::distant());
        return;
    }
    DiagramScene *shown = diagramScene();
    if (!shown)
        return;
    const DiagramElement *element = shown->diagram()->element(m_id);
    if (!m_iconAsked && element && scale >= CoarseBelow) {
        m_shape.setIcon(iconOf(*element, shown->icons()));
        m_iconAsked = true;
    }
    QStringList marked;
    if (element && element->isPlaceholder())
        marked = element->inputs() + element->outputs();
    m_shape.paint(painter, scale < CoarseBelow, marked);
    if (element && element->executionOrder > 0 && shown->showsExecutionOrder() && scale >= CoarseBelow) {
        // In the box's top right corner, where a title seldom reaches.
        QFont small = BlockShape::font();
        small.setPixelSize(10);
        const QString number = QString::number(element->executionOrder);
        const QFontMetricsF metrics(small);
        const QRectF tag(m_shape.box().right() - metrics.horizontalAdvance(number) - 8, m_shape.box().top() + 2,
                         metrics.horizontalAdvance(number) + 6, metrics.height());
        painter->setPen(Style::ink());
        painter->setBrush(Style::background());
        painter->drawRoundedRect(tag, 3, 3);
        painter->setFont(small);
        painter->drawText(tag, Qt::AlignCenter, number);
    }
    // A variable naming nothing the POU declares, and no literal.
    if (element && shown->diagram()->namesUndeclared(m_id) && scale >= CoarseBelow) {
        painter->setPen(Style::foreignOutline());
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(m_shape.box().adjusted(-1, -1, 1, 1));
    }
    if (shown->highlightedPin().item == this) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::selection());
        const DiagramScene::PinHighlight &pin = shown->highlightedPin();
        painter->drawEllipse(m_shape.tipOf(pin.port, pin.input), 4, 4);
    }
    if (isSelected()) {
        painter->setPen(Style::selectionFrame());
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(m_shape.box().adjusted(-2, -2, 2, 2));
        if (element && element->kind == DiagramElement::Comment) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Style::selection());
            painter->drawRect(QRectF(m_shape.box().bottomRight() - QPointF(6, 6), QSizeF(6, 6)));
        }
    }
}

WireItem::WireItem(DiagramScene *scene, const Wire &wire)
    : m_scene(scene)
    , m_wire(wire)
{
    setFlags(ItemIsSelectable);
    setZValue(-1);
    updatePath();
}

void WireItem::updatePath(const Route *preview)
{
    const ElementItem *from = m_scene->item(m_wire.from.element);
    const ElementItem *to = m_scene->item(m_wire.to.element);
    if (!from || !to)
        return;
    QPolygonF line = DiagramPicture::wireLine(
        from->pinTip(m_wire.from.port, false), to->pinTip(m_wire.to.port, true),
        from->mapRectToScene(from->blockShape().box()), to->mapRectToScene(to->blockShape().box()),
        preview ? *preview : m_scene->diagram()->route(m_wire));
    // A wire whose port is missing (kept from a file) is drawn marked.
    const bool dangling = !m_scene->diagram()->hasPort(m_wire.from, false)
        || !m_scene->diagram()->hasPort(m_wire.to, true);
    // Told before the rectangle, made from the line, changes: the scene's
    // index finds the item by the rectangle it had.
    prepareGeometryChange();
    m_line = std::move(line);
    m_dangling = dangling;
    update();
}

QPainterPath WireItem::path() const
{
    QPainterPath path;
    path.addPolygon(m_line);
    return path;
}

QPen WireItem::pen() const
{
    return Style::wire(m_dangling);
}

QPainterPath WireItem::shape() const
{
    // What a click or a rubber band finds: the stroke as drawn.
    const QPen drawn = pen();
    QPainterPathStroker stroker;
    stroker.setWidth(drawn.widthF());
    stroker.setCapStyle(drawn.capStyle());
    stroker.setJoinStyle(drawn.joinStyle());
    stroker.setMiterLimit(drawn.miterLimit());
    QPainterPath line = path();
    QPainterPath stroke = stroker.createStroke(line);
    stroke.addPath(line);
    return stroke;
}

int WireItem::cornerAt(const QPointF &scenePoint) const
{
    return WireRoute::cornerAt(m_line, scenePoint, HandleSize);
}

QVariant WireItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSelectedHasChanged && m_scene)
        m_scene->noteSelected(isSelected());
    return QGraphicsItem::itemChange(change, value);
}

QRectF WireItem::boundingRect() const
{
    // Made from a few corners when asked, rather than kept (a canvas holds
    // an item per wire), and from the line, not from Qt's stroke of the
    // path, which a drag would make again at every step. The corners'
    // handles and the selection's wider stroke reach past the line; every
    // wire's pen is a line width wide, marked or not.
    constexpr qreal Reach = Style::LineWidth / 2 + HandleSize + 2;
    return m_line.boundingRect().adjusted(-Reach, -Reach, Reach, Reach);
}

void WireItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (isSelected()) {
        // Along the wire in the selection's colour, not in Qt's dashed box
        // around all of it, which takes in what lies beside a long wire.
        painter->setPen(QPen(Style::selection(), pen().widthF() + 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(m_line);
        painter->setPen(pen());
        painter->drawPolyline(m_line);
        // Its corners, to drag: what a double-click takes away.
        painter->setPen(QPen(Style::selection(), 1));
        painter->setBrush(Style::background());
        for (int i = 1; i + 1 < m_line.size(); ++i)
            painter->drawRect(
                QRectF(m_line[i] - QPointF(HandleSize, HandleSize) / 2, QSizeF(HandleSize, HandleSize)));
        return;
    }
    if (m_line.isEmpty())
        return;
    // Far out a wire is a straight stroke without antialiasing.
    if (option->levelOfDetailFromTransform(painter->worldTransform()) < CoarseBelow) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(pen().color());
        painter->drawLine(m_line.front(), m_line.back());
        return;
    }
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(m_line);
}

DiagramScene::DiagramScene(Diagram *diagram, QObject *parent)
    : QGraphicsScene(parent)
    , m_diagram(diagram)
{
    // Before anyone else can listen: they read the selection as changed.
    connect(this, &QGraphicsScene::selectionChanged, this, [this] { m_selection.reset(); });
    connect(diagram, &Diagram::elementInserted, this, &DiagramScene::addElement);
    connect(diagram, &Diagram::elementRemoved, this, &DiagramScene::removeElement);
    connect(diagram, &Diagram::elementMoved, this, [this](ElementId id) {
        if (ElementItem *element = item(id)) {
            element->setPos(m_diagram->element(id)->position);
            keepInside(element->sceneBoundingRect());
            updateWiresOf(id);
        }
    });
    connect(diagram, &Diagram::portsChanged, this, &DiagramScene::elementChanged);
    connect(diagram, &Diagram::textChanged, this, &DiagramScene::elementChanged);
    connect(diagram, &Diagram::sizeChanged, this, &DiagramScene::elementChanged);
    connect(diagram, &Diagram::declarationsChanged, this, [this] { update(); });
    connect(diagram, &Diagram::executionOrderChanged, this, [this](ElementId id) {
        if (ElementItem *element = item(id))
            element->update();
    });
    connect(diagram, &Diagram::wireAdded, this, &DiagramScene::addWire);
    connect(diagram, &Diagram::wireRemoved, this, &DiagramScene::removeWire);
    connect(diagram, &Diagram::routeChanged, this, [this](const Wire &wire) {
        if (WireItem *shown = wireItem(wire)) {
            shown->updatePath();
            keepInside(shown->sceneBoundingRect());
            updateJunction(wire.from);
        }
    });
    rebuildAll();
}

void DiagramScene::rebuildAll()
{
    // Emptied first: they find an item by what it keeps.
    m_items.clear();
    m_wires.clear();
    clear();
    m_selectedCount = 0;
    m_highlight = PinHighlight();
    m_resize = Resize();
    m_bend = BendDrag();
    m_junctions.clear();
    m_rubberWire = nullptr;
    for (const auto &entry : m_diagram->elements())
        addElement(entry.first);
    for (const Wire &wire : m_diagram->wires())
        addWire(wire);
}

ElementItem *DiagramScene::item(ElementId id) const
{
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : *it;
}

WireItem *DiagramScene::wireItem(const Wire &wire) const
{
    const auto it = m_wires.find(wire);
    return it == m_wires.end() ? nullptr : *it;
}

void DiagramScene::noteSelected(bool selected)
{
    if (selected)
        ++m_selectedCount;
    else if (m_selectedCount > 0)
        --m_selectedCount;
}

const DiagramScene::Selection &DiagramScene::selection() const
{
    if (!m_selection) {
        Selection read;
        const auto readOwn = [this, &read](auto chosen) {
            for (const ElementItem *element : m_items) {
                if (chosen(element))
                    read.ids.insert(read.ids.end(), element->id());
            }
            for (const WireItem *shown : m_wires) {
                if (chosen(shown))
                    read.wires.push_back(shown->wire());
            }
        };
        // Qt makes its list of the selected items anew from a set at each
        // ask, some hundreds of instructions an item: with many of them
        // selected, asking each item of the canvas's own lists costs less.
        if (m_holding) {
            readOwn([](const auto *item) { return item->isHeld(); });
        } else if (m_selectedCount * 16 >= m_items.size() + m_wires.size()) {
            readOwn([](const auto *item) { return item->isSelected(); });
        } else {
            for (QGraphicsItem *selected : selectedItems()) {
                if (selected->type() == ElementItem::Type)
                    read.ids.insert(static_cast<ElementItem *>(selected)->id());
                else if (selected->type() == WireItem::Type)
                    read.wires.push_back(static_cast<WireItem *>(selected)->wire());
            }
        }
        m_selection = std::move(read);
    }
    return *m_selection;
}

std::set<ElementId> DiagramScene::selectedIds() const
{
    return selection().ids;
}

bool DiagramScene::hasSelection() const
{
    return !selection().ids.empty() || !selection().wires.empty();
}

std::size_t DiagramScene::selectedIdCount() const
{
    return selection().ids.size();
}

std::size_t DiagramScene::selectedWireCount() const
{
    return selection().wires.size();
}

std::vector<Wire> DiagramScene::selectedWires() const
{
    return selection().wires;
}

void DiagramScene::keepInside(const QRectF &rect)
{
    const QRectF area = sceneRect();
    if (area.contains(rect))
        return;
    const QRectF needed = area.isEmpty() ? rect : area.united(rect);
    const qreal margin = std::max({needed.width(), needed.height(), 2000.0}) / 2;
    setSceneRect(needed.adjusted(-margin, -margin, margin, margin));
}

void DiagramScene::selectIds(const std::set<ElementId> &ids, const std::vector<Wire> &wires)
{
    if (m_holding) {
        const Selection before = selection();
        for (QGraphicsItem *was : itemsOf(before.ids, before.wires))
            setHeld(was, false);
        for (QGraphicsItem *chosen : itemsOf(ids, wires))
            setHeld(chosen, true);
        m_selection.reset();
        // Both read in the order of the canvas's own lists.
        if (selection().ids != before.ids || selection().wires != before.wires)
            Q_EMIT selectionChanged();
        return;
    }
    selectOnly(itemsOf(ids, wires));
}

std::vector<QGraphicsItem *> DiagramScene::itemsOf(const std::set<ElementId> &ids,
                                                   const std::vector<Wire> &wires) const
{
    std::vector<QGraphicsItem *> items;
    for (const ElementId id : ids) {
        if (ElementItem *element = item(id))
            items.push_back(element);
    }
    for (const Wire &wire : wires) {
        if (WireItem *shown = wireItem(wire))
            items.push_back(shown);
    }
    return items;
}

void DiagramScene::selectAll()
{
    if (m_holding) {
        std::set<ElementId> ids;
        for (const ElementItem *element : m_items)
            ids.insert(ids.end(), element->id());
        std::vector<Wire> wires;
        wires.reserve(m_wires.size());
        for (const WireItem *shown : m_wires)
            wires.push_back(shown->wire());
        selectIds(ids, wires);
        return;
    }
    std::vector<QGraphicsItem *> items;
    items.insert(items.end(), m_items.begin(), m_items.end());
    items.insert(items.end(), m_wires.begin(), m_wires.end());
    selectOnly(items);
}

void DiagramScene::selectOnly(const std::vector<QGraphicsItem *> &items)
{
    const QList<QGraphicsItem *> before = selectedItems();
    // Where many change, the whole scene drawn again, asked for first,
    // spares Qt marking each item's area and going through the marks.
    if (std::size_t(before.size()) + items.size() >= ManyItems)
        update();
    // Whether any is selected now, without the scene's list of them made
    // again (Qt selects no hidden item).
    bool any = false;
    {
        const QSignalBlocker quiet(this);
        for (QGraphicsItem *selected : before)
            selected->setSelected(false);
        for (QGraphicsItem *chosen : items) {
            if (chosen->flags() & QGraphicsItem::ItemIsSelectable) {
                chosen->setSelected(true);
                any = any || chosen->isSelected();
            }
        }
    }
    if (!before.isEmpty() || any)
        Q_EMIT selectionChanged();
}

void DiagramScene::holdSelection(bool held)
{
    if (held == m_holding)
        return;
    const QSignalBlocker quiet(this);
    if (held) {
        forEachItem([](auto *item) { item->setHeld(item->isSelected()); });
        clearSelection();
        m_holding = true;
    } else {
        m_holding = false;
        forEachItem([](auto *item) {
            if (item->isHeld()) {
                item->setHeld(false);
                item->setSelected(true);
            }
        });
    }
    // Read again from the marks, or from Qt's selection once given back.
    m_selection.reset();
}

// From the scene's own lists: QGraphicsScene::items() sorts every item by
// its stacking order first, which was half of zooming out to the overview.
void DiagramScene::setItemsVisible(bool visible)
{
    forEachItem([visible](QGraphicsItem *item) { item->setVisible(visible); });
    for (const auto &junction : m_junctions)
        junction.second->setVisible(visible);
    if (m_rubberWire)
        m_rubberWire->setVisible(visible);
}

void DiagramScene::setHeld(QGraphicsItem *item, bool held)
{
    if (item->type() == ElementItem::Type)
        static_cast<ElementItem *>(item)->setHeld(held);
    else if (item->type() == WireItem::Type)
        static_cast<WireItem *>(item)->setHeld(held);
}

void DiagramScene::deleteItem(QGraphicsItem *item)
{
    if (!item->isSelected()) {
        delete item;
        return;
    }
    // Qt drops it from its selection without a word to the item.
    noteSelected(false);
    {
        const QSignalBlocker quiet(this);
        delete item;
    }
    m_selection.reset();
    selectionGone();
}

void DiagramScene::selectionGone()
{
    if (std::exchange(m_selectionGonePending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_selectionGonePending = false;
            Q_EMIT selectionChanged();
        },
        Qt::QueuedConnection);
}

// Many items made or deleted in one turn of the event loop (a paste, a
// delete, an undo of either): once there are a few hundred, the whole
// scene is asked for, once, and Qt marks no more items' areas to go
// through at the next frame.
void DiagramScene::noteItemChanged()
{
    if (m_changedItems++ == 0)
        QTimer::singleShot(0, this, [this] { m_changedItems = 0; });
    if (m_changedItems == ManyItems)
        update();
}

void DiagramScene::addElement(ElementId id)
{
    if (m_items.count(id))
        return;
    noteItemChanged();
    auto *element = new ElementItem(this, id);
    keepInside(element->sceneBoundingRect());
    addItem(element);
    m_items.insert(element);
}

void DiagramScene::removeElement(ElementId id)
{
    const auto it = m_items.find(id);
    if (it == m_items.end())
        return;
    ElementItem *gone = *it;
    m_items.erase(it);
    noteItemChanged();
    if (m_highlight.item == gone)
        m_highlight = PinHighlight();
    if (m_resize.item == gone)
        m_resize = Resize();
    // Nor is it selected again, nor what another file brings under its id.
    const bool held = gone->isHeld();
    deleteItem(gone);
    if (held) {
        m_selection.reset();
        selectionGone();
    }
}

void DiagramScene::elementChanged(ElementId id)
{
    if (ElementItem *element = item(id)) {
        element->rebuild();
        updateWiresOf(id);
    }
}

void DiagramScene::updateWiresOf(ElementId id)
{
    std::set<PortRef> outputs;
    for (const Wire &wire : m_diagram->wiresAt(id)) {
        if (WireItem *shown = wireItem(wire)) {
            shown->updatePath();
            keepInside(shown->sceneBoundingRect());
        }
        outputs.insert(wire.from);
    }
    for (const PortRef &output : outputs)
        updateJunction(output);
}

void DiagramScene::updateJunction(const PortRef &output)
{
    std::vector<QPainterPath> branches;
    for (const Wire &wire : m_diagram->wiresAt(output.element)) {
        if (wire.from == output) {
            if (const WireItem *shown = wireItem(wire))
                branches.push_back(shown->path());
        }
    }
    const std::optional<QPointF> dot = DiagramPicture::junction(branches);
    auto it = m_junctions.find(output);
    if (!dot) {
        if (it != m_junctions.end()) {
            delete it->second;
            m_junctions.erase(it);
        }
        return;
    }
    if (it == m_junctions.end()) {
        constexpr qreal r = DiagramPicture::JunctionRadius;
        auto *item = addEllipse(QRectF(-r, -r, 2 * r, 2 * r), Qt::NoPen, Style::ink());
        item->setZValue(-0.5); // over the wires, under the elements
        it = m_junctions.emplace(output, item).first;
    }
    it->second->setPos(*dot);
}

void DiagramScene::addWire(const Wire &wire)
{
    if (m_wires.count(wire))
        return;
    noteItemChanged();
    auto *shown = new WireItem(this, wire);
    keepInside(shown->sceneBoundingRect());
    addItem(shown);
    m_wires.insert(shown);
    updateJunction(wire.from);
}

void DiagramScene::removeWire(const Wire &wire)
{
    const auto it = m_wires.find(wire);
    if (it == m_wires.end())
        return;
    WireItem *gone = *it;
    m_wires.erase(it);
    noteItemChanged();
    if (m_bend.item == gone)
        m_bend = BendDrag();
    const bool held = gone->isHeld();
    deleteItem(gone);
    if (held) {
        m_selection.reset();
        selectionGone();
    }
    updateJunction(wire.from);
}

// The pin of the topmost element under a point, if the point is on one.
const ElementItem *DiagramScene::pinUnder(const QPointF &point, QString *port, bool *input) const
{
    for (QGraphicsItem *under : items(point)) {
        if (under->type() != ElementItem::Type)
            continue;
        const auto *element = static_cast<const ElementItem *>(under);
        return element->pinAt(point, port, input) ? element : nullptr;
    }
    return nullptr;
}

void DiagramScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Far out nothing is under the mouse: a click deselects, as on the
    // empty canvas, and a drag selects what its band takes (the view's).
    if (m_holding && event->button() == Qt::LeftButton
        && !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
        selectIds({});
    QString port;
    bool input = false;
    if (event->button() == Qt::LeftButton) {
        for (QGraphicsItem *under : items(event->scenePos())) {
            auto *element = under->type() == ElementItem::Type ? static_cast<ElementItem *>(under) : nullptr;
            if (element && element->resizeHandle().contains(event->scenePos())) {
                m_resize = {element, element->blockShape().box().size(), event->scenePos(), QSizeF()};
                event->accept();
                return;
            }
            auto *wire = under->type() == WireItem::Type ? static_cast<WireItem *>(under) : nullptr;
            if (wire && wire->isSelected() && wire->cornerAt(event->scenePos()) >= 0) {
                m_bend = {wire, wire->cornerAt(event->scenePos()), wire->line(), Route()};
                event->accept();
                return;
            }
        }
        if (const ElementItem *element = pinUnder(event->scenePos(), &port, &input)) {
            m_wireStart = {element->id(), port};
            m_wireFromInput = input;
            const QPointF tip = element->pinTip(port, input);
            m_rubberWire = addLine(QLineF(tip, event->scenePos()), Style::rubberWire());
            Q_EMIT pinClicked(element->id(), port, input);
            event->accept();
            return;
        }
    }
    QGraphicsScene::mousePressEvent(event);
    m_dragging = event->button() == Qt::LeftButton && selectedIdCount() > 0;
    ++m_drag;
}

void DiagramScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_bend.item) {
        const QPointF to = m_snap ? Arrangement::snapped(event->scenePos(), GridStep) : event->scenePos();
        m_bend.route = WireRoute::dragged(m_bend.line, m_bend.corner, to);
        m_bend.item->updatePath(&m_bend.route);
        return;
    }
    if (m_resize.item) {
        const QPointF by = event->scenePos() - m_resize.pressedAt;
        m_resize.to =
            QSizeF(m_resize.from.width() + by.x(), m_resize.from.height() + by.y()).expandedTo(QSizeF(30, 16));
        if (m_snap) {
            const QPointF corner = Arrangement::snapped(QPointF(m_resize.to.width(), m_resize.to.height()),
                                                        GridStep);
            m_resize.to = QSizeF(corner.x(), corner.y()).expandedTo(QSizeF(30, 16));
        }
        m_resize.item->preview(m_resize.to);
        return;
    }
    if (m_rubberWire) {
        m_rubberWire->setLine(QLineF(m_rubberWire->line().p1(), event->scenePos()));
        PinHighlight pin;
        pin.item = pinUnder(event->scenePos(), &pin.port, &pin.input);
        // Only a pin the wire can end at: the other way round, another element.
        if (pin.item && (pin.input == m_wireFromInput || pin.item->id() == m_wireStart.element))
            pin = PinHighlight();
        highlight(pin);
        return;
    }
    QGraphicsScene::mouseMoveEvent(event);
    if (!m_dragging)
        return;
    // Qt has moved the items; the diagram follows, one step at a time, so
    // that wires and everything else see where the blocks are.
    const std::set<ElementId> ids = selectedIds();
    if (ids.empty())
        return;
    const auto *grabbed = dynamic_cast<const ElementItem *>(mouseGrabberItem());
    const ElementItem *anchor = grabbed && ids.count(grabbed->id()) ? grabbed : item(*ids.begin());
    const QPointF from = m_diagram->element(anchor->id())->position;
    const QPointF offset = (m_snap ? Arrangement::snapped(anchor->pos(), GridStep) : anchor->pos()) - from;
    if (m_snap) {
        for (const ElementId id : ids)
            item(id)->setPos(m_diagram->element(id)->position + offset);
    }
    if (!offset.isNull())
        Q_EMIT moveRequested(ids, offset, m_drag);
}

void DiagramScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_bend.item) {
        const BendDrag bend = std::exchange(m_bend, BendDrag());
        bend.item->updatePath(); // the diagram's way until the command says otherwise
        if (!bend.route.empty())
            Q_EMIT routeRequested(bend.item->wire(), bend.route, tr("Move Bend Point"));
        return;
    }
    if (m_resize.item) {
        const ElementId id = m_resize.item->id();
        const QSizeF size = m_resize.to;
        m_resize.item->rebuild(); // the element's own size until the command says otherwise
        m_resize = Resize();
        if (!size.isEmpty())
            Q_EMIT resizeRequested(id, size);
        return;
    }
    if (m_rubberWire) {
        delete m_rubberWire;
        m_rubberWire = nullptr;
        highlight(PinHighlight());
        QString port;
        bool input = false;
        // Dragged either way: from an output to an input or back.
        const ElementItem *element = pinUnder(event->scenePos(), &port, &input);
        if (element && input != m_wireFromInput) {
            const PortRef end{element->id(), port};
            Q_EMIT connectRequested(m_wireFromInput ? Wire{end, m_wireStart} : Wire{m_wireStart, end});
        }
        return;
    }
    QGraphicsScene::mouseReleaseEvent(event);
    m_dragging = false;
}

void DiagramScene::highlight(const PinHighlight &pin)
{
    if (pin.item == m_highlight.item && pin.port == m_highlight.port && pin.input == m_highlight.input)
        return;
    if (m_highlight.item)
        const_cast<ElementItem *>(m_highlight.item)->update();
    m_highlight = pin;
    if (pin.item)
        const_cast<ElementItem *>(pin.item)->update();
}

void DiagramScene::addBend(const Wire &wire, const QPointF &point)
{
    if (const WireItem *shown = wireItem(wire))
        Q_EMIT routeRequested(wire, WireRoute::withBend(shown->line(), point), tr("Add Bend Point"));
}

void DiagramScene::removeBend(const Wire &wire, const QPointF &point)
{
    const WireItem *shown = wireItem(wire);
    const int corner = shown ? shown->cornerAt(point) : -1;
    if (corner >= 0)
        Q_EMIT routeRequested(wire, WireRoute::withoutBend(shown->line(), corner), tr("Remove Bend Point"));
}

bool DiagramScene::hasBendAt(const Wire &wire, const QPointF &point) const
{
    const WireItem *shown = wireItem(wire);
    return shown && shown->cornerAt(point) >= 0;
}

QPointF DiagramScene::placeAt(const QPointF &point) const
{
    return m_snap ? Arrangement::snapped(point, GridStep) : point;
}

void DiagramScene::setOnline(const Runtime *runtime)
{
    if (m_online == runtime)
        return;
    m_online = runtime;
    update();
}

void DiagramScene::setShowExecutionOrder(bool show)
{
    if (show == m_showExecutionOrder)
        return;
    m_showExecutionOrder = show;
    update();
}
