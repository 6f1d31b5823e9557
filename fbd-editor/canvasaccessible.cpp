// SPDX-License-Identifier: BSD-3-Clause
#include "canvasaccessible.h"

#include "diagramscene.h"
#include "diagramview.h"

#include <runtime/runtime.h>

#include <QCoreApplication>
#include <QWindow>

#include <algorithm>

namespace {

// Presents the diagram canvas to assistive technology as a tree: the canvas holds elements and
// wires, an element holds its pins. CanvasAccessible::itemInterface makes an item's interface when
// it is first asked for and registers it under the text of its key; the interface then looks its
// item up in the diagram at each question. Signals of the diagram mark the canvas's list of
// children stale and, while someone listens, go out as accessibility events. install() has to run
// first, so that Qt knows the factory.
CanvasItemKey elementKey(ElementId id)
{
    return {'e', id, QString(), Wire()};
}

// The direction is part of the key, so an input and an output of the same name on one element stay
// apart.
CanvasItemKey pinKey(ElementId id, const QString &port, bool input)
{
    return {input ? 'i' : 'o', id, port, Wire()};
}

// The id is that of the element the wire runs into: rect() starts from an element's item for wires
// too. The key's text is made from the wire alone.
CanvasItemKey wireKey(const Wire &wire)
{
    return {'w', wire.to.element, QString(), wire};
}

// One element ('e'), input pin ('i'), output pin ('o') or wire ('w'). It copies the parts of its
// key and keeps no pointer into the diagram, so it may outlast its item and then answers isValid()
// with false.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
    Q_DECLARE_TR_FUNCTIONS(CanvasAccessible)

public:
    ItemAccessible(const CanvasAccessible *canvas, const CanvasItemKey &key)
        : m_canvas(canvas)
        , m_key(key.text())
        , m_kind(key.kind)
        , m_id(key.id)
        , m_port(key.port)
        , m_wire(key.wire)
    {
    }

    // Said gone while it is still being told so.
    void setDeparting() { m_departing = true; }

    bool isValid() const override
    {
        // Answered before the diagram is asked, so the destroyed event carries an interface that
        // counts as valid whether or not the diagram still has the item.
        if (m_departing)
            return true;
        const Diagram *diagram = this->diagram();
        if (!diagram)
            return false;
        switch (m_kind) {
        case 'e':
            return diagram->element(m_id);
        case 'i':
            return diagram->hasPort({m_id, m_port}, true);
        case 'o':
            return diagram->hasPort({m_id, m_port}, false);
        default:
            return diagram->hasWire(m_wire);
        }
    }

    // No QObject stands behind an item, so its events are built from the interface itself.
    QObject *object() const override { return nullptr; }
    const QString &key() const { return m_key; }
    QWindow *window() const override { return m_canvas->window(); }
    QAccessibleInterface *parent() const override
    {
        // A pin's parent is its element, whose interface is made here if nobody has asked for it
        // yet.
        if (m_kind == 'i' || m_kind == 'o')
            return m_canvas->itemInterface(elementKey(m_id));
        return const_cast<CanvasAccessible *>(m_canvas);
    }

    // Inputs first, then outputs, each in the element's own order; child() and indexOfChild() both
    // take their index from this list. It is built afresh at each call, so a change of ports
    // leaves nothing stale. Pins, wires and elements no longer in the diagram get an empty list.
    std::vector<CanvasItemKey> pins() const
    {
        std::vector<CanvasItemKey> keys;
        const DiagramElement *element = diagram() ? diagram()->element(m_id) : nullptr;
        if (m_kind != 'e' || !element)
            return keys;
        for (const QString &port : element->inputs())
            keys.push_back(pinKey(m_id, port, true));
        for (const QString &port : element->outputs())
            keys.push_back(pinKey(m_id, port, false));
        return keys;
    }

