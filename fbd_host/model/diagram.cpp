// SPDX-License-Identifier: BSD-3-Clause
#include "diagram.h"

#include <blockintrospection.h>

#include <librarycall.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalBlocker>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {
QStringList portNames(const QVector<CPort> &ports)
{
    QStringList names;
    names.reserve(ports.size());
    for (const CPort &port : ports)
        names << port.name();
    return names;
}

// The names last seen where they are still the ports' own, in their order:
// an element drawn, brought back or asked again does not make its list anew.
QStringList portNames(const QVector<CPort> &ports, const QStringList &seen)
{
    // The sizes must agree before the loop below may index `seen` by the ports' count.
    if (seen.size() != ports.size())
        return portNames(ports);
    for (int i = 0; i < ports.size(); ++i) {
        // As a rule the very string the port holds, whose copy was seen.
        const QString &name = ports.at(i).name();
        // Equal data pointers settle the usual case without reading a character; the text is
        // compared only when the pointers differ.
        if (seen.at(i).constData() != name.constData() && seen.at(i) != name)
            return portNames(ports);
    }
    // Handing back the very list passed in keeps its data shared, and portsOf() tests for that to
    // skip its own pooling.
    return seen;
}

// Serials start at 1, so a listenedBy of 0 matches no diagram. The counter is atomic, so diagrams
// made on different threads still get different numbers.
quint32 nextSerial()
{
    static std::atomic<quint32> last{0};
    return ++last;
}
} // namespace

// An element without marks answers with one shared empty object, so callers get a valid reference
// without a null check.
const DiagramElement::PinMarks &DiagramElement::pinMarks() const
{
    static const PinMarks none;
    return m_pinMarks ? *m_pinMarks : none;
}

// Empty marks are stored as null, which pinMarks() reads as empty again. The former object is
// replaced, so a reference got from pinMarks() must not be kept across this call.
void DiagramElement::setPinMarks(const PinMarks &marks)
{
    m_pinMarks = marks.isEmpty() ? nullptr : std::make_unique<PinMarks>(marks);
}

DiagramElement::~DiagramElement()
{
    // The block is destroyed here by hand, not left to the members' own destruction, because that
    // would run after the scope had ended and a crash in the library's destructor would not be
    // recorded under its name.
    if (block) {
        const LibraryCall::Scope calling(library);
        block.reset();
    }
}

const char *DiagramElement::kindName(Kind kind)
{
    // Indexed by the kind's number: a kind added to the enum needs its name at the same place
    // here.
    static const char *const names[] = {"block",        "in",    "out",  "inout",  "comment", "connector",
                                        "continuation", "label", "jump", "return", "vendor"};
    return names[kind];
}

QString DiagramElement::title() const
{
    switch (kind) {
    case InVariable:
    case OutVariable:
    case InOutVariable:
    case Comment:
    case Connector:
    case Continuation:
    case Label:
    case Jump:
    case VendorElement:
        return expression;
    case Return:
        return QStringLiteral("RETURN");
    case Block:
        break;
    }
    // There is no block when the diagram has no factory or the factory does not provide the type;
    // the type's name then stands in for what the block would show.
    if (!block)
        return typeName;
    const LibraryCall::Scope calling(library);
    return block->showName();
}

QStringList DiagramElement::inputs() const
{
    if (kind == InVariable || kind == Comment || kind == Continuation || kind == Label)
        return {};
    // A list holding one empty string means one port without a name, which is not the same as the
    // empty list above, meaning no port at all.
    if (kind == OutVariable || kind == InOutVariable || kind == Connector || kind == Jump || kind == Return)
        return {QString()};
    // Elements with no block object, vendor elements among them, show the port names kept in the
    // placeholder lists.
    if (!block)
        return placeholderInputs;
    const LibraryCall::Scope calling(library);
    // With the names last seen passed along, unchanged ports give back the same shared list and no
    // new one is built.
    return portNames(block->inPorts(), seenPorts.first);
}

