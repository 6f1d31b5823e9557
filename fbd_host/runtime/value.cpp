// SPDX-License-Identifier: BSD-3-Clause
#include "value.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

// Turns IEC 61131-3 literals into typed values, converts those between types, and writes and
// compares them. parse() splits off a type prefix, lets parseNumber() read the digits, then stores
// the result as the wanted type or, without one, the literal's own. The rule shared throughout is
// that type names the one member of value that counts, so the functions switch on it before
// touching value. Integer and bit-string type names all become the single Int type.
Value::Type Value::typeNamed(const QString &name)
{
    const QString upper = name.trimmed().toUpper();
    if (upper == QLatin1String("BOOL"))
        return Bool;
    if (upper == QLatin1String("REAL"))
        return Real;
    if (upper == QLatin1String("LREAL"))
        return LReal;
    static const QStringList integers{QStringLiteral("SINT"),  QStringLiteral("INT"),   QStringLiteral("DINT"),
                                      QStringLiteral("LINT"),  QStringLiteral("USINT"), QStringLiteral("UINT"),
                                      QStringLiteral("UDINT"), QStringLiteral("ULINT"), QStringLiteral("BYTE"),
                                      QStringLiteral("WORD"),  QStringLiteral("DWORD"), QStringLiteral("LWORD")};
    return integers.contains(upper) ? Int : Unknown;
}

const char *Value::typeName(Type type)
{
    switch (type) {
    case Bool:
        return "BOOL";
    // The declared width is not kept: DINT or BYTE read by typeNamed() comes back as INT here.
    case Int:
        return "INT";
    case Real:
        return "REAL";
    case LReal:
        return "LREAL";
    case Unknown:
        break;
    }
    return "";
}

namespace {

// A number of IEC 61131-3 without its type: 12, -3.5, 1e-3, 1_000, 16#FF.
// Returns false when it is none.
bool parseNumber(QString text, bool &whole, qint64 &integer, double &number)
{
    text.remove(QLatin1Char('_'));
    if (text.isEmpty())
        return false;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    // The sign is already gone, so -16#FF is read as base 16 with the digits FF and gives -255.
    const int hash = int(text.indexOf(QLatin1Char('#')));
    bool ok = false;
    if (hash > 0) {
        const int base = text.left(hash).toInt(&ok);
        if (!ok || (base != 2 && base != 8 && base != 16))
            return false;
        // Read unsigned and then limited to the largest qint64, so that the casts below cannot
        // overflow: 16#7FFFFFFFFFFFFFFF passes, 16#8000000000000000 is refused.
        const qulonglong magnitude = text.mid(hash + 1).toULongLong(&ok, base);
        if (!ok || text.size() == hash + 1 || magnitude > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        whole = true;
        integer = negative ? -qint64(magnitude) : qint64(magnitude);
        number = double(integer);
        return true;
    }
    for (const QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('e') && c != QLatin1Char('E')
            && c != QLatin1Char('-') && c != QLatin1Char('+'))
            return false;
    }
    if (!text.at(0).isDigit())
        return false;
    // The spelling decides, not the value: 1000 is whole, while 1e3 and 3.0 are not and are
    // refused later where an INT is wanted.
    whole = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'), Qt::CaseInsensitive);
    if (whole) {
        integer = text.toLongLong(&ok);
        if (!ok)
            return false;
        integer = negative ? -integer : integer;
        number = double(integer);
        return true;
    }
    number = text.toDouble(&ok);
    if (!ok)
        return false;
    number = negative ? -number : number;
    // A placeholder only: callers must test whole before they rely on integer.
    integer = 0;
    return true;
}

} // namespace

