// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace DivfTest {

// An expected message, whole, where {any} stands for any text.
inline QRegularExpression textPattern(const QString &text)
{
    QStringList parts = text.split(QStringLiteral("{any}"));
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    return QRegularExpression(QStringLiteral("\\A") + parts.join(QStringLiteral(".*")) + QStringLiteral("\\z"),
                              QRegularExpression::DotMatchesEverythingOption);
}

} // namespace DivfTest
