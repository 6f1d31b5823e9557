// SPDX-License-Identifier: BSD-3-Clause
#include "diagrampicture.h"

#include <drawing/blockshape.h>
#include <drawing/style.h>

#include <QBuffer>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QSvgGenerator>

#include <vector>

#include <algorithm>
#include <limits>
#include <map>

namespace DiagramPicture {

namespace {

// Whether an axis-parallel route keeps out of the inside of both bodies.
bool keepsOut(const QPolygonF &route, const QRectF &first, const QRectF &second)
{
    for (int i = 1; i < route.size(); ++i) {
        const QPointF a = route[i - 1];
        const QPointF b = route[i];
        for (const QRectF &body : {first, second}) {
            // Two runs or edges that only touch do not count as an overlap. A vertical run has no
            // width, so the first test fails for it and the second asks whether its x lies
            // strictly within the body: with a body from 0 to 100, x = 50 is inside and x = 100 is
            // not.
            const bool across = std::max(std::min(a.x(), b.x()), body.left())
                    < std::min(std::max(a.x(), b.x()), body.right())
                || (a.x() == b.x() && a.x() > body.left() && a.x() < body.right());
            const bool through = std::max(std::min(a.y(), b.y()), body.top())
                    < std::min(std::max(a.y(), b.y()), body.bottom())
                || (a.y() == b.y() && a.y() > body.top() && a.y() < body.bottom());
            // Overlap on both axes means the run enters the body only because each run is
            // axis-parallel; for a slanted one this would test its bounding rectangle.
            if (across && through)
                return false;
        }
    }
    return true;
}

} // namespace

QPolygonF wireLine(const QPointF &start, const QPointF &end, const QRectF &fromBody, const QRectF &toBody,
                   const Route &bends)
{
    // Given bends win over everything below: the bodies are not looked at, so such a wire may
    // cross a block.
    if (!bends.empty()) {
        QPolygonF line;
        line << start;
        // A run that turns back on itself is drawn as far as it goes
        // before it turns: bends laid out for pins elsewhere than these (a
        // file's other tool) leave no stub beside the wire.
        const auto to = [&line](const QPointF &point) {
            // Taking a point off can bring another turn back to light, so this repeats. With (0,
            // 0), (50, 0) and a next point of (20, 0), the 50 is dropped and the line goes
            // straight to 20. The start is never removed, as two points are needed to go on, so
            // line.back() stays valid.
            while (line.size() >= 2) {
                const QPointF a = line[line.size() - 2];
                const QPointF b = line.back();
                const bool sameX = a.x() == b.x() && b.x() == point.x();
                const bool sameY = a.y() == b.y() && b.y() == point.y();
                const bool back = (sameX && (b.y() - a.y()) * (point.y() - b.y()) < 0)
                    || (sameY && (b.x() - a.x()) * (point.x() - b.x()) < 0);
                if (!back)
                    break;
                line.removeLast();
            }
            // A bend level with the point before it makes both calls in the loop below ask for the
            // same point; it is added once.
            if (line.back() != point)
                line << point;
        };
        for (const QPointF &bend : bends) {
            // Across at the present height first, then up or down to the bend. From (0, 0) by the
            // bend (50, 30) to (100, 80) the line is (0, 0), (50, 0), (50, 30), (50, 80), (100,
            // 80).
            to(QPointF(bend.x(), line.back().y()));
            to(bend);
        }
        // The last leg swaps the order, up or down first, so that the wire comes into the input's
        // pin along its row.
        to(QPointF(line.back().x(), end.y()));
        to(end);
        return line;
    }
    // How far a wire leaves a pin, or passes a body, before it turns.
    constexpr qreal Clearance = 12;
    // The first way that keeps out of both bodies, tried in order without
    // making the rest (a drag draws its wires again at every step); the
    // last tried where none does.
    QPolygonF last;
    // Each try is left in `last`, which is what gets returned, so a route must be tried here
    // directly before the return. Where either body is null there is nothing to keep out of, and
    // the first try is taken.
    const auto clear = [&](QPolygonF route) {
        last = std::move(route);
        return fromBody.isNull() || toBody.isNull() || keepsOut(last, fromBody, toBody);
    };
    // The plain route, with its upright run halfway. It needs 24 units between the pins so that
    // each end has 12 before the turn: from x = 100 to 124 it turns at 112. Without both bodies it
    // is used whatever the direction, even backwards.
    const qreal middle = (start.x() + end.x()) / 2;
    if ((end.x() >= start.x() + 2 * Clearance || fromBody.isNull() || toBody.isNull())
        && clear(QPolygonF({start, QPointF(middle, start.y()), QPointF(middle, end.y()), end})))
        return last;
    if (!fromBody.isNull() && !toBody.isNull()) {
        // Out of the output to `out`, up or down to the height `lane`, along it to `in`, then to
        // the input's row and into the pin.
        const auto loop = [&](qreal out, qreal lane, qreal in) {
            return clear(QPolygonF({start, QPointF(out, start.y()), QPointF(out, lane), QPointF(in, lane),
                                    QPointF(in, end.y()), end}));
        };
        const qreal out = start.x() + Clearance;
        const qreal in = end.x() - Clearance;
        // Between the bodies, where one is above the other.
        if (fromBody.bottom() + Clearance < toBody.top() || toBody.bottom() + Clearance < fromBody.top()) {
            // Halfway between the facing edges: a box ending at 100 over one starting at 140 gives
            // a lane at 120. The test above asks for more than 12 units between them, so the lane
            // keeps over 6 from either box.
            const qreal gap = fromBody.bottom() < toBody.top() ? (fromBody.bottom() + toBody.top()) / 2
                                                               : (toBody.bottom() + fromBody.top()) / 2;
            if (loop(out, gap, in))
                return last;
        }
        // Below or above both, the shorter way first; then wide of both.
        const qreal below = std::max(fromBody.bottom(), toBody.bottom()) + Clearance;
        const qreal above = std::min(fromBody.top(), toBody.top()) - Clearance;
        // Compares the upright runs of both ways; a tie goes below. With both boxes from 0 to 100,
        // the output at 30 and the input at 50, below (112) costs 82 + 62 and above (-12) costs 42
        // + 62, so above is tried first.
        const bool belowFirst = (below - start.y()) + (below - end.y()) <= (start.y() - above) + (end.y() - above);
        // Turning just past a pin can still cut through the other body where the two overlap
        // sideways. These turns lie beyond the outer sides of both, and are tried second because
        // they make a longer wire.
        const qreal outWide = std::max({start.x(), fromBody.right(), toBody.right()}) + Clearance;
        const qreal inWide = std::min({end.x(), fromBody.left(), toBody.left()}) - Clearance;
        for (const auto &ends : {std::make_pair(out, in), std::make_pair(outWide, inWide)}) {
            if (loop(ends.first, belowFirst ? below : above, ends.second)
                || loop(ends.first, belowFirst ? above : below, ends.second))
                return last;
        }
    }
    // Reached only when no route was clear; the wire is then drawn along the last one, across a
    // body, rather than left out.
    return last;
}

QPainterPath wirePath(const QPointF &start, const QPointF &end, const QRectF &fromBody, const QRectF &toBody,
                      const Route &bends)
{
    QPainterPath path;
    // Makes one open line whose element 0 is the start and element 1 the end of the first run,
    // which junction() reads.
    path.addPolygon(wireLine(start, end, fromBody, toBody, bends));
    return path;
}

QPolygonF wireLine(const Diagram &diagram, const Wire &wire)
{
    const DiagramElement *from = diagram.element(wire.from.element);
    const DiagramElement *to = diagram.element(wire.to.element);
    if (!from || !to)
        return QPolygonF();
    // The icon has no part in where the pins are, so it is left out. Shapes use their own
    // coordinates, hence the element's position added to each tip and box.
    const BlockShape fromShape = shapeOf(*from, false);
    const BlockShape toShape = shapeOf(*to, false);
    return wireLine(from->position + fromShape.tipOf(wire.from.port, false),
                    to->position + toShape.tipOf(wire.to.port, true), fromShape.box().translated(from->position),
                    toShape.box().translated(to->position), diagram.route(wire));
}

Route bendsOf(const QPolygonF &line)
{
    Route bends;
    for (int i = 1; i + 1 < line.size(); ++i) {
        const QPointF before = line[i - 1];
        const QPointF point = line[i];
        const QPointF after = line[i + 1];
        // A point is compared with its neighbours in the given line. Of (0, 0), (50, 0), (50, 30),
        // (50, 80), (100, 80) only (50, 0) and (50, 80) stay, and wireLine() draws the same line
        // from them.
        const bool straight = (before.x() == point.x() && point.x() == after.x())
            || (before.y() == point.y() && point.y() == after.y()) || point == before;
        if (!straight)
            bends.push_back(point);
    }
    return bends;
}

namespace {

// Not to be less than wireLine()'s clearance: a wire led round the outermost box runs that far
// beyond it, and boundsOf() does not add such a lane.
constexpr int Margin = 12;

// Each shape once: a wire's ends are found on them.
std::map<ElementId, BlockShape> shapesOf(const Diagram &diagram)
{
    std::map<ElementId, BlockShape> shapes;
    SharedIcons icons;
    for (const auto &entry : diagram.elements())
        shapes.emplace(entry.first, shapeOf(*entry.second, icons));
    return shapes;
}

QRectF boundsOf(const Diagram &diagram, const std::map<ElementId, BlockShape> &shapes)
{
    QRectF bounds;
    for (const auto &entry : shapes)
        bounds |= entry.second.bounds().translated(diagram.element(entry.first)->position);
    // A wire's bends may take it beyond every element.
    for (const Wire &wire : diagram.wires()) {
        // One unit wide and high because uniting with a null rectangle changes nothing: a bend
        // without a size would not count.
        for (const QPointF &bend : diagram.route(wire))
            bounds |= QRectF(bend, QSizeF(1, 1));
    }
    // A diagram without elements or bends still gives a picture, 124 by 84 units with the margin.
    if (bounds.isEmpty())
        bounds = QRectF(0, 0, 100, 60);
    return bounds.adjusted(-Margin, -Margin, Margin, Margin);
}

void paintWith(QPainter &painter, const Diagram &diagram, const std::map<ElementId, BlockShape> &shapes)
{
    std::map<PortRef, std::vector<QPainterPath>> branches;
    for (const Wire &wire : diagram.wires()) {
        const DiagramElement *from = diagram.element(wire.from.element);
        const DiagramElement *to = diagram.element(wire.to.element);
        if (!from || !to)
            continue;
        // A wire to a port that is gone is still drawn, to the box's corner that tipOf() gives,
        // and it counts for the junction dot too.
        const bool dangling = !diagram.hasPort(wire.from, false) || !diagram.hasPort(wire.to, true);
        painter.setPen(Style::wire(dangling));
        // A path is filled with the current brush, which would colour the area between a wire's
        // bends.
        painter.setBrush(Qt::NoBrush);
        const BlockShape &fromShape = shapes.at(wire.from.element);
        const BlockShape &toShape = shapes.at(wire.to.element);
        const QPainterPath path = wirePath(from->position + fromShape.tipOf(wire.from.port, false),
                                           to->position + toShape.tipOf(wire.to.port, true),
                                           fromShape.box().translated(from->position),
                                           toShape.box().translated(to->position), diagram.route(wire));
        painter.drawPath(path);
        branches[wire.from].push_back(path);
    }
    // Dots come after all wires so that no later wire crosses them, and the blocks after both so
    // that they cover what runs beneath. The caller's pen and brush are not restored.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::ink());
    for (const auto &output : branches) {
        if (const std::optional<QPointF> dot = junction(output.second))
            painter.drawEllipse(*dot, JunctionRadius, JunctionRadius);
    }
    for (const auto &entry : diagram.elements()) {
        painter.save();
        painter.translate(entry.second->position);
        const DiagramElement &element = *entry.second;
        shapes.at(entry.first)
            .paint(&painter, false,
                   element.isPlaceholder() ? element.inputs() + element.outputs() : QStringList());
        painter.restore();
    }
}

QByteArray svg(const Diagram &diagram, const std::map<ElementId, BlockShape> &shapes, const QRectF &area)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(area.size().toSize());
    generator.setViewBox(QRectF(QPointF(0, 0), area.size()));
    generator.setTitle(QStringLiteral("FBD diagram"));
    QPainter painter;
    if (!painter.begin(&generator))
        return QByteArray();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), area.size()), Style::background());
    // Moves the area's top left corner to (0, 0), where the view box starts. The background is
    // filled before this, in the picture's own coordinates.
    painter.translate(-area.topLeft());
    paintWith(painter, diagram, shapes);
    // The drawing must be ended before the buffer is read, as its last parts are written only
    // then.
    painter.end();
    return buffer.data();
}

