// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QPointF>
#include <QPolygonF>

// Editing a wire's way by its corners. Each takes the wire's line as it is
// drawn (DiagramPicture::wireLine: its output's pin first, its input's
// last) and gives the bend points of the new way: the line's points
// between its ends, so that it is drawn again as the user left it.
namespace WireRoute {

// The point of the line between its ends within `radius` of `point`; -1
// for none.
int cornerAt(const QPolygonF &line, const QPointF &point, qreal radius);
// One corner dragged to `to`: the runs on either side follow it, so the
// wire stays square; a run from a pin bends to reach it.
Route dragged(const QPolygonF &line, int corner, const QPointF &to);
// A new point on the run nearest `at`, to drag that run by.
Route withBend(const QPolygonF &line, const QPointF &at);
// Without that corner. Where the wire needs the corner to stay square, the
// run it ends goes with it. Empty: the canvas routes the wire again.
Route withoutBend(const QPolygonF &line, int corner);
// The line without repeated points, points on a straight run, and runs
// that turn back on themselves.
QPolygonF simplified(const QPolygonF &line);

// Each wire's way around every element in it: square, leaving its output
// to the right and reaching its input from the left, with few bends and
// clear of the elements it passes. Empty where the canvas's own way
// between the two elements already keeps clear of the others, or where no
// way near them is clear; those ways are the canvas's.
Routes around(const Diagram &diagram, const std::vector<Wire> &wires);

} // namespace WireRoute
