// SPDX-License-Identifier: BSD-3-Clause
#include "diagramview.h"

#include "canvasaccessible.h"
#include "diagramscene.h"

#include <drawing/style.h>
#include <runtime/runtime.h>

#include <QAccessible>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Usual lower limit of the scale. setZoom() goes below it when m_fitZoom, the scale fitAll() works
// out for the whole diagram, is smaller still.
constexpr qreal MinZoom = 0.02;
constexpr qreal MaxZoom = 8;
// One step of zoomIn() and zoomOut(), and of 120 units of wheel turn. Steps multiply, so as many
// out as in lead back to the same scale: three in from 1 give about 1.95, three out from there
// give 1 again.
constexpr qreal ZoomFactor = 1.25;
} // namespace

// The diagram's signals reach the view directly as well as through the scene. The slots below that
// look up an item need the scene to have made it from the same signal first; Qt calls slots in the
// order they were connected, and the scene is built before its view. Where there is no item yet,
// they do nothing.
DiagramView::DiagramView(DiagramScene *scene, QWidget *parent)
    : QGraphicsView(scene, parent)
    , m_scene(scene)
    , m_autoscroll(new QTimer(this))
{
    // With the 12 pixels edgeStep() gives for each tick, a drag held at the edge scrolls about 400
    // pixels a second.
    m_autoscroll->setInterval(30);
    connect(m_autoscroll, &QTimer::timeout, this, &DiagramView::autoscroll);
    setAcceptDrops(true);
    setDragMode(RubberBandDrag);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The keys and the menu zoom about the middle of the view, the wheel
    // about what is under it (wheelEvent()).
    setTransformationAnchor(AnchorViewCenter);
    setViewportUpdateMode(SmartViewportUpdate);
    setFocusPolicy(Qt::StrongFocus);
    // A starting area to scroll in, set on the view so that the scene's own rectangle does not
    // decide it. fitAll() unites it with what it has to show, so there it grows and does not
    // shrink.
    setSceneRect(-2000, -2000, 4000, 4000);
    CanvasAccessible::install();
    // Any change to the diagram draws the overview again.
    const auto stale = [this] {
        // The mark is set at any scale, but a repaint is asked for only while the overview is
        // shown: at other scales the items draw themselves, and drawBackground() does not use the
        // picture.
        m_overviewStale = true;
        if (m_overview)
            viewport()->update();
    };
    Diagram *diagram = scene->diagram();
    connect(diagram, &Diagram::elementInserted, this, stale);
    connect(diagram, &Diagram::elementRemoved, this, stale);
    connect(diagram, &Diagram::elementMoved, this, stale);
    connect(diagram, &Diagram::portsChanged, this, stale);
    connect(diagram, &Diagram::wireAdded, this, stale);
    connect(diagram, &Diagram::wireRemoved, this, stale);
    connect(scene, &QGraphicsScene::selectionChanged, this, stale);
    // What is added while in the overview stays hidden there too.
    connect(diagram, &Diagram::elementInserted, this, [this](ElementId id) {
        if (ElementItem *item = m_overview ? m_scene->item(id) : nullptr)
            item->setVisible(false);
    });
    connect(diagram, &Diagram::wireAdded, this, [this](const Wire &wire) {
        if (WireItem *item = m_overview ? m_scene->wireItem(wire) : nullptr)
            item->setVisible(false);
        // Junction dots are items of their own, kept by output: a second wire from the same output
        // can bring a new dot, which has to be hidden along with the wire.
        const auto junction = m_scene->junctions().find(wire.from);
        if (m_overview && junction != m_scene->junctions().end())
            junction->second->setVisible(false);
    });
    // Far out the items are hidden, so Qt's rubber band selects none of
    // them: the band selects the elements it touches, and the wires
    // between them.
    connect(this, &QGraphicsView::rubberBandChanged, this, [this](const QRect &band) {
        // Qt sends an empty band when the rubber band ends. Taking it as an area would select
        // nothing and undo what the band has just selected.
        if (!m_overview || band.isNull())
            return;
        // The band itself: the scene point the signal carries as its end
        // is the one of the move before.
        const QRectF area = mapToScene(band).boundingRect();
        std::set<ElementId> ids;
        // An element without an item has an empty farBox(), which intersects nothing and so is
        // never picked. The hint at the end makes each insertion cheap as long as the ids come in
        // ascending order; in another order the set is still right.
        for (const auto &entry : m_scene->diagram()->elements()) {
            if (farBox(entry.first).intersects(area))
                ids.insert(ids.end(), entry.first);
        }
        m_scene->selectIds(ids, m_scene->diagram()->wiresAmong(ids));
    });
    // The keyboard stays on a pin of the selected element only, and what
    // is gone is no place for it.
    connect(scene, &QGraphicsScene::selectionChanged, this, [this] {
        // The count is tested first, so begin() is read only from a selection of one. A selection
        // of several elements takes the keyboard off the pin even when the pin's element is among
        // them.
        if (m_pin && (m_scene->selectedIdCount() != 1 || *m_scene->selectedIds().begin() != m_pin->pin.element)) {
            m_pin.reset();
            viewport()->update();
        }
        // Runs after the pin was dropped, so that what is announced is the element and not a pin
        // just left. Code that changes the selection can leave the announcing to this slot.
        announceFocus();
    });
    // A kept pin goes only when its port is gone: a change of ports that leaves the port in place
    // leaves the keyboard, a wire begun and the way back as they were. The port is looked up on
    // its own side, input or output.
    const auto forget = [this](ElementId id) {
        for (std::optional<PinFocus> *kept : {&m_pin, &m_wireStart, &m_cameFrom}) {
            if (*kept && (*kept)->pin.element == id && !m_scene->diagram()->hasPort((*kept)->pin, (*kept)->input))
                kept->reset();
        }
        viewport()->update();
    };
    connect(diagram, &Diagram::elementRemoved, this, forget);
    connect(diagram, &Diagram::portsChanged, this, forget);
}

