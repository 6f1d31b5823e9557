// SPDX-License-Identifier: BSD-3-Clause
#include "wireroute.h"

#include <drawing/blockshape.h>
#include <drawing/diagrampicture.h>

#include <QHash>
#include <QLineF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <queue>
#include <unordered_map>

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

// How far a way keeps from an element it passes: the canvas's lanes.
constexpr qreal Clearance = 12;
// A bend costs as much as this much more length.
constexpr qreal BendCost = 40;
// Past this many elements near a wire the search is not worth its cost
// (its grid grows with the square of their number).
constexpr std::size_t MostNear = 200;

// The elements' areas, found by where they are: a wire looks at those
// near it only, so a large diagram costs per wire what a small one does.
class Obstacles
{
public:
    explicit Obstacles(const Diagram &diagram)
    {
        for (const auto &entry : diagram.elements()) {
            const BlockShape shape = shapeOf(*entry.second, false);
            const QRectF area = shape.bounds().translated(entry.second->position);
            const QRectF box = shape.box().translated(entry.second->position);
            const int index = int(m_areas.size());
            m_areas.push_back({entry.first, area, box});
            // A huge one (a file's comment may be) is looked at by every wire.
            if (!fewCells(area)) {
                m_large.push_back(index);
                continue;
            }
            for (const quint64 cell : cellsOf(area))
                m_cells[cell].push_back(index);
        }
    }

    struct Area {
        ElementId id;
        QRectF withPins;
        QRectF box;
    };
    // The areas meeting `window`, each once.
    std::vector<const Area *> near(const QRectF &window) const
    {
        std::vector<const Area *> found;
        if (!fewCells(window)) {
            // A wire across much of a large diagram: every area is looked at.
            for (const Area &area : m_areas) {
                if (area.withPins.intersects(window))
                    found.push_back(&area);
            }
            return found;
        }
        std::vector<int> indices = m_large;
        for (const quint64 cell : cellsOf(window)) {
            const auto it = m_cells.find(cell);
            if (it != m_cells.end())
                indices.insert(indices.end(), it->second.begin(), it->second.end());
        }
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        for (const int index : indices) {
            if (m_areas[index].withPins.intersects(window))
                found.push_back(&m_areas[index]);
        }
        return found;
    }

private:
    static constexpr qreal CellSize = 256;
    static constexpr qint64 MostCells = 4096;
    static bool fewCells(const QRectF &area)
    {
        return (std::floor(area.right() / CellSize) - std::floor(area.left() / CellSize) + 1)
            * (std::floor(area.bottom() / CellSize) - std::floor(area.top() / CellSize) + 1)
            <= MostCells;
    }
    // The cells an area meets; asked only where fewCells() holds.
    static std::vector<quint64> cellsOf(const QRectF &area)
    {
        std::vector<quint64> cells;
        const qint64 left = qint64(std::floor(area.left() / CellSize));
        const qint64 right = qint64(std::floor(area.right() / CellSize));
        const qint64 top = qint64(std::floor(area.top() / CellSize));
        const qint64 bottom = qint64(std::floor(area.bottom() / CellSize));
        for (qint64 x = left; x <= right; ++x) {
            for (qint64 y = top; y <= bottom; ++y)
                cells.push_back((quint64(quint32(qint32(x))) << 32) | quint32(qint32(y)));
        }
        return cells;
    }
    std::vector<Area> m_areas;
    std::unordered_map<quint64, std::vector<int>> m_cells;
    std::vector<int> m_large;
};

// Whether the square line passes through the inside of any of `bodies`
// (a run along one axis too, when strictly inside across it).
bool blocked(const QPolygonF &line, const std::vector<QRectF> &bodies)
{
    for (int i = 1; i < line.size(); ++i) {
        const QRectF run = QRectF(line[i - 1], line[i]).normalized();
        for (const QRectF &body : bodies) {
            if (run.right() > body.left() && run.left() < body.right() && run.bottom() > body.top()
                && run.top() < body.bottom())
                return true;
        }
    }
    return false;
}

