// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

// A diagram drawn as the editor's canvas draws it, for pictures: the same
// shapes (BlockShape) and the same wire paths.
namespace DiagramPicture {

// A wire from an output to an input: across, down or up, across. One
// that runs back (its input left of its output) goes round both bodies,
// `fromBody` and `toBody`, below or above them, never through them, so it
// cannot be read as a wire the other way.
QPainterPath wirePath(const QPointF &start, const QPointF &end, const QRectF &fromBody = QRectF(),
                      const QRectF &toBody = QRectF());
QImage render(const Diagram &diagram);

} // namespace DiagramPicture