// Top to bottom, then left to right, by exact positions: elements at (200, 0), (0, 10) and (100,
// 0) come as (100, 0), (200, 0), (0, 10), so an element one unit lower follows the whole row above
// it. The id settles equal positions, which keeps the order the same from one Tab to the next.
std::vector<ElementId> DiagramView::readingOrder() const
{
    std::vector<const DiagramElement *> elements;
    for (const auto &entry : m_scene->diagram()->elements())
        elements.push_back(entry.second.get());
    std::sort(elements.begin(), elements.end(), [](const DiagramElement *a, const DiagramElement *b) {
        if (a->position.y() != b->position.y())
            return a->position.y() < b->position.y();
        if (a->position.x() != b->position.x())
            return a->position.x() < b->position.x();
        return a->id < b->id;
    });
    std::vector<ElementId> ids;
    ids.reserve(elements.size());
    for (const DiagramElement *element : elements)
        ids.push_back(element->id);
    return ids;
}

// Selects the element alone, brings it into view and takes the keyboard off any pin. A wire begun
// in m_wireStart is kept, so that its other end can be looked for across elements. An id without
// an item changes nothing.
void DiagramView::focusElement(ElementId id)
{
    ElementItem *item = m_scene->item(id);
    if (!item)
        return;
    // Far out nothing is shown to be selected.
    if (zoom() < OverviewBelow)
        setZoom(1);
    const bool had = m_pin.has_value();
    // Dropped before selectIds(), whose selectionChanged announces the focus: with the pin still
    // set, a pin of the same element would be announced instead of the element.
    m_pin.reset();
    const bool same = m_scene->selectedIds() == std::set<ElementId>{id};
    m_scene->selectIds({id});
    ensureVisible(item);
    viewport()->update();
    // Going from a pin to its own element leaves the selection as it was, so the announcement is
    // made here and not left to selectionChanged.
    if (same && had)
        announceFocus();
}

// The element is selected first and the pin set last: focusElement() clears m_pin, and the slot on
// selectionChanged drops a pin whose element is not the one selected. A pin that does not exist
// leaves focus and selection alone.
void DiagramView::focusPin(const PinFocus &pin)
{
    if (!m_scene->diagram()->hasPort(pin.pin, pin.input))
        return;
    if (m_scene->selectedIds() != std::set<ElementId>{pin.pin.element}) {
        focusElement(pin.pin.element);
        // Selecting it took the keyboard off any other pin.
    }
    showPin(pin);
}

// Sets the pin without checks: the caller sees to it that the port exists and that its element is
// the only one selected. focusPin() does both before the call, and stepPin() takes its pins from
// the selected element itself.
void DiagramView::showPin(const PinFocus &pin)
{
    m_pin = pin;
    if (const ElementItem *item = m_scene->item(pin.pin.element))
        ensureVisible(item->pinArea(pin.pin.port, pin.input));
    viewport()->update();
    announceFocus();
}

// Draws a wire by keyboard in two calls: the first keeps the pin in m_wireStart, the second joins
// it to the pin reached by then. The same pin twice gives the wire up. The diagram is not changed
// here; connectRequested asks for the wire.
void DiagramView::activatePin(const PinFocus &pin)
{
    focusPin(pin);
    if (!m_pin)
        return;
    if (!m_wireStart) {
        m_wireStart = m_pin;
        viewport()->update();
        announceFocus();
        return;
    }
    // Copied and cleared before the pins are compared, so that each way out below leaves no wire
    // begun: after a refusal the next Enter starts a new one.
    const PinFocus start = *m_wireStart;
    m_wireStart.reset();
    viewport()->update();
    if (start == *m_pin) {
        announceFocus();
        return;
    }
    if (start.input == m_pin->input) {
        Q_EMIT refused(start.input ? tr("a wire goes from an output to an input: both pins are inputs")
                                   : tr("a wire goes from an output to an input: both pins are outputs"));
        announceFocus();
        return;
    }
    // A Wire runs from an output to an input, whichever end was picked first. Begun at an input of
    // element 7 and ended at an output of element 3, it becomes {output of 3, input of 7}.
    const Wire wire = start.input ? Wire{m_pin->pin, start.pin} : Wire{start.pin, m_pin->pin};
    Q_EMIT connectRequested(wire);
}

// False at either end of the order, and in an empty diagram, is what lets focusNextPrevChild()
// hand the keyboard on to the next widget; wrapping round here would trap Tab in the canvas. With
// the order 4, 2, 9 and 2 selected, a step forward selects 9, and the one after it returns false.
bool DiagramView::stepElement(bool forward)
{
    const std::vector<ElementId> order = readingOrder();
    if (order.empty())
        return false;
    const std::set<ElementId> selected = m_scene->selectedIds();
    // With nothing or several elements selected there is no place to step from, and end() stands
    // for that: forward then starts at the first element, backward at the last.
    const auto current = selected.size() == 1 ? std::find(order.begin(), order.end(), *selected.begin())
                                              : order.end();
    ElementId target = 0;
    if (current == order.end()) {
        target = forward ? order.front() : order.back();
    } else if (forward) {
        if (current + 1 == order.end())
            return false;
        target = *(current + 1);
    } else {
        if (current == order.begin())
            return false;
        target = *(current - 1);
    }
    focusElement(target);
    return true;
}

