// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

// A diagram drawn as the editor's canvas draws it, for pictures: the same
// shapes (BlockShape) and the same wire paths.
namespace DiagramPicture {

// A wire from an output to an input: across, down or up, across. One
// that runs back (its input left of its output) goes round both bodies,
// `fromBody` and `toBody`, below or above them, never through them, so it
// cannot be read as a wire the other way.
//
// With bend points (a route the user or the file gave) it runs through
// each in turn instead, across and then up or down between two of them, so
// it stays square: it leaves its output and meets its input across.
QPolygonF wireLine(const QPointF &start, const QPointF &end, const QRectF &fromBody = QRectF(),
                   const QRectF &toBody = QRectF(), const Route &bends = Route());
QPainterPath wirePath(const QPointF &start, const QPointF &end, const QRectF &fromBody = QRectF(),
                      const QRectF &toBody = QRectF(), const Route &bends = Route());
// The wire's line as the diagram draws it, from its output's pin to its
// input's; empty when an end is missing.
QPolygonF wireLine(const Diagram &diagram, const Wire &wire);
// The corners of a line, without its ends and without points on a straight
// run: the bend points that draw it again.
Route bendsOf(const QPolygonF &line);
QImage render(const Diagram &diagram);

// Where the wires of one output part, for a junction dot: the end of the
// shortest first run out of the output they all share. None for fewer
// than two.
std::optional<QPointF> junction(const std::vector<QPainterPath> &branches);
constexpr qreal JunctionRadius = 3;

// What a picture of the diagram is written as: by the file name's suffix,
// PNG for any other.
enum class Format { Png, Svg, Pdf };
Format formatOf(const QString &fileName);
QString formatName(Format format); // "png", "svg", "pdf"
Format formatNamed(const QString &name);

// The area the diagram covers, with a margin.
QRectF bounds(const Diagram &diagram);
// The diagram drawn onto `painter`, whose coordinates are the diagram's.
void paint(QPainter &painter, const Diagram &diagram);
// The picture's bytes: a PNG image, an SVG drawing (every line and text a
// vector of its own), or a one-page PDF of the diagram's size. Empty when
// encoding fails.
QByteArray encode(const Diagram &diagram, Format format);

} // namespace DiagramPicture
