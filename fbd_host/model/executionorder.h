// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <map>
#include <vector>

// The order in which a body's elements are evaluated, as the file's
// executionOrderId numbers it.
namespace ExecutionOrder {

// Whether the element has a place in the order: every element but a
// comment and the ends of a connector pair, which only carry a wire.
bool isEvaluated(const DiagramElement &element);

struct Numbering {
    // 1, 2, … for every evaluated element.
    std::map<ElementId, qint64> order;
    // Wires read as the value of the previous cycle, where a loop of the
    // diagram was broken.
    std::vector<Wire> feedback;
};

// By data flow: an element after every element that feeds it (through
// connector pairs too); those that do not depend on each other from top to
// bottom, then left to right. A loop is broken at its element that comes
// first that way: what feeds it from inside the loop is last cycle's value,
// as IEC 61131-3 evaluates feedback.
Numbering byDataFlow(const Diagram &diagram);

} // namespace ExecutionOrder