// Goes round the pins of the one selected element, its inputs first and then its outputs. Unlike
// stepElement() it wraps, so Alt+Down and Alt+Up do not leave the element.
void DiagramView::stepPin(bool forward)
{
    const std::set<ElementId> selected = m_scene->selectedIds();
    const DiagramElement *element = selected.size() == 1 ? m_scene->diagram()->element(*selected.begin())
                                                         : nullptr;
    if (!element)
        return;
    std::vector<PinFocus> pins;
    for (const QString &port : element->inputs())
        pins.push_back({{element->id, port}, true});
    for (const QString &port : element->outputs())
        pins.push_back({{element->id, port}, false});
    if (pins.empty())
        return;
    const auto at = m_pin ? std::find(pins.begin(), pins.end(), *m_pin) : pins.end();
    std::size_t next = 0;
    // Without a pin yet, forward takes the first and backward the last. Backward adds size - 1
    // instead of taking 1 away, because the index is unsigned: from pin 0 of 5, (0 + 4) % 5 is 4,
    // the last pin.
    if (at == pins.end())
        next = forward ? 0 : pins.size() - 1;
    else
        next = (std::size_t(at - pins.begin()) + (forward ? 1 : pins.size() - 1)) % pins.size();
    showPin(pins[next]);
}

void DiagramView::followWire()
{
    if (!m_pin)
        return;
    const Diagram &diagram = *m_scene->diagram();
    std::optional<PinFocus> target;
    // An input is asked for its one wire, while an output may have several. Those are sorted, so
    // that repeated steps visit them in a steady order whatever order the diagram lists them in.
    if (m_pin->input) {
        if (const Wire *wire = diagram.wireInto(m_pin->pin))
            target = PinFocus{wire->from, false};
    } else {
        // Each Alt+Right from an output takes its next wire.
        std::vector<PortRef> ends;
        for (const Wire &wire : diagram.wiresOf(m_pin->pin.element)) {
            if (wire.from == m_pin->pin)
                ends.push_back(wire.to);
        }
        std::sort(ends.begin(), ends.end());
        if (!ends.empty()) {
            // Takes the first end after the last one visited, which need not be in the list any
            // more: with ends A, B, C and B visited last, C follows, and after C the search finds
            // nothing and starts again at A. A target left over from another output only changes
            // where the round begins.
            auto next = m_lastTarget ? std::upper_bound(ends.begin(), ends.end(), *m_lastTarget) : ends.begin();
            if (next == ends.end())
                next = ends.begin();
            m_lastTarget = *next;
            target = PinFocus{*next, true};
        }
    }
    if (!target) {
        Q_EMIT refused(tr("%1 is not wired").arg(diagram.describe(m_pin->pin)));
        return;
    }
    // Kept before focusPin() moves m_pin, or the way back would lead to the pin just reached.
    m_cameFrom = m_pin;
    focusPin(*target);
}

// True means the key was used here. False lets keyPressEvent() go on with it, which is how arrows
// without Alt still move the selection or scroll.
bool DiagramView::keyboardKey(QKeyEvent *event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!alt)
            return false;
        stepPin(event->key() == Qt::Key_Down);
        return true;
    case Qt::Key_Right:
        if (!alt)
            return false;
        followWire();
        return true;
    case Qt::Key_Left:
        if (!alt)
            return false;
        // Swaps the two places, so that a second Alt+Left returns to where the first one started.
        // The copy is needed because m_cameFrom is overwritten before the move. Without a place to
        // go back to, the key is still used up and does not nudge the selection.
        if (m_cameFrom) {
            const PinFocus back = *m_cameFrom;
            m_cameFrom = m_pin;
            focusPin(back);
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_pin)
            return false;
        activatePin(*m_pin);
        return true;
    case Qt::Key_Escape:
        // One thing at a time: the first Escape gives up a wire begun and leaves the keyboard on
        // its pin, the next one leaves the pin, and after that the key is Qt's to handle.
        if (m_wireStart) {
            m_wireStart.reset();
        } else if (m_pin) {
            m_pin.reset();
            announceFocus();
        } else {
            return false;
        }
        viewport()->update();
        return true;
    case Qt::Key_Menu:
    case Qt::Key_F10: {
        // Shift and no other modifier: plain F10 and other combinations are left for others to
        // use.
        if (event->key() == Qt::Key_F10 && event->modifiers() != Qt::ShiftModifier)
            return false;
        // The menu of where the keyboard is, not of the middle of the view.
        const std::set<ElementId> selected = m_scene->selectedIds();
        const ElementItem *item = m_scene->item(m_pin                      ? m_pin->pin.element
                                                    : selected.size() == 1 ? *selected.begin()
                                                                           : 0);
        // Without a pin the menu needs exactly one selected element to open at. The count is
        // tested again because the id 0 passed above only stands for none.
        if (!item || (!m_pin && selected.size() != 1))
            return false;
        const QRectF area = m_pin ? item->pinArea(m_pin->pin.port, m_pin->input) : item->sceneBoundingRect();
        // The signal carries a point of the viewport, as it does for a right click, so whoever
        // opens the menu need not tell the two apart.
        Q_EMIT customContextMenuRequested(mapFromScene(area.center()));
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Ctrl+Tab (Tab itself goes through focusNextPrevChild).
        if (!(event->modifiers() & Qt::ControlModifier))
            return false;
        // Calls the base class by name: the override below would step to the next element. This
        // way Ctrl+Tab leaves the canvas at once, without passing through the elements left.
        QGraphicsView::focusNextPrevChild(event->key() == Qt::Key_Tab
                                          && !(event->modifiers() & Qt::ShiftModifier));
        return true;
    default:
        return false;
    }
}

