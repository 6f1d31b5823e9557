// SPDX-License-Identifier: BSD-3-Clause
#include "arrangement.h"

#include <drawing/blockshape.h>

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Arrangement {

namespace {

// Works out new positions for aligning or spacing out elements, without changing the diagram.
// arrange() measures the box of each id it finds and the rectangle around them all, then either
// hands the boxes to distribute() or shifts each one to an edge or centre of that rectangle. The
// result leaves out elements that stay put. snapped() stands apart and rounds a point to a grid.
struct Placed {
    ElementId id;
    QRectF box; // in the scene
    QPointF position;
};

// Each element at the same distance from the next, the first and the last
// where they are: along x (`horizontal`) or y.
std::map<ElementId, QPointF> distribute(std::vector<Placed> placed, bool horizontal)
{
    std::map<ElementId, QPointF> moved;
    if (placed.size() < 3)
        return moved;
    const auto start = [horizontal](const QRectF &box) { return horizontal ? box.left() : box.top(); };
    const auto length = [horizontal](const QRectF &box) { return horizontal ? box.width() : box.height(); };
    // Boxes with the same start keep the order they came in, which is by id from arrange()'s set.
    std::stable_sort(placed.begin(), placed.end(),
                     [&](const Placed &a, const Placed &b) { return start(a.box) < start(b.box); });
    qreal total = 0;
    for (const Placed &p : placed)
        total += length(p.box);
    const qreal span = start(placed.back().box) + length(placed.back().box) - start(placed.front().box);
    // Boxes at 0-10, 20-40 and 90-100 have total 40 and span 100, so the gap is (100 - 40) / 2 =
    // 30 and the middle box moves to 40. Overlapping boxes can make the gap negative.
    const qreal gap = (span - total) / qreal(placed.size() - 1);
    qreal at = start(placed.front().box);
    for (const Placed &p : placed) {
        const qreal shift = at - start(p.box);
        if (shift != 0)
            moved[p.id] = p.position + (horizontal ? QPointF(shift, 0) : QPointF(0, shift));
        at += length(p.box) + gap;
    }
    return moved;
}

} // namespace

std::map<ElementId, QPointF> arrange(const Diagram &diagram, const std::set<ElementId> &ids, How how)
{
    std::vector<Placed> placed;
    QRectF all;
    for (const ElementId id : ids) {
        const DiagramElement *element = diagram.element(id);
        if (!element)
            continue;
        const QRectF box = shapeOf(*element, false).box().translated(element->position);
        placed.push_back({id, box, element->position});
        all = all.isNull() ? box : all.united(box);
    }
    if (how == How::DistributeHorizontally || how == How::DistributeVertically)
        return distribute(placed, how == How::DistributeHorizontally);
    std::map<ElementId, QPointF> moved;
    if (placed.size() < 2)
        return moved;
    for (const Placed &p : placed) {
        QPointF shift;
        switch (how) {
        case How::Left:
            shift.setX(all.left() - p.box.left());
            break;
        case How::Right:
            shift.setX(all.right() - p.box.right());
            break;
        case How::Top:
            shift.setY(all.top() - p.box.top());
            break;
        case How::Bottom:
            shift.setY(all.bottom() - p.box.bottom());
            break;
        case How::HorizontalCentres:
            // The centre of the surrounding rectangle, not the mean of the centres: boxes at 0-10
            // and 50-100 move by 45 and -25 to centre on 50.
            shift.setX(all.center().x() - p.box.center().x());
            break;
        case How::VerticalCentres:
            shift.setY(all.center().y() - p.box.center().y());
            break;
        case How::DistributeHorizontally:
        case How::DistributeVertically:
            break;
        }
        if (!shift.isNull())
            moved[p.id] = p.position + shift;
    }
    return moved;
}

QPointF snapped(const QPointF &point, qreal step)
{
    // Halves round away from zero: with a step of 10, 15 becomes 20 and -15 becomes -20. The step
    // must not be zero.
    return QPointF(std::round(point.x() / step) * step, std::round(point.y() / step) * step);
}

} // namespace Arrangement