QStringList DiagramElement::outputs() const
{
    // An in/out variable is in this list and in the matching one of inputs(): it has one unnamed
    // port on each side.
    if (kind == InVariable || kind == InOutVariable || kind == Continuation)
        return {QString()};
    if (kind == OutVariable || kind == Comment || kind == Connector || kind == Label || kind == Jump
        || kind == Return)
        return {};
    if (!block)
        return placeholderOutputs;
    const LibraryCall::Scope calling(library);
    return portNames(block->outPorts(), seenPorts.second);
}

// `factory` may be null: makeBlockOf() then leaves its elements without a block. The serial marks
// the blocks this diagram has connected, see listen().
Diagram::Diagram(const BlockFactory *factory, QObject *parent)
    : QObject(parent)
    , m_serial(nextSerial())
    , m_factory(factory)
{
    // Signals carry the id by this name: queued connections and spies look
    // it up.
    qRegisterMetaType<ElementId>("ElementId");
}

// Blocks go before the libraries that made them; the diagram's listeners
// must not hear of it.
Diagram::~Diagram()
{
    // The elements are destroyed after this body has run, when parts of the diagram may be gone
    // already. A signal sent from a block's destructor would then still reach the slots, so the
    // connections are cut first.
    for (auto &entry : m_elements) {
        if (entry.second->block)
            entry.second->block->disconnect(this);
    }
}

// The element stays the diagram's; the pointer is good until the element is removed or the diagram
// is destroyed.
const DiagramElement *Diagram::element(ElementId id) const
{
    const auto it = m_elements.find(id);
    return it == m_elements.end() ? nullptr : it->second.get();
}

// Ids are taken above the highest one seen, then below the lowest, then from the gaps. If a file
// holds 5 and the highest possible id, m_nextId has become 0 and m_lowestId is 5, so the next id
// given is 4, and later ones go down to 1.
ElementId Diagram::takeId()
{
    if (m_nextId != 0) {
        const ElementId id = m_nextId++;
        // m_nextId has moved past this id already, so the call only brings m_lowestId down where
        // needed.
        noteId(id);
        return id;
    }
    if (m_lowestId > 1)
        return --m_lowestId;
    // Both ends are used up (the file holds 1 and the schema's highest id):
    // the lowest free id, kept from then on, as are the ids removed since,
    // so an undone delete never meets a new element of its id.
    ElementId id = 1;
    while (m_elements.count(id) || m_reserved.count(id))
        ++id;
    m_reserved.insert(id);
    return id;
}

// Keeps takeId() from giving out an id that no element in the diagram holds. The set is consulted
// only in the search for gaps; the two counters are moved past the id by noteId().
void Diagram::reserveId(ElementId id)
{
    m_reserved.insert(id);
    noteId(id);
}

// Keeps the counters outside the range of ids seen: with m_nextId at 1, noting 7 makes it 8, and
// m_lowestId becomes 7 if it was higher. Once m_nextId is 0 it stays so here, since no higher id
// is left.
void Diagram::noteId(ElementId id)
{
    if (m_nextId != 0 && id >= m_nextId)
        m_nextId = id + 1; // 0 past the highest
    m_lowestId = std::min(m_lowestId, id);
}

// The element is not in the diagram until insertElement() is given it, but its id is used up from
// here on.
std::unique_ptr<DiagramElement> Diagram::makeBlock(const QString &typeName, const QPointF &position)
{
    auto element = std::make_unique<DiagramElement>();
    element->kind = DiagramElement::Block;
    element->id = takeId();
    element->typeName = typeName;
    element->position = position;
    makeBlockOf(*element);
    return element;
}

void Diagram::makeBlockOf(DiagramElement &element) const
{
    if (!m_factory)
        return;
    // The library's name is kept in the element because the scopes opened around later calls into
    // the block refer to it, and it must outlive them.
    element.library = m_factory->libraryOf(element.typeName);
    element.block = m_factory->create(element.typeName);
    // The block is a new object, so listen() has to connect it even if this diagram had connected
    // the element's former one.
    element.listenedBy = 0;
}

std::unique_ptr<DiagramElement> Diagram::makeElement(DiagramElement::Kind kind, const QString &expression,
                                                     const QPointF &position)
{
    auto element = std::make_unique<DiagramElement>();
    element->kind = kind;
    element->id = takeId();
    element->expression = expression;
    element->position = position;
    return element;
}

