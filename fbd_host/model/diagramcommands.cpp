// SPDX-License-Identifier: BSD-3-Clause
#include "diagramcommands.h"

#include <algorithm>

namespace {

using Elements = std::vector<std::unique_ptr<DiagramElement>>;

// The wires, then the elements, last first, kept in `elements` in their
// order for bringBack(): a canvas keeps its items in the order they came,
// and each one taken from the end of that list is taken without moving
// the others (deleting all of 100,000 blocks first to last took 5.7 s,
// each item moving those behind it).
template<typename Ids>
void takeAway(Diagram *diagram, const std::vector<Wire> &wires, const Ids &ids, Elements &elements)
{
    // Wires go first, because the diagram requires that an element has none left when it is
    // removed. Removing a wire also discards its route, so the caller must hold the routes
    // already.
    for (auto wire = wires.rbegin(); wire != wires.rend(); ++wire)
        diagram->removeWire(*wire);
    // One allocation: growing it as it fills asked the heap for ever
    // larger blocks among thousands just freed, which it sorted each time.
    elements.reserve(elements.size() + ids.size());
    for (auto id = ids.rbegin(); id != ids.rend(); ++id)
        elements.push_back(diagram->removeElement(*id));
    // With ids 1, 2, 3 the loop above pushes 3, 2, 1; turned round, the list is back in the order
    // of `ids`, which is the order bringBack() inserts in. The reversal covers the whole list, so
    // `elements` has to be empty on entry.
    std::reverse(elements.begin(), elements.end());
}

// The order is fixed by what each step needs: wires need the elements at both ends, and a route
// may only be set for a wire the diagram has. Ownership of the elements passes to the diagram.
void bringBack(Diagram *diagram, Elements &elements, const std::vector<Wire> &wires, const Routes &routes)
{
    for (auto &element : elements)
        diagram->insertElement(std::move(element));
    // Moving from the pointers leaves nulls in the list. Without this, the next takeAway() would
    // append behind them and mix them in with the elements.
    elements.clear();
    for (const Wire &wire : wires)
        diagram->addWire(wire);
    for (const auto &route : routes)
        diagram->setRoute(route.first, route.second);
}

} // namespace

PlaceCommand::PlaceCommand(Diagram *diagram, std::vector<std::unique_ptr<DiagramElement>> elements,
                           std::vector<Wire> wires, const QString &text, Routes routes)
    : DiagramCommand(diagram, text)
    , m_elements(std::move(elements))
    , m_wires(std::move(wires))
    , m_routes(std::move(routes))
{
    // The ids are copied now because redo() empties m_elements, and undo() still has to know which
    // elements to take out again.
    for (const auto &element : m_elements)
        m_ids.push_back(element->id);
}

// A command destroyed while undone still owns its elements and frees them with it; while done, the
// diagram owns them.
PlaceCommand::~PlaceCommand() = default;

void PlaceCommand::redo()
{
    bringBack(m_diagram, m_elements, m_wires, m_routes);
}

void PlaceCommand::undo()
{
    // Takes out just the wires this command placed. Wires that later actions put on these elements
    // are gone by now, as those actions are undone first.
    takeAway(m_diagram, m_wires, m_ids, m_elements);
}

DeleteCommand::DeleteCommand(Diagram *diagram, const std::set<ElementId> &ids, const std::vector<Wire> &wires)
    : DiagramCommand(diagram, DiagramCommand::tr("Delete"))
    , m_ids(ids)
{
    // A wire between two deleted elements turns up once for each end: deleting 1 and 2 with a wire
    // from 1 to 2 collects it twice. It may also be among the lone `wires`.
    for (const ElementId id : ids) {
        for (const Wire &wire : diagram->wiresAt(id))
            m_wires.push_back(wire);
    }
    m_wires.insert(m_wires.end(), wires.begin(), wires.end());
    // std::unique drops only neighbouring duplicates, so the list is sorted first. A wire left in
    // twice would be removed and added twice.
    std::sort(m_wires.begin(), m_wires.end());
    m_wires.erase(std::unique(m_wires.begin(), m_wires.end()), m_wires.end());
    // Read while the wires are still in the diagram, since a route is lost with its wire.
    m_routes = diagram->routesOf(m_wires);
    m_obsolete = m_ids.empty() && m_wires.empty();
}