    int childCount() const override { return int(pins().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const std::vector<CanvasItemKey> keys = pins();
        return index >= 0 && index < int(keys.size()) ? m_canvas->itemInterface(keys[std::size_t(index)])
                                                      : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // A null or foreign interface casts to null, which keeps the loop from running and gives
        // -1.
        const auto *item = dynamic_cast<const ItemAccessible *>(child);
        const std::vector<CanvasItemKey> keys = pins();
        for (std::size_t i = 0; item && i < keys.size(); ++i) {
            if (keys[i].text() == item->m_key)
                return int(i);
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as rect() is. Pins and wires have no children and so
        // answer null.
        for (int i = 0; i < childCount(); ++i) {
            if (child(i)->rect().contains(x, y))
                return child(i);
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        const DiagramView *view = m_canvas->view();
        // A description exists just for the pin where a wire has been started; any other item
        // falls through to the next test and gets an empty text.
        if (t == QAccessible::Description && view && (m_kind == 'i' || m_kind == 'o')
            && view->wireStart() == DiagramView::PinFocus{{m_id, m_port}, m_kind == 'i'})
            return tr("a wire starts here; press Enter on another pin to finish it, Escape to give it up");
        // A departing item passes isValid() although the diagram may have dropped it, so it is
        // tested separately: the block case below dereferences the element.
        if (t != QAccessible::Name || m_departing || !isValid())
            return QString();
        const Diagram &d = *diagram();
        const DiagramElement *element = d.element(m_id);
        switch (m_kind) {
        case 'e':
            if (element->kind != DiagramElement::Block)
                return d.label(m_id);
            if (element->inputs().size() == 1)
                return tr("%1, block %2, 1 input").arg(element->title()).arg(m_id);
            return tr("%1, block %2, %3 inputs").arg(element->title()).arg(m_id).arg(element->inputs().size());
        case 'i': {
            const Wire *wire = d.wireInto({m_id, m_port});
            // A variable's one pin is the variable's.
            QString pin = m_port.isEmpty() ? tr("input of %1").arg(d.label(m_id))
                                           : tr("%1, input of block %2").arg(m_port).arg(m_id);
            // While the diagram runs, the value as it is when asked: a
            // screen reader hears it on request, not every cycle.
            if (const Runtime *runtime = view ? view->diagramScene()->online() : nullptr)
                pin = tr("%1, %2").arg(pin, runtime->input({m_id, m_port}).text());
            return wire ? tr("%1, wired to %2").arg(pin, d.describe(wire->from)) : tr("%1, not wired").arg(pin);
        }
        case 'o': {
            // Several wires may leave one output, so all their targets are collected for the name.
            QStringList targets;
            for (const Wire &wire : d.wiresOf(m_id)) {
                if (wire.from == PortRef{m_id, m_port})
                    targets << d.describe(wire.to);
            }
            QString pin = m_port.isEmpty() ? tr("output of %1").arg(d.label(m_id))
                                           : tr("%1, output of block %2").arg(m_port).arg(m_id);
            if (const Runtime *runtime = view ? view->diagramScene()->online() : nullptr)
                pin = tr("%1, %2").arg(pin, runtime->output({m_id, m_port}).text());
            return targets.isEmpty() ? tr("%1, not wired").arg(pin)
                                     : tr("%1, wired to %2").arg(pin, targets.join(QStringLiteral(", ")));
        }
        default:
            return d.describe(m_wire);
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        const DiagramView *view = m_canvas->view();
        // For a wire this is the item of the element it runs into; without it the area is empty.
        const ElementItem *item = view ? view->diagramScene()->item(m_id) : nullptr;
        if (!item)
            return QRect();
        QRectF area;
        if (m_kind == 'e') {
            area = item->sceneBoundingRect();
        } else if (m_kind == 'w') {
            const WireItem *wire = view->diagramScene()->wireItem(m_wire);
            area = wire ? wire->sceneBoundingRect() : QRectF();
        } else {
            area = item->pinArea(m_port, m_kind == 'i');
        }
        // The view's scroll and scale turn the scene rectangle into a polygon, so its bounding box
        // is taken and then moved to the screen: a corner at (10, 20) in a viewport at (300, 200)
        // comes out at (310, 220).
        const QRect local = view->mapFromScene(area).boundingRect();
        return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        switch (m_kind) {
        case 'e':
            return QAccessible::Graphic;
        case 'w':
            return QAccessible::Link; // between two pins, its relations
        default:
            return QAccessible::Button;
        }
    }

    QVector<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override
    {
        QVector<QPair<QAccessibleInterface *, QAccessible::Relation>> found;
        const Diagram *d = diagram();
        if (!d || m_departing || !isValid())
            return found;
        // The match is a set of bits, tested before itemInterface() so that an unwanted relation
        // creates no interface.
        const auto add = [&](const CanvasItemKey &key, QAccessible::Relation relation) {
            if (match & relation)
                found.append({m_canvas->itemInterface(key), relation});
        };
        // A wire is controlled by its output and controls its input.
        if (m_kind == 'w') {
            add(pinKey(m_wire.from.element, m_wire.from.port, false), QAccessible::Controller);
            add(pinKey(m_wire.to.element, m_wire.to.port, true), QAccessible::Controlled);
        } else if (m_kind == 'i' || m_kind == 'o') {
            // The same links seen from the pins, so a client can walk from output to wire to input
            // and back. An output may yield several wires.
            for (const Wire &wire : d->wiresOf(m_id)) {
                if (m_kind == 'i' && wire.to == PortRef{m_id, m_port})
                    add(wireKey(wire), QAccessible::Controller);
                if (m_kind == 'o' && wire.from == PortRef{m_id, m_port})
                    add(wireKey(wire), QAccessible::Controlled);
            }
        }
        return found;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Pins alone offer the action: doAction() would take an element or a wire for an output,
        // since its kind is not 'i'. The cast matters because the caller reads the void pointer as
        // the action interface, which is the second base and has its own address.
        if (type == QAccessible::ActionInterface && (m_kind == 'i' || m_kind == 'o'))
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // A pin's one action: what Enter does on it.
    static QString connectAction() { return QStringLiteral("connect"); }
    QStringList actionNames() const override { return {connectAction()}; }
    QString localizedActionName(const QString &name) const override
    {
        return name == connectAction() ? tr("connect") : QString();
    }
    QString localizedActionDescription(const QString &name) const override
    {
        return name == connectAction() ? tr("start a wire at this pin, or finish the one started") : QString();
    }
    void doAction(const QString &name) override
    {
        DiagramView *view = m_canvas->view();
        // The pin may have gone since the client last looked, so it is checked again before the
        // view is asked to act on it.
        if (name == connectAction() && view && isValid())
            view->activatePin({{m_id, m_port}, m_kind == 'i'});
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        return name == connectAction() ? QStringList{QStringLiteral("Return")} : QStringList();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const DiagramView *view = m_canvas->view();
        if (!view || m_departing)
            return state;
        state.focusable = true;
        if (view->hasFocus()) {
            // Compared by key; focusChild() may be null, and then no item is focused.
            const auto *focus = dynamic_cast<const ItemAccessible *>(m_canvas->focusChild());
            state.focused = focus && focus->m_key == m_key;
        }
        if (m_kind == 'e' || m_kind == 'w') {
            state.selectable = true;
            // The cast gives both branches one type, as element items and wire items are different
            // classes.
            const QGraphicsItem *item = m_kind == 'e'
                ? static_cast<const QGraphicsItem *>(view->diagramScene()->item(m_id))
                : view->diagramScene()->wireItem(m_wire);
            state.selected = item && item->isSelected();
        }
        return state;
    }

private:
    // Null when the canvas has no view. isValid(), pins() and relations() test for that, and
    // text() relies on isValid() having done so.
    const Diagram *diagram() const
    {
        const DiagramView *view = m_canvas->view();
        return view ? view->diagramScene()->diagram() : nullptr;
    }

    // Not owned. The canvas deletes its items in its destructor, so this pointer holds for as long
    // as the item lives.
    const CanvasAccessible *m_canvas;
    QString m_key;
    char m_kind = 'e';
    ElementId m_id = 0;
    QString m_port;
    Wire m_wire;
    bool m_departing = false;
};

// Qt offers an object under its own class name and then under those of its base classes, so a
// subclass of DiagramView is served too. Null leaves the object to other factories.
QAccessibleInterface *canvasFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("DiagramView") && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<DiagramView *>(object));
    return nullptr;
}

} // namespace

QString CanvasItemKey::text() const
{
    // Each name with its length before it: any text in a name stays whole.
    const auto part = [](const QString &name) { return QString::number(name.size()) + QLatin1Char(':') + name; };
    // Input I1 of element 7 becomes "i 7 2:I1", the element itself "e 7 0:", and a wire into that
    // pin from O1 of element 3 "w 3 2:O1 7 2:I1".
    if (kind == 'w')
        return QStringLiteral("w %1 %2 %3 %4")
            .arg(wire.from.element)
            .arg(part(wire.from.port))
            .arg(wire.to.element)
            .arg(part(wire.to.port));
    return QStringLiteral("%1 %2 %3").arg(QLatin1Char(kind)).arg(id).arg(part(port));
}

// This class is no QObject, so the connections hang on m_listener: they end when it is destroyed
// with the interface, and no lambda runs on a dead canvas.
CanvasAccessible::CanvasAccessible(DiagramView *view)
    : QAccessibleWidget(view, QAccessible::Canvas)
    , m_listener(std::make_unique<QObject>())
{
    Diagram *diagram = view->diagramScene()->diagram();
    const auto stale = [this] { m_keysStale = true; };
    QObject *listener = m_listener.get();
    // The stale marks are connected before the telling slots, and Qt calls slots in the order of
    // connection. A client that asks for the children while it handles an event therefore gets the
    // new list.
    QObject::connect(diagram, &Diagram::elementInserted, listener, stale);
    QObject::connect(diagram, &Diagram::elementRemoved, listener, stale);
    QObject::connect(diagram, &Diagram::wireAdded, listener, stale);
    QObject::connect(diagram, &Diagram::wireRemoved, listener, stale);
    QObject::connect(diagram, &Diagram::elementInserted, listener,
                     [this](ElementId id) { tellChange(elementKey(id), QAccessible::ObjectCreated); });
    QObject::connect(diagram, &Diagram::elementRemoved, listener,
                     [this](ElementId id) { tellChange(elementKey(id), QAccessible::ObjectDestroyed); });
    QObject::connect(diagram, &Diagram::wireAdded, listener,
                     [this](const Wire &wire) { tellChange(wireKey(wire), QAccessible::ObjectCreated); });
    QObject::connect(diagram, &Diagram::wireRemoved, listener,
                     [this](const Wire &wire) { tellChange(wireKey(wire), QAccessible::ObjectDestroyed); });
    // New pins: the block's name says how many, its children are others.
    QObject::connect(diagram, &Diagram::portsChanged, listener, [this](ElementId id) {
        // Tested first, so no interface is made while nobody listens. The list of children needs
        // no stale mark here: pins are children of the block, not of the canvas.
        if (!isHeard())
            return;
        QAccessibleInterface *block = itemInterface(elementKey(id));
        QAccessibleEvent name(block, QAccessible::NameChanged);
        tell(&name);
        QAccessibleEvent pins(block, QAccessible::ObjectReorder);
        tell(&pins);
    });
}

// Tells up to 50 changes one by one within a turn of the event loop and sums up the rest: 200
// elements inserted at once give 50 created events and, when the queued call runs, one reorder of
// the canvas.
void CanvasAccessible::tellChange(const CanvasItemKey &key, QAccessible::Event type)
{
    if (!isHeard())
        return;
    constexpr int MostOneByOne = 50;
    // The first change of a turn alone queues the closing call, which also resets the count. It is
    // addressed to m_listener, so Qt drops it if the interface is destroyed before it runs.
    if (m_changesThisTurn++ == 0) {
        QMetaObject::invokeMethod(
            m_listener.get(),
            [this] {
                if (m_changesThisTurn > MostOneByOne) {
                    QAccessibleEvent reorder(view(), QAccessible::ObjectReorder);
                    tell(&reorder);
                }
                m_changesThisTurn = 0;
            },
            Qt::QueuedConnection);
    }
    // A removed item past the limit keeps its interface in m_items, where it reports itself
    // invalid; should the same key come back, it serves again.
    if (m_changesThisTurn > MostOneByOne)
        return;
    if (type == QAccessible::ObjectCreated) {
        QAccessibleEvent created(itemInterface(key), type);
        tell(&created);
        return;
    }
    // Only an item someone has asked about is told gone; its interface
    // goes with it.
    const auto it = m_items.find(key.text());
    if (it == m_items.end())
        return;
    auto *item = static_cast<ItemAccessible *>(QAccessible::accessibleInterface(it->second));
    // This has to come before the event is told, as a client may question the item while it
    // handles the event.
    item->setDeparting();
    QAccessibleEvent destroyed(item, type);
    tell(&destroyed);
    // The id is copied because erase() ends the iterator. The entry goes before the interface
    // does, so itemInterface() cannot find an id that is already deleted.
    const QAccessible::Id gone = it->second;
    m_items.erase(it);
    QAccessible::deleteAccessibleInterface(gone);
}

QAccessibleInterface *CanvasAccessible::focusChild() const
{
    const DiagramView *canvas = view();
    // A focused pin takes precedence over the selection. Failing that, a single selected element
    // or wire counts as focused; with none or several selected the answer is null.
    if (const std::optional<DiagramView::PinFocus> pin = canvas->focusedPin())
        return itemInterface(pinKey(pin->pin.element, pin->pin.port, pin->input));
    const DiagramScene *scene = canvas->diagramScene();
    const std::size_t ids = scene->selectedIdCount();
    const std::size_t wires = scene->selectedWireCount();
    if (ids == 1 && wires == 0)
        return itemInterface(elementKey(*scene->selectedIds().begin()));
    if (ids == 0 && wires == 1)
        return itemInterface(wireKey(scene->selectedWires().front()));
    return nullptr;
}
CanvasAccessible::~CanvasAccessible()
{
    // Registered interfaces stay with Qt until they are deleted by id, and each points back to
    // this canvas, so all that remain must go with it.
    for (const auto &entry : m_items)
        QAccessible::deleteAccessibleInterface(entry.second);
}

namespace {

// Remembers the last state Qt reported, as a second source for isHeard() beside
// QAccessible::isActive().
class Activation : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override { switchedOn = active; }
    bool switchedOn = false;
};

Activation &activation()
{
    // Made at first use and kept until the program ends, so the pointer handed to Qt in install()
    // stays good.
    static Activation observer;
    return observer;
}

// Empty until setHearer() fills it, and an empty function counts as false in isHeard().
std::function<void(QAccessibleEvent *)> &hearer()
{
    static std::function<void(QAccessibleEvent *)> heard;
    return heard;
}

} // namespace

void CanvasAccessible::install()
{
    // The initializer of a static runs once, so further calls install nothing twice. The first
    // call must come before Qt makes an interface for a DiagramView, because Qt keeps the one it
    // has made.
    static const bool installed = [] {
        QAccessible::installFactory(canvasFactory);
        QAccessible::installActivationObserver(&activation());
        return true;
    }();
    Q_UNUSED(installed);
}

// Any one of the three is enough. Callers ask this before they build an event, which spares the
// interfaces and key texts while nobody listens.
bool CanvasAccessible::isHeard()
{
    return QAccessible::isActive() || activation().switchedOn || hearer();
}

// The hearer gets the event first, then Qt. Events here live on the caller's stack, so a hearer
// must not keep the pointer.
void CanvasAccessible::tell(QAccessibleEvent *event)
{
    if (hearer())
        hearer()(event);
    QAccessible::updateAccessibility(event);
}

void CanvasAccessible::setHearer(std::function<void(QAccessibleEvent *)> heard)
{
    // Passing an empty function takes the hearer away again.
    hearer() = std::move(heard);
}

DiagramView *CanvasAccessible::view() const
{
    // The cast holds because the constructor accepts nothing but a DiagramView.
    return static_cast<DiagramView *>(widget());
}

// The one place where items are made, so a key has a single interface however often it is asked
// for. The key is not checked against the diagram; that is left to the item's isValid().
QAccessibleInterface *CanvasAccessible::itemInterface(const CanvasItemKey &key) const
{
    const QString text = key.text();
    const auto it = m_items.find(text);
    if (it != m_items.end())
        return QAccessible::accessibleInterface(it->second);
    auto *item = new ItemAccessible(this, key);
    // Qt takes charge of the interface and returns an id; the map stores that id, by which the
    // item is found and later deleted.
    m_items[text] = QAccessible::registerAccessibleInterface(item);
    return item;
}

// Rebuilds the list and its index when a signal has marked them stale, and otherwise returns them
// as they are. Elements come first, then wires: with 3 elements and 2 wires, the wires are
// children 3 and 4.
const std::vector<CanvasItemKey> &CanvasAccessible::childKeys() const
{
    if (!m_keysStale)
        return m_keys;
    m_keys.clear();
    m_indexes.clear();
    const Diagram *diagram = view()->diagramScene()->diagram();
    for (const auto &entry : diagram->elements())
        m_keys.push_back(elementKey(entry.first));
    // The wires in a lasting order: the diagram's own changes as wires go.
    std::vector<Wire> wires = diagram->wires();
    std::sort(wires.begin(), wires.end());
    for (const Wire &wire : wires)
        m_keys.push_back(wireKey(wire));
    // The reverse of m_keys, from text to position, which lets indexOfChild() answer without a
    // search.
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        m_indexes.insert(m_keys[i].text(), int(i));
    m_keysStale = false;
    return m_keys;
}

int CanvasAccessible::childCount() const
{
    const Diagram *diagram = view()->diagramScene()->diagram();
    // Counted from the diagram without building the keys; the sum must match what childKeys()
    // lists, or indexes and count would disagree.
    return int(diagram->elements().size() + diagram->wires().size());
}

QAccessibleInterface *CanvasAccessible::child(int index) const
{
    const std::vector<CanvasItemKey> &keys = childKeys();
    return index >= 0 && index < int(keys.size()) ? itemInterface(keys[std::size_t(index)]) : nullptr;
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *item = dynamic_cast<const ItemAccessible *>(child);
    if (!item)
        return -1;
    // Called for its effect: it brings m_indexes up to date before the lookup. A pin is not in
    // that index and gives -1.
    childKeys();
    return m_indexes.value(item->key(), -1);
}

QAccessibleInterface *CanvasAccessible::childAt(int x, int y) const
{
    // Through the scene's own index: the topmost element or wire there.
    const DiagramView *canvas = view();
    const QPoint local = canvas->viewport()->mapFromGlobal(QPoint(x, y));
    // Qt lists the items from the top down, and graphics that are neither element nor wire are
    // passed over.
    for (QGraphicsItem *under : canvas->items(local)) {
        if (const auto *element = dynamic_cast<const ElementItem *>(under))
            return itemInterface(elementKey(element->id()));
        if (const auto *wire = dynamic_cast<const WireItem *>(under))
            return itemInterface(wireKey(wire->wire()));
    }
    return nullptr;
}

QString CanvasAccessible::text(QAccessible::Text t) const
{
    // The canvas has a fixed name; other texts, such as the description, come from the widget.
    if (t == QAccessible::Name)
        return QCoreApplication::translate("CanvasAccessible", "Diagram");
    return QAccessibleWidget::text(t);
}