void Diagram::listen(DiagramElement *element)
{
    if (!element->block)
        return;
    static const QMetaMethod ports = QMetaMethod::fromSignal(&CBlock::signalPortSizeChanged);
    static const QMetaMethod error = QMetaMethod::fromSignal(&CBlock::signalErrorDisplay);
    // The slots are found by their signature as text: if one is renamed or its parameters change,
    // this still compiles, but the method found is invalid and the connection fails at run time.
    static const QMetaMethod sentPorts = staticMetaObject.method(staticMetaObject.indexOfSlot("blockSentPorts()"));
    static const QMetaMethod sentMessage = staticMetaObject.method(
        staticMetaObject.indexOfSlot("blockSentMessage(QString)"));
    // The slots know only their sender, so this is how they get from a block to its element. It is
    // set on every insert, because removeElement() takes the entry out while the connection stays.
    m_blockIds[element->block.get()] = element->id;
    // Brought back here (the undo of a delete), it is connected still: a
    // connection by QMetaMethod compares both methods' signatures as text
    // first, a fifth of bringing back 100,000 blocks.
    if (element->listenedBy == m_serial)
        return;
    element->listenedBy = m_serial;
    // Said on the diagram's thread, the ports are read at once, while the
    // block is in its write. Said on another (a block's worker), either
    // signal comes on the diagram's, where its sender is known and the
    // model and its scene may be touched. Unique: a block back from
    // another diagram may be connected here from before.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(element->block.get(), ports, this, sentPorts, type);
    connect(element->block.get(), error, this, sentMessage, type);
}

void Diagram::blockSentPorts()
{
    // A block whose element has been taken out has no entry here, so its signal ends without
    // effect.
    const auto found = m_blockIds.find(sender());
    if (found != m_blockIds.end())
        blockPortsChanged(found->second);
}

void Diagram::blockSentMessage(const QString &text)
{
    const auto found = m_blockIds.find(sender());
    if (found != m_blockIds.end())
        Q_EMIT message(found->second, text);
}

void Diagram::insertElement(std::unique_ptr<DiagramElement> element)
{
    LibraryCall::tick();
    const ElementId id = element->id;
    // The id may come from a file, an undo or another diagram and not from takeId(), so the
    // counters have to learn of it.
    noteId(id);
    listen(element.get());
    // Read before elementInserted() is sent, so that listeners asking hasPort() or ports() get the
    // block's real names.
    element->seenPorts = portsOf(*element);
    // The id must be free: an element already there would be replaced and destroyed with no
    // elementRemoved() sent.
    m_elements[id] = std::move(element);
    Q_EMIT elementInserted(id);
}

// The element passes to the caller, who may insert it again or let it be destroyed. Its wires are
// not touched, so they have to be removed separately, as replaceWith() does beforehand.
std::unique_ptr<DiagramElement> Diagram::removeElement(ElementId id)
{
    const auto it = m_elements.find(id);
    if (it == m_elements.end())
        return nullptr;
    std::unique_ptr<DiagramElement> element = std::move(it->second);
    m_elements.erase(it);
    // The same state in which takeId() searches for gaps: without this, the id just freed could be
    // the next one given out.
    if (m_nextId == 0 && m_lowestId <= 1)
        m_reserved.insert(id);
    // Its block stays connected (it may be brought back, see listen()):
    // what it says meanwhile names no element, and is not heard.
    if (element->block)
        m_blockIds.erase(element->block.get());
    // Listeners no longer find the element under its id, though the object itself still lives in
    // `element`.
    Q_EMIT elementRemoved(id);
    return element;
}

void Diagram::setText(ElementId id, const QString &text)
{
    const auto it = m_elements.find(id);
    // An unknown id or an unchanged value sends no signal; the setters below keep to the same
    // rule, so listeners do no work for nothing.
    if (it == m_elements.end() || it->second->expression == text)
        return;
    it->second->expression = text;
    Q_EMIT textChanged(id);
}

void Diagram::setExecutionOrder(ElementId id, qint64 order)
{
    const auto it = m_elements.find(id);
    if (it == m_elements.end() || it->second->executionOrder == order)
        return;
    it->second->executionOrder = order;
    Q_EMIT executionOrderChanged(id);
}