// Steps through the elements while there are any in that direction, and after the last one lets Qt
// move the focus to another widget.
bool DiagramView::focusNextPrevChild(bool next)
{
    // Only the canvas's own Tab: a field open over it (a text being
    // edited) hands its Tab up here too.
    if (hasFocus() && stepElement(next))
        return true;
    return QGraphicsView::focusNextPrevChild(next);
}

// Tells assistive tools where the keyboard is: the item that focusChild() gives, or the canvas
// itself when there is none. It leaves early when nobody listens or the canvas lacks the focus, so
// it can be called at each change of selection.
void DiagramView::announceFocus()
{
    if (!CanvasAccessible::isHeard() || !hasFocus())
        return;
    // The interface Qt returns need not be a CanvasAccessible, and a failed cast is treated as
    // having no item.
    auto *canvas = dynamic_cast<CanvasAccessible *>(QAccessible::queryAccessibleInterface(this));
    QAccessibleInterface *item = canvas ? canvas->focusChild() : nullptr;
    if (!item) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        CanvasAccessible::tell(&focus);
        return;
    }
    QAccessibleEvent focus(item, QAccessible::Focus);
    CanvasAccessible::tell(&focus);
    // The state in this event names the flags that changed, not their new values; a listener reads
    // those from the item.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent selected(item, changed);
    CanvasAccessible::tell(&selected);
}

// The online values are drawn first and the pin marks over them, so that a value's ground cannot
// cover the mark. When the current pin is also the start of a wire, its solid mark lies over the
// dashed one.
void DiagramView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawForeground(painter, rect);
    // In the palette's highlight and its text colour around it, so that
    // the mark shows on any canvas, a high-contrast one too.
    const auto mark = [&](const PinFocus &pin, Qt::PenStyle style) {
        const ElementItem *item = m_scene->item(pin.pin.element);
        // In the overview the items are hidden, and a frame drawn for a pin there would stand
        // around nothing.
        if (!item || !item->isVisible())
            return;
        const QRectF area = item->pinArea(pin.pin.port, pin.input).adjusted(-2, -2, 2, 2);
        painter->save();
        painter->setBrush(Qt::NoBrush);
        // Two cosmetic pens on the same rectangle: the wide one is seen on both sides of the thin
        // one, and both keep their width in pixels at any scale. The rectangle itself is in scene
        // units and grows with the zoom.
        QPen outer(palette().color(QPalette::Highlight), 3, style);
        outer.setCosmetic(true);
        painter->setPen(outer);
        painter->drawRect(area);
        QPen inner(palette().color(QPalette::HighlightedText), 1, style);
        inner.setCosmetic(true);
        painter->setPen(inner);
        painter->drawRect(area);
        painter->restore();
    };
    if (m_scene->online())
        drawOnline(painter, rect);
    if (m_wireStart)
        mark(*m_wireStart, Qt::DashLine);
    if (m_pin)
        mark(*m_pin, Qt::SolidLine);
}

// Needs the scene to have a runtime, which drawForeground() checks first. The painter is in scene
// coordinates. What lies outside the part being redrawn is skipped.
void DiagramView::drawOnline(QPainter *painter, const QRectF &rect)
{
    const Runtime &runtime = *m_scene->online();
    // Far out the values would be specks: the marks only.
    const bool detailed = zoom() >= DiagramScene::CoarseBelow;
    painter->save();
    for (const Wire &wire : runtime.feedback()) {
        const WireItem *item = m_scene->wireItem(wire);
        if (!item || !item->sceneBoundingRect().intersects(rect))
            continue;
        QPen pen = Style::feedbackWire();
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(item->path());
    }
    QFont small = BlockShape::font();
    small.setPixelSize(10);
    painter->setFont(small);
    const QFontMetricsF metrics(small);
    // A value beside its pin's tip, above the line, on a light ground.
    if (m_valueTexts.size() > 4096)
        m_valueTexts.clear();
    // Text layouts are kept by their string, so pins showing the same value share one, and a value
    // that does not change is not laid out again in the next frame. The store is emptied as a
    // whole, and only before drawing begins, so no layout is dropped while a frame uses it.
    const auto value = [&](const QPointF &tip, const QString &text, bool input) {
        auto found = m_valueTexts.find(text);
        if (found == m_valueTexts.end()) {
            found = m_valueTexts.emplace(text, QStaticText(text)).first;
            // Without this QStaticText guesses the format, and a text value with markup in it
            // would be shown as rich text.
            found->second.setTextFormat(Qt::PlainText);
            // Prepared with the font the painter uses: size() below is measured in it, and drawing
            // need not lay the text out again.
            found->second.prepare(QTransform(), small);
        }
        const QSizeF size = found->second.size();
        // An input's value ends left of the tip, an output's begins right of it, both clear of the
        // box. For a tip at x = 100 and a text 20 wide, the input's ground runs from 74 to 98 and
        // the output's from 102 to 126, with the text 2 further in.
        const QRectF box(input ? tip.x() - size.width() - 6 : tip.x() + 2, tip.y() - size.height() - 1,
                         size.width() + 4, size.height());
        painter->fillRect(box, Style::background());
        painter->drawStaticText(box.topLeft() + QPointF(2, 0), found->second);
    };
    painter->setPen(Style::onlineValue());
    const Diagram &diagram = *m_scene->diagram();
    // Bounding rectangles are enough to find what may need drawing, and cheaper than testing
    // shapes. The cast gives null for wires and junction dots, which have another type and are
    // passed over.
    for (QGraphicsItem *graphic : m_scene->items(rect, Qt::IntersectsItemBoundingRect)) {
        const auto *item = qgraphicsitem_cast<const ElementItem *>(graphic);
        const DiagramElement *element = item ? diagram.element(item->id()) : nullptr;
        if (!element)
            continue;
        const QRectF box = item->mapRectToScene(item->blockShape().box());
        if (element->kind == DiagramElement::Block && !runtime.isRunning(element->id)) {
            // Not running: its outputs are unknown.
            painter->setPen(Qt::NoPen);
            painter->setBrush(QBrush(Style::distant(), Qt::BDiagPattern));
            painter->drawRect(box);
        }
        if (runtime.isFaulty(element->id)) {
            QPen pen(Style::missing(), 2);
            pen.setCosmetic(true);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(box.adjusted(-3, -3, 3, 3));
        }
        // The kind is asked first, so that an expression is read for a variable name only on
        // elements that are variables.
        if (element->isVariable() && runtime.isForced(Expression::variableName(element->expression))) {
            // "F", as PLC tools mark a forced value.
            const QRectF tag(box.left() - 4, box.top() - 4, metrics.height(), metrics.height());
            painter->setPen(Qt::NoPen);
            painter->setBrush(Style::forced());
            painter->drawRect(tag);
            painter->setPen(Style::background());
            painter->drawText(tag, Qt::AlignCenter, QStringLiteral("F"));
        }
        // The marks above are drawn at any scale this function is called at; only the texts are
        // left out when zoomed out.
        if (!detailed)
            continue;
        // Set again for each element, since the marks may have left another pen on the painter.
        painter->setPen(Style::onlineValue());
        for (const QString &port : item->blockShape().inputs())
            value(item->pinTip(port, true), runtime.input({element->id, port}).text(), true);
        for (const QString &port : item->blockShape().outputs())
            value(item->pinTip(port, false), runtime.output({element->id, port}).text(), false);
    }
    painter->restore();
}

