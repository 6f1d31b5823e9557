// SPDX-License-Identifier: BSD-3-Clause
#include "blockpicture.h"

#include <QJsonArray>
#include <QPainter>

namespace {
// Draws a block from its JSON description: a rounded box with icon and title in the header, and
// below it one row per port, inputs on the left and outputs on the right. render() sizes the box
// and the image from the port counts and these constants, and drawPorts() places pins on the same
// grid.
constexpr int Margin = 12;    // around the whole picture
constexpr int PinLength = 16; // port stubs outside the box
constexpr int BoxWidth = 120;
constexpr int HeaderHeight = 40;
constexpr int RowHeight = 18;
constexpr int IconSize = 30;

void drawPorts(QPainter &painter, const QJsonArray &ports, const QRect &box, bool inputs)
{
    for (int row = 0; row < ports.size(); ++row) {
        // The middle of the row: with the box top at 12, row 0 lies at 12 + 40 + 9 = 61 and row 1
        // at 79.
        const int y = box.top() + HeaderHeight + row * RowHeight + RowHeight / 2;
        const int edge = inputs ? box.left() : box.right();
        const int tip = inputs ? edge - PinLength : edge + PinLength;
        painter.drawLine(tip, y, edge, y);
        // Each side gets 52 pixels, x 32 to 83 for inputs and 91 to 142 for outputs, so the labels
        // do not overlap.
        const QRect label = inputs
            ? QRect(edge + 4, y - RowHeight / 2, box.width() / 2 - 8, RowHeight)
            : QRect(box.center().x() + 4, y - RowHeight / 2, box.width() / 2 - 8, RowHeight);
        painter.drawText(label, Qt::AlignVCenter | (inputs ? Qt::AlignLeft : Qt::AlignRight),
                         ports.at(row)[QLatin1String("name")].toString());
    }
}
} // namespace

QImage BlockPicture::render(const QJsonObject &description, const QIcon &icon)
{
    const QJsonArray inputs = description[QLatin1String("inputs")].toArray();
    const QJsonArray outputs = description[QLatin1String("outputs")].toArray();
    // At least one row, so a block without ports still has a body. Three inputs and one output
    // give 3 rows and a box 40 + 54 + 6 = 100 high.
    const int rows = qMax(1, qMax(inputs.size(), outputs.size()));
    const QRect box(Margin + PinLength, Margin, BoxWidth, HeaderHeight + rows * RowHeight + 6);

    // QRect's right() and bottom() are the last pixel inside, hence the + 1: the width is 147 + 16
    // + 12 + 1 = 176.
    QImage image(box.right() + PinLength + Margin + 1, box.bottom() + Margin + 1,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);

    painter.setPen(QPen(QColor(0x1f, 0x1f, 0x1f), 1.5));
    painter.setBrush(QColor(0xf4, 0xf6, 0xfa));
    painter.drawRoundedRect(box, 4, 4);
    painter.drawLine(box.left(), box.top() + HeaderHeight, box.right(), box.top() + HeaderHeight);

    const QRect iconRect(box.left() + 5, box.top() + (HeaderHeight - IconSize) / 2, IconSize, IconSize);
    icon.paint(&painter, iconRect);
    QFont titleFont = font;
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.drawText(QRect(iconRect.right() + 6, box.top(), box.right() - iconRect.right() - 10, HeaderHeight),
                     Qt::AlignVCenter | Qt::AlignLeft, description[QLatin1String("title")].toString());
    // Back to the regular font, or the port names would be bold too.
    painter.setFont(font);

    drawPorts(painter, inputs, box, true);
    drawPorts(painter, outputs, box, false);
    painter.end();
    return image;
}