void Diagram::setSize(ElementId id, const QSizeF &size)
{
    const auto it = m_elements.find(id);
    if (it == m_elements.end() || it->second->size == size)
        return;
    it->second->size = size;
    Q_EMIT sizeChanged(id);
}

void Diagram::setPosition(ElementId id, const QPointF &position)
{
    const auto it = m_elements.find(id);
    // QPointF compares approximately, so a shift within rounding error counts as no move.
    if (it == m_elements.end() || it->second->position == position)
        return;
    // Must be worked out before the new position overwrites the old one.
    const QPointF offset = position - it->second->position;
    it->second->position = position;
    // Routes of wires ending at this element move along with it: from (10,10) to (30,15), a point
    // at (0,10) goes to (20,15). Routes of wires that only start here stay. wiresOf() hands out
    // copies, so a listener of routeChanged() may alter the wires during the loop.
    for (const Wire &wire : wiresOf(id)) {
        const auto route = m_routes.find(wire);
        if (wire.to.element != id || route == m_routes.end())
            continue;
        for (QPointF &point : route->second)
            point += offset;
        Q_EMIT routeChanged(wire);
    }
    Q_EMIT elementMoved(id);
}

// Gives the wire's place in m_wires, or -1. A wire is listed at both its ends, so an end without a
// list proves there is none, and if one end has two wires and the other 5,000, only two are
// compared.
std::ptrdiff_t Diagram::indexOf(const Wire &wire) const
{
    // Among the wires of whichever end has fewer.
    const auto to = m_wiresOf.find(wire.to.element);
    const auto from = m_wiresOf.find(wire.from.element);
    if (to == m_wiresOf.end() || from == m_wiresOf.end())
        return -1;
    const std::vector<std::uint32_t> &list = to->second.size() <= from->second.size() ? to->second : from->second;
    for (const std::uint32_t index : list) {
        if (m_wires[index] == wire)
            return std::ptrdiff_t(index);
    }
    return -1;
}

// Only an exactly equal wire is refused. Whether the elements and ports exist is not checked, so a
// wire to a port the block lacks can be kept as it was read.
void Diagram::addWire(const Wire &wire)
{
    if (indexOf(wire) >= 0)
        return;
    // The lists hold 32-bit places: more wires than that would be 128 GB
    // of them alone.
    if (m_wires.size() >= std::numeric_limits<std::uint32_t>::max())
        return;
    const auto index = std::uint32_t(m_wires.size());
    m_wiresOf[wire.to.element].push_back(index);
    // A wire from an element to itself is listed once, or wiresOf() would return it twice.
    if (wire.from.element != wire.to.element)
        m_wiresOf[wire.from.element].push_back(index);
    m_wires.push_back(wire);
    Q_EMIT wireAdded(wire);
}

void Diagram::reserveWires(std::size_t count)
{
    // Grown as push_back() would grow it, beyond the first reserve: one
    // paste after another stays linear.
    const std::size_t needed = m_wires.size() + count;
    // With 100 wires, a capacity of 100 and 10 to come, 110 are needed and room for 200 is
    // reserved; asking for just 110 would copy all wires again at the next small paste.
    if (needed > m_wires.capacity())
        m_wires.reserve(std::max(needed, 2 * m_wires.capacity()));
}

