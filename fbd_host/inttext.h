// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QRegularExpression>
#include <QString>

// An int property's value from text, the command line's or a file's. Qt's
// own conversion would cut a larger number to 32 bits before the block
// sees it, so such a number is told apart from one that is no number.
enum class IntText { Valid, BeyondInt, NotANumber };

inline IntText readInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    if (ok)
        return IntText::Valid;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(text.trimmed()).hasMatch() ? IntText::BeyondInt : IntText::NotANumber;
}
