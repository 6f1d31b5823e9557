// SPDX-License-Identifier: BSD-3-Clause
#include "wireroute.h"

#include <drawing/diagrampicture.h>

#include <QLineF>

#include <algorithm>

#include <cmath>
#include <limits>

namespace WireRoute {

namespace {

Route inner(const QPolygonF &line)
{
    return line.size() > 2 ? Route(line.begin() + 1, line.end() - 1) : Route();
}

bool onOneAxis(const QPointF &a, const QPointF &b, const QPointF &c)
{
    return (a.x() == b.x() && b.x() == c.x()) || (a.y() == b.y() && b.y() == c.y());
}

// The point of segment a–b nearest `p`.
QPointF nearestOn(const QPointF &a, const QPointF &b, const QPointF &p)
{
    const QPointF d = b - a;
    const qreal length = QPointF::dotProduct(d, d);
    if (length == 0)
        return a;
    const qreal t = std::clamp(QPointF::dotProduct(p - a, d) / length, 0.0, 1.0);
    return a + t * d;
}

} // namespace

int cornerAt(const QPolygonF &line, const QPointF &point, qreal radius)
{
    for (int i = 1; i + 1 < line.size(); ++i) {
        if (QLineF(line[i], point).length() <= radius)
            return i;
    }
    return -1;
}

Route dragged(const QPolygonF &line, int corner, const QPointF &to)
{
    if (corner <= 0 || corner + 1 >= line.size())
        return inner(line);
    QPolygonF moved = line;
    const QPointF from = line[corner];
    moved[corner] = to;
    for (const int next : {corner - 1, corner + 1}) {
        // A pin's end stays where the pin is.
        if (next <= 0 || next + 1 >= line.size())
            continue;
        if (line[next].y() == from.y())
            moved[next].setY(to.y());
        else if (line[next].x() == from.x())
            moved[next].setX(to.x());
    }
    return inner(DiagramPicture::wireLine(moved.front(), moved.back(), QRectF(), QRectF(), inner(moved)));
}

Route withBend(const QPolygonF &line, const QPointF &at)
{
    if (line.size() < 2)
        return Route();
    int best = 0;
    QPointF bestPoint;
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (int i = 0; i + 1 < line.size(); ++i) {
        const QPointF onIt = nearestOn(line[i], line[i + 1], at);
        const qreal distance = QLineF(onIt, at).length();
        if (distance < bestDistance) {
            best = i;
            bestPoint = onIt;
            bestDistance = distance;
        }
    }
    Route bends = inner(line);
    // The same point twice would be no handle of its own.
    if (bestPoint == line[best] || bestPoint == line[best + 1])
        return bends;
    bends.insert(bends.begin() + best, bestPoint);
    return bends;
}

Route withoutBend(const QPolygonF &line, int corner)
{
    if (corner <= 0 || corner + 1 >= line.size())
        return inner(line);
    const QPolygonF before = simplified(line);
    const auto drawnWithout = [&line](std::initializer_list<int> gone) {
        Route bends;
        for (int i = 1; i + 1 < line.size(); ++i) {
            if (std::find(gone.begin(), gone.end(), i) == gone.end())
                bends.push_back(line[i]);
        }
        if (bends.empty())
            return QPolygonF();
        return simplified(DiagramPicture::wireLine(line.front(), line.back(), QRectF(), QRectF(), bends));
    };
    QPolygonF after = drawnWithout({corner});
    // The square way put the corner back: the run it ends goes too.
    if (after == before)
        after = drawnWithout({corner, corner + 2 < line.size() ? corner + 1 : corner - 1});
    return inner(after);
}

QPolygonF simplified(const QPolygonF &line)
{
    QPolygonF kept;
    for (const QPointF &point : line) {
        if (!kept.isEmpty() && kept.back() == point)
            continue;
        // A point between two on its axis is on a straight run, or where
        // the run turns back: either way not a corner.
        while (kept.size() >= 2 && onOneAxis(kept[kept.size() - 2], kept.back(), point))
            kept.removeLast();
        if (!kept.isEmpty() && kept.back() == point)
            continue;
        kept << point;
    }
    return kept;
}

} // namespace WireRoute