void Diagram::removeWire(const Wire &which)
{
    const std::ptrdiff_t found = indexOf(which);
    if (found < 0)
        return;
    // `which` may be the diagram's own (wires(), wireInto()), which moves.
    const Wire wire = which;
    // The lists in m_wiresOf hold places in m_wires, so the place has to leave both ends' lists
    // before another wire may move into it.
    const auto index = std::uint32_t(found);
    for (const ElementId id : {wire.from.element, wire.to.element}) {
        const auto list = m_wiresOf.find(id);
        if (list == m_wiresOf.end())
            continue;
        list->second.erase(std::remove(list->second.begin(), list->second.end(), index), list->second.end());
        // Empty lists are dropped, so an element without wires has no entry and indexOf() can stop
        // at once.
        if (list->second.empty())
            m_wiresOf.erase(list);
    }
    // The last wire takes the place of the one gone, and its ends' lists
    // follow it there: removing every wire of a large diagram stays linear.
    const auto last = std::uint32_t(m_wires.size() - 1);
    // With five wires, removing the one at place 1 moves the wire at place 4 there, and 4 becomes
    // 1 in the lists of its two ends. The order of m_wires therefore changes with removals. If the
    // last wire itself goes, nothing moves.
    if (index != last) {
        m_wires[index] = std::move(m_wires[last]);
        const Wire &moved = m_wires[index];
        for (const ElementId id : {moved.from.element, moved.to.element}) {
            const auto list = m_wiresOf.find(id);
            if (list != m_wiresOf.end())
                std::replace(list->second.begin(), list->second.end(), last, index);
        }
    }
    m_wires.pop_back();
    // Routes are keyed by the wire and not by its place, so the move above leaves the other routes
    // valid.
    m_routes.erase(wire);
    Q_EMIT wireRemoved(wire);
}

bool Diagram::hasWire(const Wire &wire) const
{
    return indexOf(wire) >= 0;
}

// A wire without a stored route gives a shared empty one. The reference should not be kept across
// changes to the wire or its route.
const Route &Diagram::route(const Wire &wire) const
{
    static const Route none;
    const auto it = m_routes.find(wire);
    return it == m_routes.end() ? none : it->second;
}

void Diagram::setRoute(const Wire &wire, const Route &route)
{
    if (!hasWire(wire) || this->route(wire) == route)
        return;
    // An empty route is erased, not stored, so m_routes holds only wires that have points and
    // routesOf() need not filter.
    if (route.empty())
        m_routes.erase(wire);
    else
        m_routes[wire] = route;
    Q_EMIT routeChanged(wire);
}

// Wires without a stored route are left out of the result; reading them as empty is up to the
// caller.
Routes Diagram::routesOf(const std::vector<Wire> &wires) const
{
    Routes routes;
    for (const Wire &wire : wires) {
        if (const auto it = m_routes.find(wire); it != m_routes.end())
            routes.insert(*it);
    }
    return routes;
}

void Diagram::replaceWith(Diagram &other)
{
    // A copy, because removeWire() reorders and shrinks m_wires.
    const std::vector<Wire> wires = m_wires;
    for (const Wire &wire : wires)
        removeWire(wire);
    // The element handed back is not kept, so its block is destroyed in this statement.
    while (!m_elements.empty())
        removeElement(m_elements.begin()->first);
    // Reset only after the removals, since removeElement() may still add to m_reserved. The ids
    // then start over and are learned again from the elements that come in.
    m_nextId = 1;
    m_lowestId = std::numeric_limits<ElementId>::max();
    m_reserved.clear();
    // Both are copied before the other diagram is emptied, as removing its wires erases their
    // routes too.
    const std::vector<Wire> theirs = other.m_wires;
    const Routes routes = other.m_routes;
    // Handing the elements over edits none of them: whoever follows `other`
    // (the document that read them) is not told of each leaving, as it
    // would be told of a wire or an element taken away.
    const QSignalBlocker handingOver(&other);
    for (const Wire &wire : theirs)
        other.removeWire(wire);
    // The blocks carry the other diagram's serial, so listen() connects them to this one as they
    // arrive.
    while (!other.m_elements.empty())
        insertElement(other.removeElement(other.m_elements.begin()->first));
    // 0 means that no id is left above, which std::max() would lose: 8 against 0 would give 8. It
    // is therefore carried over by itself.
    m_nextId = other.m_nextId == 0 ? 0 : std::max(m_nextId, other.m_nextId);
    m_lowestId = std::min(m_lowestId, other.m_lowestId);
    m_reserved.insert(other.m_reserved.begin(), other.m_reserved.end());
    // Set before the declarations, so that a listener of declarationsChanged() asking
    // namesUndeclared() is answered from both new lists.
    m_outerNames = other.m_outerNames;
    setDeclarations(other.m_declarations);
    // The old wires' memory is offered back first; otherwise the place of a large former diagram
    // could stay reserved for a small new one.
    m_wires.shrink_to_fit();
    reserveWires(theirs.size());
    for (const Wire &wire : theirs)
        addWire(wire);
    // Routes come last, because setRoute() ignores a wire the diagram does not have.
    for (const auto &route : routes)
        setRoute(route.first, route.second);
}

