// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <fbd_runtime.h>

#include <QString>

// A value as the runtime holds it: the data type tells which member of the
// runtime libraries' fbd_value it is in.
struct Value {
    enum Type : quint8 {
        Unknown, // no value: a type the runtime does not compute, or a block that does not run
        Bool,
        Int,  // SINT … LINT, BYTE … LWORD
        Real, // IEEE 754 single precision
        LReal
    };

    Type type = Unknown;
    fbd_value value{};

    // The type an IEC 61131-3 elementary type name stands for ("REAL",
    // "dint"); Unknown for others (TIME, STRING, a derived type).
    static Type typeNamed(const QString &name);
    static const char *typeName(Type type);

    // A literal as a variable box or a forced value writes it: 10.0,
    // REAL#2.5, -3, 16#FF, 1_000, 1e-3, TRUE. With `wanted` Unknown the
    // literal's own type (a number with a point or an exponent is REAL, a
    // whole one INT); otherwise converted to `wanted`, refused (false) when
    // it is not a value of that type. A wanted REAL or LREAL takes inf,
    // -inf and nan too, as text() writes them.
    static bool parse(const QString &text, Type wanted, Value &out);

    // `this` as `type`: a number's conversions as IEC 61131-3's *_TO_*
    // functions make them (REAL to INT rounds to the nearest), BOOL is 0 or 1.
    Value as(Type type) const;

    // "2.5", "-inf", "nan", "TRUE", "-3"; "?" when unknown. A REAL is
    // written with the fewest digits that read back as the same float.
    QString text() const;

    bool operator==(const Value &other) const;
};
