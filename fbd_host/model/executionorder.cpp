// SPDX-License-Identifier: BSD-3-Clause
#include "executionorder.h"

#include <QString>

#include <set>
#include <tuple>

namespace ExecutionOrder {

// The evaluated kinds are listed by name, so a kind added later has no place in the order until it
// is added here.
bool isEvaluated(const DiagramElement &element)
{
    switch (element.kind) {
    case DiagramElement::Block:
    case DiagramElement::InVariable:
    case DiagramElement::OutVariable:
    case DiagramElement::InOutVariable:
    case DiagramElement::Label:
    case DiagramElement::Jump:
    case DiagramElement::Return:
    case DiagramElement::VendorElement:
        return true;
    default:
        return false;
    }
}

namespace {

using Key = std::tuple<qreal, qreal, ElementId>; // top to bottom, left to right

// The vertical position decides first: an element at x 50, y 0 comes before one at x 0, y 10. The
// id comes last, so that elements at the same spot keep separate keys in a set.
Key keyOf(const DiagramElement &element)
{
    return {element.position.y(), element.position.x(), element.id};
}

// For each element, the elements whose values it reads, each with the wire
// they arrive by: a continuation reads what the connectors of its name read.
std::map<ElementId, std::vector<std::pair<ElementId, Wire>>> feeders(const Diagram &diagram)
{
    std::map<QString, std::vector<ElementId>> connectors;
    for (const auto &entry : diagram.elements()) {
        if (entry.second->kind == DiagramElement::Connector)
            connectors[entry.second->expression].push_back(entry.first);
    }
    std::map<ElementId, std::vector<std::pair<ElementId, Wire>>> fed;
    for (const Wire &wire : diagram.wires()) {
        const DiagramElement *from = diagram.element(wire.from.element);
        // A wire whose source or target is not in the diagram orders nothing.
        if (!from || !diagram.element(wire.to.element))
            continue;
        if (from->kind != DiagramElement::Continuation) {
            fed[wire.to.element].emplace_back(wire.from.element, wire);
            continue;
        }
        // The feeder is the element behind the connector, but the wire kept is the one leaving the
        // continuation. With A wired to connector c1 and continuation c1 wired to B, B is fed by A
        // over the wire from the continuation. A connector without a wire adds nothing.
        for (const ElementId connector : connectors[from->expression]) {
            if (const Wire *into = diagram.wireInto({connector, QString()}))
                fed[wire.to.element].emplace_back(into->from.element, wire);
        }
    }
    return fed;
}

} // namespace

Numbering byDataFlow(const Diagram &diagram)
{
    const auto fed = feeders(diagram);
    // What each element still waits for, and who waits for it.
    std::map<ElementId, std::set<ElementId>> waiting;
    std::map<ElementId, std::set<ElementId>> readers;
    // The bare access creates an empty set, so elements that nothing feeds are listed too.
    for (const auto &entry : diagram.elements())
        waiting[entry.first];
    for (const auto &entry : fed) {
        for (const auto &feeder : entry.second) {
            // An element that reads its own output would otherwise wait for itself and never
            // become ready.
            if (feeder.first == entry.first)
                continue;
            waiting[entry.first].insert(feeder.first);
            readers[feeder.first].insert(entry.first);
        }
    }
    std::set<Key> ready;
    std::set<Key> blocked;
    // Each element starts in exactly one of the two sets, and both are sorted by place, so begin()
    // is always the topmost, then leftmost.
    for (const auto &entry : waiting)
        (entry.second.empty() ? ready : blocked).insert(keyOf(*diagram.element(entry.first)));
    Numbering numbering;
    qint64 next = 1;
    while (!ready.empty() || !blocked.empty()) {
        if (ready.empty()) {
            // A loop: its first element reads last cycle's values.
            const ElementId broken = std::get<2>(*blocked.begin());
            for (const auto &feeder :
                 fed.count(broken) ? fed.at(broken) : std::vector<std::pair<ElementId, Wire>>()) {
                // Only feeders still waited for count as feedback; one already passed delivers
                // this cycle's value. If A and B feed each other and A is higher, the wire from B
                // to A is feedback, A gets 1 and B gets 2.
                if (waiting[broken].count(feeder.first))
                    numbering.feedback.push_back(feeder.second);
            }
            for (const ElementId feeder : waiting[broken])
                readers[feeder].erase(broken);
            waiting[broken].clear();
            blocked.erase(blocked.begin());
            ready.insert(keyOf(*diagram.element(broken)));
        }
        const ElementId id = std::get<2>(*ready.begin());
        ready.erase(ready.begin());
        const DiagramElement &element = *diagram.element(id);
        // Comments and connector ends use up no number, but they still release their readers
        // below.
        if (isEvaluated(element))
            numbering.order[id] = next++;
        for (const ElementId reader : readers[id]) {
            std::set<ElementId> &left = waiting[reader];
            // A reader moves to the ready set just once, when the last element it waited for is
            // done.
            if (left.erase(id) && left.empty()) {
                const Key key = keyOf(*diagram.element(reader));
                blocked.erase(key);
                ready.insert(key);
            }
        }
    }
    return numbering;
}

} // namespace ExecutionOrder