DeleteCommand::~DeleteCommand() = default;

void DeleteCommand::redo()
{
    takeAway(m_diagram, m_wires, m_ids, m_elements);
}

void DeleteCommand::undo()
{
    bringBack(m_diagram, m_elements, m_wires, m_routes);
}

MoveCommand::MoveCommand(Diagram *diagram, const std::set<ElementId> &ids, const QPointF &offset, int drag)
    : DiagramCommand(diagram, DiagramCommand::tr("Move"))
    , m_ids(ids)
    , m_offset(offset)
    , m_drag(drag)
{
    // isNull() holds only when both coordinates are zero, so a purely horizontal or vertical move
    // counts as a change.
    m_obsolete = ids.empty() || offset.isNull();
}

void MoveCommand::redo()
{
    for (const ElementId id : m_ids) {
        if (const DiagramElement *element = m_diagram->element(id))
            m_diagram->setPosition(id, element->position + m_offset);
    }
}

void MoveCommand::undo()
{
    for (const ElementId id : m_ids) {
        if (const DiagramElement *element = m_diagram->element(id))
            m_diagram->setPosition(id, element->position - m_offset);
    }
}

bool MoveCommand::mergeWith(const DiagramCommand *other)
{
    // Only steps of the same drag over the same elements merge, as the one summed offset must hold
    // for every id.
    const auto *move = dynamic_cast<const MoveCommand *>(other);
    if (!move || move->m_drag != m_drag || move->m_ids != m_ids)
        return false;
    // Only the record changes here; the step being merged has already moved the elements. Steps of
    // (10, 0) and (5, 0) become (15, 0), and a further (-15, 0) makes the action obsolete.
    m_offset += move->m_offset;
    m_obsolete = m_offset.isNull();
    return true;
}

PlaceEachCommand::PlaceEachCommand(Diagram *diagram, const std::map<ElementId, QPointF> &positions,
                                   const QString &text)
    : DiagramCommand(diagram, text)
{
    // Elements already in place, and ids the diagram does not have, are left out, so redo and undo
    // touch only what really moves.
    for (const auto &entry : positions) {
        const DiagramElement *element = diagram->element(entry.first);
        if (element && element->position != entry.second)
            m_moves[entry.first] = {element->position, entry.second};
    }
    m_obsolete = m_moves.empty();
}

void PlaceEachCommand::redo()
{
    for (const auto &move : m_moves)
        m_diagram->setPosition(move.first, move.second.second);
}

void PlaceEachCommand::undo()
{
    for (const auto &move : m_moves)
        m_diagram->setPosition(move.first, move.second.first);
}

InterfaceCommand::InterfaceCommand(Diagram *diagram, const std::vector<Declaration> &declarations,
                                   const std::map<ElementId, QString> &texts, const QString &text)
    : DiagramCommand(diagram, text)
    , m_old(diagram->declarations())
    , m_new(declarations)
{
    // The text each box has now is saved beside its new one, for undo() to put back.
    for (const auto &entry : texts) {
        if (const DiagramElement *element = diagram->element(entry.first))
            m_texts[entry.first] = {element->expression, entry.second};
    }
    m_obsolete = m_old == m_new && m_texts.empty();
}

void InterfaceCommand::redo()
{
    m_diagram->setDeclarations(m_new);
    for (const auto &text : m_texts)
        m_diagram->setText(text.first, text.second.second);
}

