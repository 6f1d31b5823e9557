// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QPointF>

#include <map>
#include <set>

// Where aligning or distributing the selection puts each element, by the
// boxes the canvas draws: the positions of those that move.
namespace Arrangement {

enum class How {
    Left,
    Right,
    Top,
    Bottom,
    HorizontalCentres, // on one vertical line
    VerticalCentres,   // on one horizontal line
    DistributeHorizontally,
    DistributeVertically
};

// Aligning takes two elements, distributing three; fewer move nothing.
std::map<ElementId, QPointF> arrange(const Diagram &diagram, const std::set<ElementId> &ids, How how);

// `point` on the grid of `step`.
QPointF snapped(const QPointF &point, qreal step);

} // namespace Arrangement