// The square way from `start` (leaving to the right) to `end` (reached
// from the left) clear of `bodies`, on lanes a clearance from them: a
// search over the grid of those lanes, each run's length plus a cost per
// bend. Empty when there is none.
QPolygonF searchWay(const QPointF &start, const QPointF &end, const std::vector<QRectF> &bodies,
                    const QRectF &window)
{
    std::vector<qreal> xs{start.x(),           end.x(),       start.x() + Clearance,
                          end.x() - Clearance, window.left(), window.right()};
    std::vector<qreal> ys{start.y(), end.y(), window.top(), window.bottom()};
    for (const QRectF &body : bodies) {
        // The bodies are inflated by a little less than the clearance, so
        // their lanes are free.
        xs.push_back(body.left() - 1);
        xs.push_back(body.right() + 1);
        ys.push_back(body.top() - 1);
        ys.push_back(body.bottom() + 1);
    }
    for (auto *axis : {&xs, &ys}) {
        std::sort(axis->begin(), axis->end());
        axis->erase(std::unique(axis->begin(), axis->end()), axis->end());
    }
    const int columns = int(xs.size());
    const int rows = int(ys.size());
    // The doubled grid: even indices the lanes' crossings, odd ones the
    // runs between two of them; each marked where a body covers it.
    const int wide = 2 * columns - 1;
    const int high = 2 * rows - 1;
    std::vector<char> covered(std::size_t(wide) * high, 0);
    const auto coordinate = [](const std::vector<qreal> &axis, int doubled) {
        return doubled % 2 == 0 ? axis[doubled / 2] : (axis[doubled / 2] + axis[doubled / 2 + 1]) / 2;
    };
    const auto firstAfter = [&](const std::vector<qreal> &axis, int count, qreal value) {
        // The first doubled index whose coordinate is beyond `value`.
        int low = 0;
        int high = count;
        while (low < high) {
            const int mid = (low + high) / 2;
            if (coordinate(axis, mid) > value)
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    };
    for (const QRectF &body : bodies) {
        const int left = firstAfter(xs, wide, body.left());
        const int top = firstAfter(ys, high, body.top());
        for (int x = left; x < wide && coordinate(xs, x) < body.right(); ++x) {
            for (int y = top; y < high && coordinate(ys, y) < body.bottom(); ++y)
                covered[std::size_t(y) * wide + x] = 1;
        }
    }
    const auto indexOf = [](const std::vector<qreal> &axis, qreal value) {
        return int(std::lower_bound(axis.begin(), axis.end(), value) - axis.begin());
    };
    const int startX = indexOf(xs, start.x());
    const int startY = indexOf(ys, start.y());
    const int endX = indexOf(xs, end.x());
    const int endY = indexOf(ys, end.y());

    // Directions: 0 right, 1 down, 2 left, 3 up.
    constexpr std::array<int, 4> stepX{1, 0, -1, 0};
    constexpr std::array<int, 4> stepY{0, 1, 0, -1};
    const auto state = [&](int x, int y, int direction) { return (std::size_t(y) * columns + x) * 4 + direction; };
    std::vector<qreal> cost(std::size_t(columns) * rows * 4, std::numeric_limits<qreal>::infinity());
    std::vector<int> cameFrom(cost.size(), -1);
    using Entry = std::pair<qreal, std::size_t>; // estimate, state
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const auto estimate = [&](int x, int y) { return std::abs(xs[x] - end.x()) + std::abs(ys[y] - end.y()); };
    cost[state(startX, startY, 0)] = 0;
    open.emplace(estimate(startX, startY), state(startX, startY, 0));
    std::size_t reached = std::numeric_limits<std::size_t>::max();
    while (!open.empty()) {
        const auto [guess, current] = open.top();
        open.pop();
        const int direction = int(current % 4);
        const int x = int(current / 4 % columns);
        const int y = int(current / 4 / columns);
        const qreal sofar = cost[current];
        if (guess > sofar + estimate(x, y) + 1e-9)
            continue; // reached more cheaply since
        if (x == endX && y == endY && direction == 0) {
            reached = current;
            break;
        }
        for (int turn = 0; turn < 4; ++turn) {
            if (turn == (direction + 2) % 4)
                continue; // never straight back
            // Out of the output to the right first, into the input from
            // the left last.
            if (x == startX && y == startY && turn != 0)
                continue;
            const int nx = x + stepX[turn];
            const int ny = y + stepY[turn];
            if (nx < 0 || ny < 0 || nx >= columns || ny >= rows)
                continue;
            if ((nx == endX && ny == endY && turn != 0) || covered[std::size_t(y + ny) * wide + (x + nx)]
                || covered[std::size_t(2 * ny) * wide + 2 * nx])
                continue;
            const qreal next = sofar + std::abs(xs[nx] - xs[x]) + std::abs(ys[ny] - ys[y])
                + (turn != direction ? BendCost : 0);
            const std::size_t to = state(nx, ny, turn);
            if (next < cost[to]) {
                cost[to] = next;
                cameFrom[to] = int(current);
                open.emplace(next + estimate(nx, ny), to);
            }
        }
    }
    if (reached == std::numeric_limits<std::size_t>::max())
        return QPolygonF();
    QPolygonF way;
    for (std::size_t at = reached;; at = std::size_t(cameFrom[at])) {
        way.prepend(QPointF(xs[int(at / 4 % columns)], ys[int(at / 4 / columns)]));
        if (cameFrom[at] < 0)
            break;
    }
    return simplified(way);
}

} // namespace

Routes around(const Diagram &diagram, const std::vector<Wire> &wires)
{
    Routes routes;
    if (wires.empty())
        return routes;
    const Obstacles obstacles(diagram);
    for (const Wire &wire : wires) {
        const DiagramElement *from = diagram.element(wire.from.element);
        const DiagramElement *to = diagram.element(wire.to.element);
        if (!from || !to)
            continue;
        const BlockShape fromShape = shapeOf(*from, false);
        const BlockShape toShape = shapeOf(*to, false);
        const QPointF start = from->position + fromShape.tipOf(wire.from.port, false);
        const QPointF end = to->position + toShape.tipOf(wire.to.port, true);
        const QRectF fromBox = fromShape.box().translated(from->position);
        const QRectF toBox = toShape.box().translated(to->position);
        const auto inflated = [](const QRectF &area) {
            return area.adjusted(-Clearance + 1, -Clearance + 1, Clearance - 1, Clearance - 1);
        };
        Route route;
        // Near the two ends first, then wider.
        for (const qreal reach : {qreal(160), qreal(640)}) {
            const QRectF window = QRectF(start, end).normalized().adjusted(-reach, -reach, reach, reach);
            const std::vector<const Obstacles::Area *> near = obstacles.near(window);
            if (near.size() > MostNear)
                break;
            std::vector<QRectF> bodies;
            for (const Obstacles::Area *area : near) {
                // The two ends' own pins are where the wire starts and ends.
                if (area->id == from->id || area->id == to->id)
                    bodies.push_back(inflated(area->box));
                else
                    bodies.push_back(inflated(area->withPins));
            }
            const QPolygonF own = DiagramPicture::wireLine(start, end, fromBox, toBox, Route());
            if (!blocked(own, bodies))
                break; // the canvas's own way is clear
            const QPolygonF way = searchWay(start, end, bodies, window);
            if (!way.isEmpty()) {
                route = inner(way);
                break;
            }
        }
        routes[wire] = route;
    }
    return routes;
}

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