// False means that the value did not change, and also that the element is unknown or has no block.
bool Diagram::writeProperty(ElementId id, const QByteArray &name, const QVariant &value,
                            std::vector<Wire> *dropped)
{
    const auto it = m_elements.find(id);
    if (it == m_elements.end() || !it->second->block)
        return false;
    CBlock *block = it->second->block.get();
    const LibraryCall::Scope calling(it->second->library);
    // If the write changes the ports on this thread, blockPortsChanged() runs inside it and adds
    // the wires it removes to `dropped`, which may be null. The former list is put back
    // afterwards, so a write started within another does not disturb the outer one's list.
    std::vector<Wire> *outer = std::exchange(m_dropped, dropped);
    const bool changed = BlockIntrospection::write(block, name, value).changed;
    m_dropped = outer;
    // Sent after each write, even one that changed nothing; propertyChanged() follows only for a
    // real change.
    Q_EMIT propertyWritten(id);
    if (changed)
        Q_EMIT propertyChanged(id, name);
    return changed;
}

std::pair<QStringList, QStringList> Diagram::portsOf(const DiagramElement &element)
{
    // Lists the element holds are shared already.
    const auto shared = [this](const QStringList &names, const QStringList &seen) {
        // A list that is not the element's own goes through m_portNames, so that elements with
        // equal names can hold one list between them.
        return names.isSharedWith(seen) ? names : m_portNames.shared(names);
    };
    return std::make_pair(shared(element.inputs(), element.seenPorts.first),
                          shared(element.outputs(), element.seenPorts.second));
}

void Diagram::blockPortsChanged(ElementId id)
{
    const auto changed = m_elements.find(id);
    if (changed == m_elements.end())
        return;
    // Only wires on ports this change took away go: one the file left on a
    // port the block never had stays, as it was read.
    const std::pair<QStringList, QStringList> before = std::exchange(changed->second->seenPorts,
                                                                     portsOf(*changed->second));
    // Sent while the wires on vanished ports are still there: a listener sees the new ports with
    // the old wires, and wireRemoved() follows for each wire dropped.
    Q_EMIT portsChanged(id);
    const std::vector<Wire> wires = wiresOf(id);
    for (const Wire &wire : wires) {
        const bool input = wire.to.element == id;
        const PortRef &end = input ? wire.to : wire.from;
        // If the inputs were IN1, IN2 and IN3 and are now IN1 and IN2, a wire into IN3 goes, while
        // one into IN9, which was not there before either, stays.
        if (hasPort(end, input) || !(input ? before.first : before.second).contains(end.port))
            continue;
        removeWire(wire);
        // Set only while writeProperty() runs with a list to fill; a port change at another time
        // is told through the signals alone.
        if (m_dropped)
            m_dropped->push_back(wire);
        Q_EMIT message(id, tr("%1 dropped: %2 is gone").arg(describe(wire), end.port));
    }
}

bool Diagram::hasPort(const PortRef &end, bool input) const
{
    // The ports as the block last said they are, without asking it again.
    const auto it = m_elements.find(end.element);
    if (it == m_elements.end())
        return false;
    const std::pair<QStringList, QStringList> &ports = it->second->seenPorts;
    return (input ? ports.first : ports.second).contains(end.port);
}

// Null for an unknown id. The pair belongs to the element, so the pointer ends with it, and its
// content changes when the block's ports do.
const std::pair<QStringList, QStringList> *Diagram::ports(ElementId id) const
{
    const auto found = m_elements.find(id);
    return found != m_elements.end() ? &found->second->seenPorts : nullptr;
}

// Points into m_wires, so adding or removing a wire may leave the pointer invalid or on another
// wire. If several wires enter the input, the first one listed is given.
const Wire *Diagram::wireInto(const PortRef &input) const
{
    const auto list = m_wiresOf.find(input.element);
    if (list == m_wiresOf.end())
        return nullptr;
    for (const std::uint32_t index : list->second) {
        if (m_wires[index].to == input)
            return &m_wires[index];
    }
    return nullptr;
}