// out is written only on success, so a caller keeps its former value when this returns false.
bool Value::parse(const QString &written, Type wanted, Value &out)
{
    QString text = written.trimmed();
    Type own = Unknown;
    const int hash = int(text.indexOf(QLatin1Char('#')));
    // A leading digit or sign means the # belongs to a base, as in 16#FF; otherwise it ends a type
    // name. INT#16#FF passes through both: INT is cut off here and parseNumber() reads 16#FF as
    // 255.
    if (hash > 0 && !text.at(0).isDigit() && text.at(0) != QLatin1Char('-') && text.at(0) != QLatin1Char('+')) {
        own = typeNamed(text.left(hash));
        if (own == Unknown)
            return false;
        text = text.mid(hash + 1);
    }
    const QString upper = text.toUpper();
    // The words TRUE and FALSE are not converted to numbers: TRUE is refused where an INT is
    // wanted, although the number 1 is accepted where a BOOL is wanted.
    if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) {
        if (own != Unknown && own != Bool)
            return false;
        if (wanted != Unknown && wanted != Bool)
            return false;
        out.type = Bool;
        out.value = {};
        out.value.boolean = upper == QLatin1String("TRUE");
        return true;
    }
    // What text() shows of a value that is no finite number reads back
    // as that value, where a REAL or an LREAL is wanted.
    if ((wanted == Real || wanted == LReal) && own == Unknown) {
        static const QStringList special{QStringLiteral("INF"), QStringLiteral("+INF"), QStringLiteral("-INF"),
                                         QStringLiteral("NAN")};
        // The position in the list selects the value: 0 and 1 are plus infinity, 2 is minus
        // infinity, 3 is NaN. With a prefix, as in REAL#inf, this list is passed by and
        // parseNumber() refuses the text.
        const int which = int(special.indexOf(upper));
        if (which >= 0) {
            const double number = which == 3 ? std::numeric_limits<double>::quiet_NaN()
                : which == 2                 ? -std::numeric_limits<double>::infinity()
                                             : std::numeric_limits<double>::infinity();
            out.type = wanted;
            out.value = {};
            if (wanted == Real)
                out.value.real = float(number);
            else
                out.value.lreal = number;
            return true;
        }
    }
    bool whole = false;
    qint64 integer = 0;
    double number = 0;
    if (!parseNumber(text, whole, integer, number))
        return false;
    if (own == Unknown)
        own = whole ? Int : Real;
    // The literal must first fit its own prefix, whatever type is wanted: INT#2.5 fails even for a
    // REAL, and BOOL#2 even for an INT.
    if (own == Int && !whole)
        return false;
    if (own == Bool && !(whole && (integer == 0 || integer == 1)))
        return false;
    // From here the wanted type alone decides what is stored: REAL#2 becomes the INT 2, INT#3
    // becomes the REAL 3.0, and REAL#2.5 is refused as an INT.
    const Type type = wanted == Unknown ? own : wanted;
    // A fraction is no integer's value, and BOOL is 0 or 1 only.
    if ((type == Int && !whole) || (type == Bool && !(whole && (integer == 0 || integer == 1))))
        return false;
    out.type = type;
    out.value = {};
    switch (type) {
    case Bool:
        out.value.boolean = integer != 0;
        break;
    case Int:
        out.value.integer = integer;
        break;
    case Real:
        out.value.real = float(number);
        break;
    case LReal:
        out.value.lreal = number;
        break;
    case Unknown:
        return false;
    }
    return true;
}

Value Value::as(Type to) const
{
    if (to == type)
        return *this;
    Value converted;
    converted.type = to;
    // Unknown spreads: converting from it or to it gives an Unknown value, never a zero that looks
    // computed.
    if (type == Unknown || to == Unknown) {
        converted.type = Unknown;
        return converted;
    }
    double number = 0;
    qint64 integer = 0;
    switch (type) {
    case Bool:
        integer = value.boolean ? 1 : 0;
        number = double(integer);
        break;
    case Int:
        integer = value.integer;
        number = double(integer);
        break;
    case Real:
    case LReal:
        number = type == Real ? double(value.real) : value.lreal;
        // Rounded to the nearest, ties to even; what no integer holds is 0.
        if (std::isfinite(number) && std::fabs(number) < 9.2e18)
            integer = qint64(std::nearbyint(number));
        break;
    case Unknown:
        break;
    }
    switch (to) {
    case Bool:
        // Floating values are tested before rounding: 0.3 is TRUE although its integer is 0. NaN
        // also differs from 0 and so gives TRUE.
        converted.value.boolean = (type == Real || type == LReal) ? number != 0 : integer != 0;
        break;
    case Int:
        converted.value.integer = integer;
        break;
    case Real:
        converted.value.real = float(number);
        break;
    case LReal:
        converted.value.lreal = number;
        break;
    case Unknown:
        break;
    }
    return converted;
}

QString Value::text() const
{
    // The shortest form of a double takes at most 24 characters, so to_chars() has room enough.
    char buffer[64];
    std::to_chars_result written{buffer, std::errc()};
    switch (type) {
    case Unknown:
        return QStringLiteral("?");
    case Bool:
        return value.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Int:
        return QString::number(value.integer);
    case Real:
        // NaN is written by hand because to_chars() may add a sign or more detail, which parse()
        // would not read back.
        if (std::isnan(value.real))
            return QStringLiteral("nan");
        written = std::to_chars(buffer, buffer + sizeof buffer, value.real);
        break;
    case LReal:
        if (std::isnan(value.lreal))
            return QStringLiteral("nan");
        written = std::to_chars(buffer, buffer + sizeof buffer, value.lreal);
        break;
    }
    // to_chars() writes no terminating null, so the length must come from written.ptr.
    return QString::fromLatin1(buffer, int(written.ptr - buffer));
}

bool Value::operator==(const Value &other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case Unknown:
        return true;
    case Bool:
        return value.boolean == other.value.boolean;
    case Int:
        return value.integer == other.value.integer;
    case Real:
        // Comparing bits rather than numbers makes a NaN equal to an identical NaN, so an
        // unchanged one does not look changed; 0.0 and -0.0 differ.
        return std::memcmp(&value.real, &other.value.real, sizeof(float)) == 0;
    case LReal:
        return std::memcmp(&value.lreal, &other.value.lreal, sizeof(double)) == 0;
    }
    return false;
}
