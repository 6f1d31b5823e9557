// SPDX-License-Identifier: BSD-3-Clause
#include "diagrampicture.h"

#include "blockshape.h"

#include <QPainter>

#include <map>

namespace DiagramPicture {

// Draws a whole diagram into an image. A first pass builds each element's shape and adds up the
// area they cover, which sets the image size and the painter's origin. Wires are then drawn
// between pin tips looked up on those stored shapes, and the elements go on last, over the wires.
QPainterPath wirePath(const QPointF &start, const QPointF &end)
{
    // From (0, 0) to (100, 40) the corners fall at (50, 0) and (50, 40).
    const qreal middle = (start.x() + end.x()) / 2;
    QPainterPath path(start);
    path.lineTo(middle, start.y());
    path.lineTo(middle, end.y());
    path.lineTo(end);
    return path;
}

QImage render(const Diagram &diagram)
{
    constexpr int Margin = 12;
    // Each shape once: a wire's ends are found on them.
    std::map<int, BlockShape> shapes;
    QRectF bounds;
    for (const auto &entry : diagram.elements()) {
        const BlockShape &shape = shapes.emplace(entry.first, shapeOf(*entry.second)).first->second;
        bounds |= shape.bounds().translated(entry.second->position);
    }
    if (bounds.isEmpty())
        bounds = QRectF(0, 0, 100, 60);
    bounds.adjust(-Margin, -Margin, Margin, Margin);
    // Far too large a picture is cut to what a PNG viewer can take.
    const QSize size = bounds.size().toSize().boundedTo(QSize(16000, 16000)) + QSize(1, 1);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the area's top left corner at pixel (0, 0), so a picture cut to the size limit loses
    // its right and bottom.
    painter.translate(-bounds.topLeft());
    for (const Wire &wire : diagram.wires()) {
        const DiagramElement *from = diagram.element(wire.from.element);
        const DiagramElement *to = diagram.element(wire.to.element);
        if (!from || !to)
            continue;
        // A wire naming a port its element lacks is still drawn, in dashed red: tipOf() then
        // answers the box's top corner on that side.
        const bool dangling = !diagram.hasPort(wire.from, false) || !diagram.hasPort(wire.to, true);
        painter.setPen(QPen(dangling ? QColor(0xc0, 0x20, 0x20) : QColor(0x1f, 0x1f, 0x1f), 1.5,
                            dangling ? Qt::DashLine : Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wirePath(from->position + shapes.at(wire.from.element).tipOf(wire.from.port, false),
                                  to->position + shapes.at(wire.to.element).tipOf(wire.to.port, true)));
    }
    for (const auto &entry : diagram.elements()) {
        painter.save();
        painter.translate(entry.second->position);
        const DiagramElement &element = *entry.second;
        // A placeholder passes all its port names as marked, so each pin gets the marked outline.
        shapes.at(entry.first)
            .paint(&painter, false,
                   element.isPlaceholder() ? element.inputs() + element.outputs() : QStringList());
        painter.restore();
    }
    painter.end();
    return image;
}

} // namespace DiagramPicture