std::vector<Wire> Diagram::wiresOf(ElementId id) const
{
    const WiresAt at = wiresAt(id);
    return std::vector<Wire>(at.begin(), at.end());
}

std::vector<Wire> Diagram::wiresAmong(const std::set<ElementId> &ids) const
{
    std::vector<Wire> among;
    for (const ElementId id : ids) {
        for (const Wire &wire : wiresAt(id)) {
            // A wire between two of the ids turns up at both of them; taking it only at its target
            // puts it in the result once.
            if (wire.to.element == id && ids.count(wire.from.element))
                among.push_back(wire);
        }
    }
    return among;
}

Diagram::WiresAt Diagram::wiresAt(ElementId id) const
{
    static const std::vector<std::uint32_t> none;
    const auto list = m_wiresOf.find(id);
    return WiresAt(m_wires, list == m_wiresOf.end() ? none : list->second);
}

QString Diagram::label(ElementId id) const
{
    const DiagramElement *target = element(id);
    if (!target)
        return tr("element %1").arg(id);
    switch (target->kind) {
    case DiagramElement::InVariable:
        // The expression is filled in last: put in first, a "%2" within the user's text would be
        // taken for the place of the id.
        return tr("input variable %1 (%2)").arg(id).arg(target->expression);
    case DiagramElement::OutVariable:
        return tr("output variable %1 (%2)").arg(id).arg(target->expression);
    case DiagramElement::InOutVariable:
        return tr("in/out variable %1 (%2)").arg(id).arg(target->expression);
    case DiagramElement::Comment:
        return tr("comment %1").arg(id);
    case DiagramElement::Connector:
        return tr("connector %1 (%2)").arg(id).arg(target->expression);
    case DiagramElement::Continuation:
        return tr("continuation %1 (%2)").arg(id).arg(target->expression);
    case DiagramElement::Label:
        return tr("label %1 (%2)").arg(id).arg(target->expression);
    case DiagramElement::Jump:
        return tr("jump %1 (to %2)").arg(id).arg(target->expression);
    case DiagramElement::Return:
        return tr("return %1").arg(id);
    case DiagramElement::VendorElement:
        return tr("another tool's element %1 (%2)")
            .arg(id)
            .arg(target->expression.section(QLatin1Char('\n'), 0, 0));
    case DiagramElement::Block:
        break;
    }
    return tr("%1 (block %2)").arg(target->title()).arg(id);
}

QString Diagram::describe(const Wire &wire) const
{
    // Both texts go in with one call, so a percent sign in a port's name is not taken for a place
    // marker.
    return tr("wire from %1 to %2").arg(describe(wire.from), describe(wire.to));
}

QString Diagram::describe(const PortRef &end) const
{
    const DiagramElement *target = element(end.element);
    // Only blocks are told by port here, since variables, connectors and the like have unnamed
    // ports and the label says enough.
    if (target && target->kind != DiagramElement::Block)
        return label(end.element);
    return tr("%1 of block %2").arg(end.port).arg(end.element);
}

void Diagram::setDeclarations(const std::vector<Declaration> &declarations)
{
    if (declarations == m_declarations)
        return;
    m_declarations = declarations;
    Q_EMIT declarationsChanged();
}

