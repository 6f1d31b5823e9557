// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QIcon>
#include <QImage>
#include <QJsonObject>

// Draws a block as an FBD editor shows it on a diagram: a box with the icon
// and title on top, inputs on the left, outputs on the right.
class BlockPicture
{
public:
    // `description` is a BlockReport's JSON (type, title, inputs, outputs).
    static QImage render(const QJsonObject &description, const QIcon &icon);
};
