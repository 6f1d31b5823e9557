// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QColor>
#include <QPen>

// The colours and pens of blocks, wires and the canvas, on screen and in
// pictures alike: one place to change how a diagram looks.
namespace Style {

inline QColor ink()
{
    return QColor(0x1f, 0x1f, 0x1f);
}
inline QColor paper()
{
    return QColor(0xf4, 0xf6, 0xfa);
}
// What a file names and nothing here provides: a placeholder's pins, a
// wire to a port that is gone.
inline QColor missing()
{
    return QColor(0xc0, 0x20, 0x20);
}
inline QColor selection()
{
    return QColor(0x2a, 0x6f, 0xdb);
}
// A block far out, drawn as a filled box.
inline QColor distant()
{
    return QColor(0x6f, 0x73, 0x7a);
}
inline QColor background()
{
    return Qt::white;
}

// The canvas's grid: a line every step, every fifth one darker.
inline QColor gridLine(bool major)
{
    return major ? QColor(0xdc, 0xe0, 0xe8) : QColor(0xee, 0xf0, 0xf4);
}

constexpr qreal LineWidth = 1.5;

inline QPen outline(bool marked = false)
{
    return QPen(marked ? missing() : ink(), LineWidth);
}
// Another tool's element, kept and not understood.
inline QPen foreignOutline()
{
    return QPen(missing(), LineWidth, Qt::DashLine);
}
// A wire; one whose port is missing (kept from a file) is dashed and marked.
inline QPen wire(bool dangling)
{
    return QPen(dangling ? missing() : ink(), LineWidth, dangling ? Qt::DashLine : Qt::SolidLine);
}
// The wire being drawn from a pin.
inline QPen rubberWire()
{
    return QPen(selection(), LineWidth);
}
// While a diagram runs: a pin's value, a forced variable's mark, a wire
// that carries the value of the cycle before (where a loop is broken).
inline QColor onlineValue()
{
    return QColor(0x0b, 0x6b, 0x3a);
}
inline QColor forced()
{
    return QColor(0xd9, 0x5f, 0x02);
}
inline QPen feedbackWire()
{
    return QPen(forced(), 2, Qt::DashLine);
}

inline QPen selectionFrame()
{
    return QPen(selection(), 2, Qt::DashLine);
}

} // namespace Style