// One number is enough for the scale: setZoom() scales both directions alike without turning, and
// fitInView() is called with the aspect ratio kept.
qreal DiagramView::zoom() const
{
    return transform().m11();
}

// Besides the transform this brings the overview and the listeners of zoomChanged up to date, so
// code that scales by other means, such as fitInView(), has to call it afterwards. The signal
// carries the scale after limiting. With m_fitZoom at 0.01 the lower limit is 0.01; with 0.5 it
// stays at 0.02.
void DiagramView::setZoom(qreal zoom)
{
    // As far out as it takes to fit the whole diagram, however large.
    zoom = qBound(std::min(MinZoom, m_fitZoom), zoom, MaxZoom);
    setTransform(QTransform::fromScale(zoom, zoom));
    updateOverview();
    Q_EMIT zoomChanged(zoom);
}

void DiagramView::fitItems(const QList<QGraphicsItem *> &items)
{
    QRectF bounds;
    for (const QGraphicsItem *item : items)
        bounds |= item->sceneBoundingRect();
    if (bounds.isEmpty())
        return;
    fitInView(bounds.adjusted(-40, -40, 40, 40), Qt::KeepAspectRatio);
    // fitInView() knows nothing of the zoom limits: a single small item could be blown up beyond
    // MaxZoom. This limits the scale and switches the overview if needed; the centre is set after
    // that, as the scale may have changed.
    setZoom(zoom());
    centerOn(bounds.center());
}

bool DiagramView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = pinToolTip(mapToScene(help->pos()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        // Used up even when there is no pin under the mouse, so that Qt does not go on to look for
        // a tool tip of an item.
        return true;
    }
    return QGraphicsView::viewportEvent(event);
}

// Puts together the pin's name with its type, its side and element, and what it is wired to: for
// example "IN1 (BOOL), input of X; not wired". A pin without a name goes by its element's label,
// one without a known type by its name alone.
QString DiagramView::pinToolTip(const QPointF &scenePoint) const
{
    QString port;
    bool input = false;
    const ElementItem *item = m_scene->pinUnder(scenePoint, &port, &input);
    if (!item)
        return QString();
    const Diagram &diagram = *m_scene->diagram();
    const PortRef end{item->id(), port};
    const QString type = diagram.portType(end, input);
    const QString name = port.isEmpty() ? diagram.label(end.element)
        : type.isEmpty()                ? port
                                        : tr("%1 (%2)").arg(port, type);
    QStringList others;
    // A PortRef does not say which side it is on, so an input and an output of the same name
    // compare equal; testing the side as well keeps their wires apart.
    for (const Wire &wire : diagram.wiresOf(end.element)) {
        if (input && wire.to == end)
            others << diagram.describe(wire.from);
        else if (!input && wire.from == end)
            others << diagram.describe(wire.to);
    }
    const QString side = input ? tr("input of %1").arg(diagram.label(end.element))
                               : tr("output of %1").arg(diagram.label(end.element));
    return others.isEmpty() ? tr("%1, %2; not wired").arg(name, side)
                            : tr("%1, %2; wired to %3").arg(name, side, others.join(QStringLiteral(", ")));
}