QByteArray pdf(const Diagram &diagram, const std::map<ElementId, BlockShape> &shapes, const QRectF &area)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("FBD diagram"));
    writer.setCreator(QStringLiteral("fbd-editor"));
    // A point per unit, as far as a PDF page reaches (200 inches a side);
    // a larger diagram is scaled onto the largest page.
    constexpr qreal Largest = 14400;
    // Never enlarges: a diagram 28800 units wide is drawn at 0.5, one within the limit at 1.
    const qreal scale = qMin(qreal(1), Largest / qMax(area.width(), area.height()));
    // At 72 dots per inch a painter's unit is one point, the unit the page size is given in;
    // another resolution would make drawing and page differ.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The exact match keeps the page at the diagram's size instead of taking a standard page close
    // to it.
    writer.setPageSize(QPageSize(area.size() * scale, QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer))
        return QByteArray();
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaled before it is moved, so that the offset below is in diagram units.
    painter.scale(scale, scale);
    painter.translate(-area.topLeft());
    paintWith(painter, diagram, shapes);
    painter.end();
    return buffer.data();
}

} // namespace

std::optional<QPointF> junction(const std::vector<QPainterPath> &branches)
{
    if (branches.size() < 2)
        return std::nullopt;
    const QPointF start = branches.front().elementAt(0);
    qreal split = std::numeric_limits<qreal>::max();
    for (const QPainterPath &branch : branches) {
        // One branch that does not fit leaves the whole output without a dot, not just itself.
        if (branch.elementCount() < 2)
            return std::nullopt;
        const QPointF first = branch.elementAt(1);
        // Every branch leaves the output along its row.
        if (QPointF(branch.elementAt(0)) != start || first.y() != start.y())
            return std::nullopt;
        // Branches that leave to the right share the row as far as the nearest turn: first runs
        // ending at 112, 140 and 126 put the dot at 112.
        split = std::min(split, first.x());
    }
    return QPointF(split, start.y());
}

