// SPDX-License-Identifier: BSD-3-Clause
#include "blockpicture.h"

#include <drawing/blockshape.h>
#include <drawing/style.h>

#include <QJsonArray>
#include <QPainter>

namespace {
// Turns a block's JSON description into an image: the port names become the pin rows of a
// BlockShape, whose bounds plus a margin set the image size and the painter's origin.
constexpr int Margin = 12; // around the whole picture

QStringList names(const QJsonArray &ports)
{
    QStringList list;
    // A port without a name adds an empty string, so the ports after it keep their rows.
    for (const QJsonValue &port : ports)
        list << port[QLatin1String("name")].toString();
    return list;
}
} // namespace

QImage BlockPicture::render(const QJsonObject &description, const QIcon &icon)
{
    const BlockShape shape(description[QLatin1String("title")].toString(), icon,
                           names(description[QLatin1String("inputs")].toArray()),
                           names(description[QLatin1String("outputs")].toArray()));
    const QRectF bounds = shape.bounds().adjusted(-Margin, -Margin, Margin, Margin);
    // The extra pixel keeps the far edges inside when the size rounds down.
    QImage image(bounds.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Style::background());

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-bounds.topLeft());
    shape.paint(&painter);
    painter.end();
    return image;
}
