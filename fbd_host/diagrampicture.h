// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "diagram.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>

// A diagram drawn as the editor's canvas draws it, for pictures: the same
// shapes (BlockShape) and the same wire paths.
namespace DiagramPicture {

// A wire from an output to an input: across, down or up, across.
QPainterPath wirePath(const QPointF &start, const QPointF &end);
QImage render(const Diagram &diagram);

} // namespace DiagramPicture
