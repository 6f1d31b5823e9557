// SPDX-License-Identifier: BSD-3-Clause
#include "printable.h"

// Copies the text one UTF-16 unit at a time, replacing control characters and line separators with
// visible escapes so the result stays on one line; a backslash already there passes unchanged.
QString printable(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        const bool control = code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) || code == 0x2028
            || code == 0x2029;
        if (!control) {
            escaped += c;
            continue;
        }
        switch (code) {
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            if (code < 0x100)
                escaped += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
            else
                escaped += QStringLiteral("\\u{%1}").arg(code, 0, 16);
            break;
        }
    }
    return escaped;
}

QString printableBytes(const QByteArray &raw)
{
    QString text;
    for (const char byte : raw) {
        // Bytes from 0x80 up are not decoded: C3 A9 gives \xc3\xa9. Without the cast, a signed
        // char would be negative there and pass as ASCII.
        if (uchar(byte) < 0x80)
            text += printable(QString(QLatin1Char(byte)));
        else
            text += QStringLiteral("\\x%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
    }
    return text;
}