void InterfaceCommand::undo()
{
    m_diagram->setDeclarations(m_old);
    for (const auto &text : m_texts)
        m_diagram->setText(text.first, text.second.first);
}

OrderCommand::OrderCommand(Diagram *diagram, const std::map<ElementId, qint64> &orders, const QString &text)
    : DiagramCommand(diagram, text)
{
    for (const auto &entry : orders) {
        const DiagramElement *element = diagram->element(entry.first);
        // An order of 0 is a value like any other here: going from 3 to 0 is recorded as a change
        // and undone to 3.
        if (element && element->executionOrder != entry.second)
            m_orders[entry.first] = {element->executionOrder, entry.second};
    }
    m_obsolete = m_orders.empty();
}

void OrderCommand::redo()
{
    for (const auto &order : m_orders)
        m_diagram->setExecutionOrder(order.first, order.second.second);
}

void OrderCommand::undo()
{
    for (const auto &order : m_orders)
        m_diagram->setExecutionOrder(order.first, order.second.first);
}

ConnectCommand::ConnectCommand(Diagram *diagram, const Wire &wire)
    : DiagramCommand(diagram, DiagramCommand::tr("Connect"))
    , m_wire(wire)
{
    // The wire to be replaced is copied with its route, as both leave the diagram in redo().
    if (const Wire *old = diagram->wireInto(wire.to)) {
        m_replaces = true;
        m_replaced = *old;
        m_replacedRoute = diagram->route(*old);
    }
    // Nothing to do when this very wire is there already, when either end is not a port of the
    // right direction, or when an element would be wired to itself.
    m_obsolete = (m_replaces && m_replaced == wire) || !diagram->hasPort(wire.from, false)
        || !diagram->hasPort(wire.to, true) || wire.from.element == wire.to.element;
}

void ConnectCommand::redo()
{
    // An input takes one wire, so the old one makes room first.
    if (m_replaces)
        m_diagram->removeWire(m_replaced);
    m_diagram->addWire(m_wire);
}

void ConnectCommand::undo()
{
    m_diagram->removeWire(m_wire);
    // The route is given back after its wire, which came back without one.
    if (m_replaces) {
        m_diagram->addWire(m_replaced);
        m_diagram->setRoute(m_replaced, m_replacedRoute);
    }
}

DisconnectCommand::DisconnectCommand(Diagram *diagram, const Wire &wire)
    : DiagramCommand(diagram, DiagramCommand::tr("Disconnect"))
    , m_wire(wire)
{
    m_obsolete = !diagram->hasWire(wire);
    // A copy, because removing the wire discards the diagram's own route.
    m_route = diagram->route(wire);
}

void DisconnectCommand::redo()
{
    m_diagram->removeWire(m_wire);
}

void DisconnectCommand::undo()
{
    m_diagram->addWire(m_wire);
    m_diagram->setRoute(m_wire, m_route);
}

RouteCommand::RouteCommand(Diagram *diagram, const Routes &routes, const QString &text)
    : DiagramCommand(diagram, text)
{
    for (const auto &entry : routes) {
        // Routes may only be set for wires the diagram has, so entries for others are dropped
        // here.
        if (!diagram->hasWire(entry.first))
            continue;
        const Route &now = diagram->route(entry.first);
        if (now != entry.second)
            m_routes[entry.first] = {now, entry.second};
    }
    m_obsolete = m_routes.empty();
}

void RouteCommand::redo()
{
    for (const auto &route : m_routes)
        m_diagram->setRoute(route.first, route.second.second);
}

void RouteCommand::undo()
{
    for (const auto &route : m_routes)
        m_diagram->setRoute(route.first, route.second.first);
}