QRectF bounds(const Diagram &diagram)
{
    return boundsOf(diagram, shapesOf(diagram));
}

void paint(QPainter &painter, const Diagram &diagram)
{
    paintWith(painter, diagram, shapesOf(diagram));
}

QImage render(const Diagram &diagram)
{
    const std::map<ElementId, BlockShape> shapes = shapesOf(diagram);
    const QRectF area = boundsOf(diagram, shapes);
    // Far too large a picture is cut to what a PNG viewer can take.
    const QSize size = area.size().toSize().boundedTo(QSize(16000, 16000)) + QSize(1, 1);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Style::background());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.topLeft());
    paintWith(painter, diagram, shapes);
    painter.end();
    return image;
}

Format formatOf(const QString &fileName)
{
    // Only what follows the last dot counts, in either case: "plan.v2.SVG" is an SVG.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("svg") ? Format::Svg
        : suffix == QLatin1String("pdf")  ? Format::Pdf
                                          : Format::Png;
}

QString formatName(Format format)
{
    return format == Format::Svg ? QStringLiteral("svg")
        : format == Format::Pdf  ? QStringLiteral("pdf")
                                 : QStringLiteral("png");
}

Format formatNamed(const QString &name)
{
    // Reads back what formatName() gives, so the two change together. Case matters here, unlike in
    // formatOf(): "SVG" falls to PNG.
    return name == QLatin1String("svg") ? Format::Svg : name == QLatin1String("pdf") ? Format::Pdf : Format::Png;
}

QByteArray encode(const Diagram &diagram, Format format)
{
    if (format == Format::Png) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // render() builds its own shapes; the other two formats share the ones built below for
        // both the area and the drawing.
        return render(diagram).save(&buffer, "PNG") ? buffer.data() : QByteArray();
    }
    const std::map<ElementId, BlockShape> shapes = shapesOf(diagram);
    const QRectF area = boundsOf(diagram, shapes);
    return format == Format::Svg ? svg(diagram, shapes, area) : pdf(diagram, shapes, area);
}

} // namespace DiagramPicture