bool Diagram::namesUndeclared(ElementId id) const
{
    const DiagramElement *target = element(id);
    if (!target || !target->isVariable())
        return false;
    const QString name = Expression::variableName(target->expression);
    // A literal or empty text names no variable and so is not reported; names in m_outerNames
    // count as declared.
    if (name.isEmpty() || m_outerNames.contains(name, Qt::CaseInsensitive))
        return false;
    // IEC 61131-3 names are the same in any case.
    return std::none_of(m_declarations.begin(), m_declarations.end(), [&name](const Declaration &declaration) {
        return declaration.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString Diagram::portType(const PortRef &end, bool input) const
{
    const DiagramElement *target = element(end.element);
    if (!target || !target->block)
        return QString();
    const LibraryCall::Scope calling(target->library);
    // The block itself is asked here, as seenPorts holds names and no types. An unknown port or a
    // data type not listed below ends in an empty string.
    for (const CPort &port : input ? target->block->inPorts() : target->block->outPorts()) {
        if (port.name() != end.port)
            continue;
        switch (port.dataType()) {
        case PortBool:
            return QStringLiteral("BOOL");
        case PortReal:
            return QStringLiteral("REAL");
        case PortInt:
            return QStringLiteral("INT");
        }
    }
    return QString();
}

std::vector<ElementId> Diagram::partnersOf(ElementId id) const
{
    const DiagramElement *of = element(id);
    if (!of || (of->kind != DiagramElement::Connector && of->kind != DiagramElement::Continuation))
        return {};
    const DiagramElement::Kind other = of->kind == DiagramElement::Connector ? DiagramElement::Continuation
                                                                             : DiagramElement::Connector;
    std::vector<ElementId> partners;
    for (const auto &entry : m_elements) {
        // Names are compared exactly, case included. Every element is looked at, so the cost grows
        // with the diagram.
        if (entry.second->kind == other && entry.second->expression == of->expression)
            partners.push_back(entry.first);
    }
    return partners;
}

std::vector<ElementId> Diagram::search(const QString &text) const
{
    std::vector<const DiagramElement *> found;
    // Without this, empty text would match every element, since each string contains it.
    if (text.isEmpty())
        return {};
    for (const auto &entry : m_elements) {
        const DiagramElement &e = *entry.second;
        if (e.typeName.contains(text, Qt::CaseInsensitive) || e.title().contains(text, Qt::CaseInsensitive)
            || e.expression.contains(text, Qt::CaseInsensitive)
            || e.instanceName.contains(text, Qt::CaseInsensitive))
            found.push_back(&e);
    }
    std::stable_sort(found.begin(), found.end(), [](const DiagramElement *a, const DiagramElement *b) {
        // Reading order: top to bottom, then left to right, so an element at (200,10) comes before
        // one at (0,50). Elements at the same position keep the order in which they were found.
        return std::make_pair(a->position.y(), a->position.x()) < std::make_pair(b->position.y(), b->position.x());
    });
    std::vector<ElementId> ids;
    for (const DiagramElement *e : found)
        ids.push_back(e->id);
    return ids;
}

QString Diagram::dump() const
{
    QStringList lines;
    for (const auto &entry : m_elements) {
        LibraryCall::tick();
        const DiagramElement &e = *entry.second;
        QString line;
        QTextStream out(&line);
        // A comment's lines on the element's one line.
        const QString what = e.kind == DiagramElement::Block ? e.typeName
            : e.kind == DiagramElement::Comment || e.kind == DiagramElement::VendorElement
            ? QString(e.expression).replace(QLatin1Char('\n'), QLatin1String("\\n"))
            : e.expression;
        out << DiagramElement::kindName(e.kind) << ' ' << e.id << ' ' << what << " at " << e.position.x() << ','
            << e.position.y();
        if (e.block) {
            for (const QByteArray &name : BlockIntrospection::ownProperties(e.block.get()))
                out << ' ' << name << '=' << e.block->property(name.constData()).toString();
        }
        out << " in:" << e.inputs().join(QLatin1Char(' ')) << " out:" << e.outputs().join(QLatin1Char(' '));
        lines << line;
    }
    std::vector<Wire> wires = m_wires;
    // removeWire() shuffles m_wires, so without sorting, two equal diagrams edited in different
    // ways would give different dumps.
    std::sort(wires.begin(), wires.end());
    for (const Wire &wire : wires) {
        lines << QStringLiteral("wire %1.%2 -> %3.%4")
                     .arg(wire.from.element)
                     .arg(wire.from.port)
                     .arg(wire.to.element)
                     .arg(wire.to.port);
        if (const auto it = m_routes.find(wire); it != m_routes.end()) {
            QStringList points;
            for (const QPointF &point : it->second)
                points << QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
            // Added to the wire's own line just written, as in "wire 3.OUT -> 7.IN1 via 10,20
            // 30,20".
            lines.last() += QStringLiteral(" via ") + points.join(QLatin1Char(' '));
        }
    }
    return lines.join(QLatin1Char('\n'));
}