// In the overview the items are hidden and the background draws the
// diagram; zoomed in again, they are shown.
QRectF DiagramView::farBox(ElementId id) const
{
    // Takes the shape from the item and the place from the diagram. Without either the rectangle
    // is null, which callers rely on: it intersects no band, and the overview skips it.
    const ElementItem *item = m_scene->item(id);
    const DiagramElement *element = m_scene->diagram()->element(id);
    return item && element ? item->blockShape().box().translated(element->position) : QRectF();
}

void DiagramView::updateOverview()
{
    // Does its work only when the scale crosses OverviewBelow; zooming further on the same side
    // returns at once, with the items left as they are.
    const bool overview = zoom() < OverviewBelow;
    if (overview == m_overview)
        return;
    // Changed before the items and the selection are touched, so that slots called meanwhile
    // already see the new state.
    m_overview = overview;
    m_overviewStale = true;
    // Qt deselects each item it hides with a signal of its own, whose
    // listeners walk the selection: with everything selected, zooming out
    // took minutes. The scene holds the selection at once instead, and
    // gives it back to the items once they show. The whole scene is drawn
    // again anyway: asked for first, it spares Qt marking each item's
    // area as it hides or shows, and going through those marks after.
    m_scene->update();
    if (overview)
        m_scene->holdSelection(true);
    // The order mirrors itself. Going out, the selection is held before the items are hidden, or
    // Qt would drop it; coming back, the items show before it is released, because Qt does not
    // select a hidden item.
    m_scene->setItemsVisible(!overview);
    if (!overview)
        m_scene->holdSelection(false);
    viewport()->update();
}

void DiagramView::drawBackground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawBackground(painter, rect);
    if (!m_overview) {
        drawGrid(painter, rect);
        return;
    }
    // One picture for an area around what is shown, at the scale it is
    // shown at: a scroll within it draws no block again.
    const qreal scale = painter->transform().m11();
    // The picture is kept in scene coordinates with its scale. A change of the diagram or
    // selection, another scale, or a part outside its area makes a new one. Including the
    // rectangle asked for in the new area makes sure this paint is covered.
    if (m_overviewStale || scale != m_overviewScale || !m_overviewArea.contains(rect)) {
        const QRectF shown = mapToScene(viewport()->rect()).boundingRect().united(rect);
        QRectF area = shown.adjusted(-shown.width(), -shown.height(), shown.width(), shown.height());
        // The area reaches one view further on each side, so it is three views wide and high: a
        // view of 1000 by 800 pixels takes a picture of 3000 by 2400. A view 3000 wide would need
        // 9000, above the limit, and gets a picture of just what is shown, made again on
        // scrolling.
        if (area.width() * scale > 8192 || area.height() * scale > 8192)
            area = shown;
        // At least one pixel each way: an image without a size is null, and a painter cannot draw
        // on it.
        m_overviewImage = QImage((area.size() * scale).toSize().expandedTo(QSize(1, 1)),
                                 QImage::Format_ARGB32_Premultiplied);
        m_overviewImage.fill(Qt::transparent);
        QPainter overview(&m_overviewImage);
        overview.scale(scale, scale);
        overview.translate(-area.topLeft());
        const Diagram *diagram = m_scene->diagram();
        // What is selected there is drawn as selected.
        const std::set<ElementId> held = m_scene->selectedIds();
        const std::vector<Wire> heldWires = m_scene->selectedWires();
        const std::set<Wire> heldWire(heldWires.begin(), heldWires.end());
        // Each colour's lines in one call, the selected over the others.
        QVector<QLineF> lines[2];
        // Wires are straight lines from pin to pin, without their bend points. The second list
        // holds the selected ones and is drawn last.
        for (const Wire &wire : diagram->wires()) {
            const ElementItem *from = m_scene->item(wire.from.element);
            const ElementItem *to = m_scene->item(wire.to.element);
            if (from && to)
                lines[heldWire.count(wire) ? 1 : 0].append(
                    QLineF(from->pinTip(wire.from.port, false), to->pinTip(wire.to.port, true)));
        }
        for (const int selected : {0, 1}) {
            overview.setPen(selected ? Style::selection() : Style::ink());
            overview.drawLines(lines[selected]);
        }
        // Boxes come after the lines and cover those that pass beneath them.
        for (const auto &entry : diagram->elements()) {
            const QRectF box = farBox(entry.first);
            if (!box.isNull())
                overview.fillRect(box, held.count(entry.first) ? Style::selection() : Style::distant());
        }
        m_overviewArea = area;
        m_overviewScale = scale;
        m_overviewStale = false;
    }
    // Only the part asked for: the picture is larger than the view.
    const QRectF part = rect.intersected(m_overviewArea);
    // The source is in pixels of the picture, the target in scene units. With the area starting at
    // x = -500 and a scale of 0.1, scene x = 0 is read from pixel column 50.
    painter->drawImage(
        part, m_overviewImage,
        QRectF((part.topLeft() - m_overviewArea.topLeft()) * m_overviewScale, part.size() * m_overviewScale));
}

void DiagramView::setShowGrid(bool show)
{
    m_showGrid = show;
    viewport()->update();
}

