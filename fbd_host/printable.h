// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

// Text from the command line or from a library, made safe to print inside
// one line of output: control characters become escapes (\n, \t, \x1b,
// \u{85}), so a name cannot start a new line or drive the terminal.
QString printable(const QString &text);

// Bytes that do not decode, such as a file name in another encoding:
// ASCII as printable() shows it, every other byte as \xNN.
QString printableBytes(const QByteArray &raw);
