// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>
#include <QStringList>

// A variable the POU's interface declares, as the variables table shows
// it. `origin` names the declaration of the file it was read from (0: a
// new one), so what the table does not show of it is kept.
struct Declaration {
    enum Class { Input, Output, InOut, Local, Temp, External, Global, Access };

    Class varClass = Local;
    QString name;
    QString type;         // "REAL", "BOOL", a derived type's name
    QString initialValue; // a simple value's text; empty for none
    QString comment;
    quint64 origin = 0;

    bool operator==(const Declaration &other) const
    {
        return varClass == other.varClass && name == other.name && type == other.type
            && initialValue == other.initialValue && comment == other.comment && origin == other.origin;
    }
    bool operator!=(const Declaration &other) const { return !(*this == other); }

    // "input", "output", … for each class; the file's list names
    // ("inputVars", …) are the PLCopen room's.
    static QString className(Class varClass);
    static QStringList classNames();
};

// What a variable box's expression names.
namespace Expression {

// A literal of IEC 61131-3: a number (12, -3.5, 1e-3, 16#FF, 1_000), a
// typed one (REAL#2.5, T#5s), TRUE or FALSE, a quoted string.
bool isLiteral(const QString &text);
// The variable an expression names: "speed" of "speed", "fb.Q" and
// "a[3]"; empty for a literal or nothing.
QString variableName(const QString &text);

} // namespace Expression