void DiagramView::drawGrid(QPainter *painter, const QRectF &rect) const
{
    if (!m_showGrid)
        return;
    // A line every step while the steps are a few pixels apart, every
    // fifth one farther out, and every fifth one darker.
    const qreal step = DiagramScene::GridStep;
    // Pixels between two grid steps. With a step of 10, each line is drawn from a scale of 0.6 up,
    // each fifth from 0.12 up, and none below that. At 0.3 the steps are 3 pixels apart, so the
    // lines drawn are 50 units or 15 pixels apart.
    const qreal pixels = step * zoom();
    if (pixels * 5 < 6)
        return;
    const int every = pixels < 6 ? 5 : 1;
    const qreal drawn = step * every;
    // Each line a row or a column of whole pixels, filled where the
    // painter draws: as lines through the rasterizer the grid cost as much
    // as everything else in a frame.
    const QTransform toDevice = painter->worldTransform();
    // One-pixel rectangles along rows and columns can stand for grid lines only while the axes are
    // neither turned nor mirrored.
    if (toDevice.isRotating() || toDevice.m11() <= 0 || toDevice.m22() <= 0) {
        return;
    }
    const QRect area = toDevice.mapRect(rect).toAlignedRect();
    painter->save();
    // From here on the painter is in device pixels; the transform and the area were read before,
    // as resetting loses them.
    painter->resetTransform();
    const QColor light = Style::gridLine(false);
    const QColor dark = Style::gridLine(true);
    const qint64 firstColumn = qint64(std::floor(rect.left() / drawn));
    const qint64 firstRow = qint64(std::floor(rect.top() / drawn));
    // The test works for negative lines as well, since a multiple of five leaves no remainder on
    // either side of zero. When only each fifth line is drawn, all of them count as dark and the
    // first pass draws none.
    for (int pass = 0; pass < 2; ++pass) {
        // The light lines first, so that the dark ones cross over them.
        for (qint64 n = firstColumn; n * drawn <= rect.right(); ++n) {
            if (((n * every) % 5 == 0) != (pass == 1))
                continue;
            const int x = qRound(toDevice.map(QPointF(n * drawn, 0)).x());
            painter->fillRect(QRect(x, area.top(), 1, area.height()), pass ? dark : light);
        }
        for (qint64 n = firstRow; n * drawn <= rect.bottom(); ++n) {
            if (((n * every) % 5 == 0) != (pass == 1))
                continue;
            const int y = qRound(toDevice.map(QPointF(0, n * drawn)).y());
            painter->fillRect(QRect(area.left(), y, area.width(), 1), pass ? dark : light);
        }
    }
    painter->restore();
}

void DiagramView::zoomIn()
{
    setZoom(zoom() * ZoomFactor);
}

void DiagramView::zoomOut()
{
    setZoom(zoom() / ZoomFactor);
}

void DiagramView::fitAll()
{
    const QRectF bounds = scene()->itemsBoundingRect();
    if (bounds.isEmpty()) {
        setZoom(1);
        centerOn(0, 0);
        return;
    }
    // Room to scroll around the diagram. Without it a diagram beyond the starting area could not
    // be brought to the middle of the view.
    setSceneRect(sceneRect().united(bounds.adjusted(-200, -200, 200, 200)));
    // Worked out before setZoom() is called, which uses it as its lower limit. A diagram 100,000
    // units wide in a view of 1000 pixels, where the width decides, gives 0.9 * 1000 / 100,040,
    // about 0.009: less than MinZoom, and allowed from then on.
    const QRectF fitted = bounds.adjusted(-20, -20, 20, 20);
    // A little below the exact fit: fitInView keeps a margin of its own.
    m_fitZoom = 0.9 * std::min(viewport()->width() / fitted.width(), viewport()->height() / fitted.height());
    fitInView(fitted, Qt::KeepAspectRatio);
    setZoom(zoom());
    // Scroll bars that come or go with the new scale move the centre.
    centerOn(fitted.center());
}

void DiagramView::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms, as in most diagram editors; with Shift it scrolls.
    if (event->modifiers() & Qt::ShiftModifier) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // A wheel turned sideways only has no vertical part, and does not zoom.
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // What is under the wheel stays there. Qt's own anchor under the
    // mouse is where the last move it was sent ended, and without mouse
    // tracking it is sent none but drags.
    const QPoint at = event->position().toPoint();
    const QPointF under = mapToScene(at);
    // A full notch is 120 units and one step; fine wheels send less and get the matching part of
    // it: 60 gives a factor of about 1.118, and two of those make 1.25. Turning back, -120 gives
    // 0.8.
    setZoom(zoom() * std::pow(ZoomFactor, delta / 120.0));
    // setZoom() scales about the middle, which moves the point under the wheel. If it is now 25
    // pixels to the right of the cursor, scrolling right by 25 brings it back, as far as the
    // scroll bars reach.
    const QPoint off = mapFromScene(under) - at;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + off.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + off.y());
    event->accept();
}