ResizeCommand::ResizeCommand(Diagram *diagram, ElementId id, const QSizeF &size)
    : DiagramCommand(diagram, DiagramCommand::tr("Resize %1").arg(diagram->label(id)))
    , m_id(id)
    , m_new(size)
{
    const DiagramElement *element = diagram->element(id);
    // Only comments are resized. isEmpty() is true when either side is zero or less, so 120 by 0
    // is refused.
    m_obsolete = !element || element->kind != DiagramElement::Comment || element->size == size || size.isEmpty();
    if (element)
        m_old = element->size;
}

void ResizeCommand::redo()
{
    m_diagram->setSize(m_id, m_new);
}

void ResizeCommand::undo()
{
    // The old size may be empty, which returns the comment to its own size.
    m_diagram->setSize(m_id, m_old);
}

TextCommand::TextCommand(Diagram *diagram, ElementId id, const QString &text)
    : DiagramCommand(diagram, DiagramCommand::tr("Change %1").arg(diagram->label(id)))
    , m_id(id)
    , m_new(text)
{
    const DiagramElement *element = diagram->element(id);
    // Elements without editable text, such as blocks and returns, are refused, as is a text equal
    // to the present one.
    m_obsolete = !element || !element->hasEditableText() || element->expression == text;
    if (element)
        m_old = element->expression;
}

void TextCommand::redo()
{
    m_diagram->setText(m_id, m_new);
}

void TextCommand::undo()
{
    m_diagram->setText(m_id, m_old);
}

PropertyCommand::PropertyCommand(Diagram *diagram, ElementId id, const QByteArray &name, const QVariant &value,
                                 int edit)
    : DiagramCommand(diagram, DiagramCommand::tr("Change %1").arg(QString::fromLatin1(name)))
    , m_id(id)
    , m_name(name)
    , m_new(value)
    , m_edit(edit)
{
    const DiagramElement *element = diagram->element(id);
    // A placeholder has no block and so no property to read or write.
    if (element && element->block)
        m_old = element->block->property(name.constData());
    else
        m_obsolete = true;
}

void PropertyCommand::redo()
{
    // Undone, the element has exactly these wires again, those a file left
    // on ports the block did not have included, whatever the writes drop.
    if (!m_done) {
        // Taken on the first run only, before the write can drop anything. After a merge it still
        // shows the wires before the first step, which is the state undo() goes back to.
        m_before = m_diagram->wiresOf(m_id);
        m_beforeRoutes = m_diagram->routesOf(m_before);
    }
    // writeProperty() reports into this list, so a repeated redo() starts it afresh.
    m_dropped.clear();
    const bool changed = m_diagram->writeProperty(m_id, m_name, m_new, &m_dropped);
    // Refused: nothing to undo. The block has said why.
    if (!m_done && !changed)
        m_obsolete = true;
    m_done = true;
}

bool PropertyCommand::mergeWith(const DiagramCommand *other)
{
    const auto *next = dynamic_cast<const PropertyCommand *>(other);
    // An obsolete step is not merged, because its value never took effect and must not become
    // m_new.
    if (!next || next->m_edit != m_edit || next->m_id != m_id || next->m_name != m_name || next->m_obsolete)
        return false;
    m_new = next->m_new;
    // Undone, the block is back at the first value with every wire the
    // steps dropped; redone, the one write drops them again.
    m_dropped.insert(m_dropped.end(), next->m_dropped.begin(), next->m_dropped.end());
    // Back at the first value, the action is void only if no wire was lost. An input count going
    // 2, 3, 2 leaves nothing to undo; going 3, 2, 3 may have dropped the wire on the third input,
    // and the action stays so that undo can restore it.
    m_obsolete = m_dropped.empty() && m_new == m_old;
    return true;
}

void PropertyCommand::undo()
{
    // The old value is written before the wires are added, so that the ports they end on are there
    // again. Routes come last, as they need their wires.
    m_diagram->writeProperty(m_id, m_name, m_old);
    for (const Wire &wire : m_before)
        m_diagram->addWire(wire);
    for (const auto &route : m_beforeRoutes)
        m_diagram->setRoute(route.first, route.second);
}
