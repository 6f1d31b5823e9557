// SPDX-License-Identifier: BSD-3-Clause
#include "declaration.h"

#include <QCoreApplication>
#include <QRegularExpression>

// Gives the display names of the variable classes and finds which variable a box's expression
// names. A class is looked up by its enum number, so the list of names must keep the enum's order;
// a number beyond the list gives an empty string. For an expression the literal test comes first,
// because TRUE or T#5s would otherwise be cut down to something that looks like a name.
QString Declaration::className(Class varClass)
{
    return classNames().value(int(varClass));
}

QStringList Declaration::classNames()
{
    return {QCoreApplication::translate("Declaration", "input"),
            QCoreApplication::translate("Declaration", "output"),
            QCoreApplication::translate("Declaration", "in/out"),
            QCoreApplication::translate("Declaration", "local"),
            QCoreApplication::translate("Declaration", "temp"),
            QCoreApplication::translate("Declaration", "external"),
            QCoreApplication::translate("Declaration", "global"),
            QCoreApplication::translate("Declaration", "access")};
}

namespace Expression {

bool isLiteral(const QString &text)
{
    static const QRegularExpression literal(
        QStringLiteral("^(?:[+-]?(?:\\d[\\d_]*(?:\\.\\d[\\d_]*)?(?:[eE][+-]?\\d+)?|(?:2|8|16)#[0-9A-Fa-f_]+)"
                       "|[A-Za-z_][A-Za-z0-9_]*#[^\\s]+"
                       "|TRUE|FALSE"
                       "|'[^']*'|\"[^\"]*\")$"),
        QRegularExpression::CaseInsensitiveOption);
    return literal.match(text.trimmed()).hasMatch();
}

QString variableName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isLiteral(trimmed))
        return QString();
    // Only the leading identifier is taken, so "%IX0.1" gives "%IX0"; text that starts with no
    // identifier, such as "(a)", comes back whole.
    static const QRegularExpression name(QStringLiteral("^%?[A-Za-z_][A-Za-z0-9_]*"));
    const QRegularExpressionMatch match = name.match(trimmed);
    return match.hasMatch() ? match.captured(0) : trimmed;
}

} // namespace Expression