// keyboardKey() comes first, or Alt with an arrow would move the selection instead of the
// keyboard's place. Arrows left over ask for a move by moveRequested and do not touch the scene
// themselves.
void DiagramView::keyPressEvent(QKeyEvent *event)
{
    if (keyboardKey(event)) {
        event->accept();
        return;
    }
    const qreal step = (event->modifiers() & Qt::ShiftModifier) ? LargeStep : Step;
    QPointF offset;
    switch (event->key()) {
    case Qt::Key_F2:
        if (const std::set<ElementId> ids = m_scene->selectedIds(); ids.size() == 1) {
            Q_EMIT editRequested(*ids.begin());
            event->accept();
            return;
        }
        QGraphicsView::keyPressEvent(event);
        return;
    case Qt::Key_Left:
        offset = {-step, 0};
        break;
    case Qt::Key_Right:
        offset = {step, 0};
        break;
    case Qt::Key_Up:
        offset = {0, -step};
        break;
    case Qt::Key_Down:
        offset = {0, step};
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    const std::set<ElementId> ids = m_scene->selectedIds();
    if (ids.empty()) {
        QGraphicsView::keyPressEvent(event); // scrolls
        return;
    }
    Q_EMIT moveRequested(ids, offset);
    event->accept();
}

void DiagramView::mousePressEvent(QMouseEvent *event)
{
    // Kept from the scene, so panning neither selects nor drags anything.
    if (event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panFrom = event->pos();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

// How far to scroll for a mouse at this point, each direction by itself: in a viewport 800 wide, x
// = 10 gives -12, 400 gives 0 and 790 gives 12. A point outside the viewport counts as at the
// edge, so dragging on beyond it keeps scrolling. Step here hides the one keyPressEvent() moves
// by.
QPoint DiagramView::edgeStep(const QPoint &at) const
{
    constexpr int Margin = 24;
    constexpr int Step = 12;
    const QRect area = viewport()->rect();
    return QPoint(at.x() < Margin                      ? -Step
                      : at.x() > area.width() - Margin ? Step
                                                       : 0,
                  at.y() < Margin                       ? -Step
                      : at.y() > area.height() - Margin ? Step
                                                        : 0);
}

// Keeps a drag going while the mouse rests at the edge and sends no moves of its own. Each tick
// scrolls and then plays a move at the same spot, so the scene drags on to the new place.
void DiagramView::autoscroll()
{
    const QPoint step = edgeStep(m_dragAt);
    if (step.isNull() || !m_dragging) {
        m_autoscroll->stop();
        return;
    }
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + step.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + step.y());
    // The same point of the viewport is now further on in the scene.
    QMouseEvent move(QEvent::MouseMove, m_dragAt, viewport()->mapToGlobal(m_dragAt), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Sent to the viewport, as a real move is, so it arrives in mouseMoveEvent(). The left button
    // it carries as held keeps m_dragging true, and with it the timer running. The call returns
    // after the event is handled, so the event can live on the stack.
    QCoreApplication::sendEvent(viewport(), &move);
}

void DiagramView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        // Measured from the last move, not from the press, and taken away from the scroll bars so
        // that the canvas follows the hand.
        const QPoint delta = event->pos() - m_panFrom;
        m_panFrom = event->pos();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
    m_dragging = event->buttons() & Qt::LeftButton;
    m_dragAt = event->pos();
    if (m_dragging && !edgeStep(event->pos()).isNull()) {
        // Starting a running timer would begin its interval anew, and a mouse moving quickly along
        // the edge would keep putting off the tick.
        if (!m_autoscroll->isActive())
            m_autoscroll->start();
    } else {
        m_autoscroll->stop();
    }
}

void DiagramView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    m_autoscroll->stop();
    if (m_panning && event->button() == Qt::MiddleButton) {
        m_panning = false;
        unsetCursor();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void DiagramView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Topmost first, so the first element or wire met decides: a box over a wire is edited and the
    // wire left alone. Other items, such as junction dots, are passed over.
    for (QGraphicsItem *under : items(event->pos())) {
        if (const auto *element = dynamic_cast<ElementItem *>(under)) {
            Q_EMIT editRequested(element->id());
            event->accept();
            return;
        }
        // On a wire: a corner there goes, else one is made there to drag.
        if (const auto *wire = dynamic_cast<WireItem *>(under)) {
            // Despite its name this is the scene, whose functions turn the click into a new route
            // for the wire.
            auto *diagram = static_cast<DiagramScene *>(scene());
            const QPointF at = mapToScene(event->pos());
            if (diagram->hasBendAt(wire->wire(), at))
                diagram->removeBend(wire->wire(), at);
            else
                diagram->addBend(wire->wire(), at);
            event->accept();
            return;
        }
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

namespace {
bool fromPalette(const QMimeData *data)
{
    return data->hasFormat(DiagramView::blockTypeMimeType()) || data->hasFormat(DiagramView::elementMimeType());
}
} // namespace

void DiagramView::dragEnterEvent(QDragEnterEvent *event)
{
    if (fromPalette(event->mimeData()))
        event->acceptProposedAction();
    else
        QGraphicsView::dragEnterEvent(event);
}

void DiagramView::dragMoveEvent(QDragMoveEvent *event)
{
    // Accepted on each move, not only on entering: the base class would ask the scene, which
    // refuses the drag where no item takes drops, such as on empty canvas.
    if (fromPalette(event->mimeData()))
        event->acceptProposedAction();
    else
        QGraphicsView::dragMoveEvent(event);
}

void DiagramView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!fromPalette(data)) {
        QGraphicsView::dropEvent(event);
        return;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QPointF at = mapToScene(event->position().toPoint());
#else
    const QPointF at = mapToScene(event->pos());
#endif
    // The two formats are tried in order, so data that has both places a block. Its type is sent
    // as UTF-8 text, and the point is in scene coordinates, not yet on the grid.
    if (data->hasFormat(blockTypeMimeType())) {
        Q_EMIT placeRequested(QString::fromUtf8(data->data(blockTypeMimeType())), at);
    } else {
        bool ok = false;
        const int what = data->data(elementMimeType()).toInt(&ok);
        // The number comes from outside as text and is made into an enum value only once it is
        // known to lie from 0 to Comment. Anything else is dropped without a request and without
        // accepting the drop.
        if (!ok || what < 0 || what > int(EditingController::NewElement::Comment))
            return;
        Q_EMIT placeElementRequested(EditingController::NewElement(what), at);
    }
    event->acceptProposedAction();
}

void DiagramView::focusInEvent(QFocusEvent *event)
{
    QGraphicsView::focusInEvent(event);
    // From the item the keyboard is on (the block just placed, say), which
    // was selected before the canvas had the focus.
    announceFocus();
}
