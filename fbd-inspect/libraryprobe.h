// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

// A library can crash the process that loads it: a damaged file can fault
// inside the dynamic loader, a broken constructor anywhere. Each block
// library is therefore loaded once in a child process of this program
// before the program loads it itself.
namespace LibraryProbe {

// The hidden command line by which this program is its own probe.
inline QString option()
{
    return QStringLiteral("--probe-library");
}

// Runs the probe on `path`. Returns an empty string when the child loaded
// the library and its instance and exited normally, otherwise what went
// wrong, for example "crashed while loading (signal 11)".
QString check(const QString &path);

// The child's side: loads `path` and its instance, exits 0 if it survives.
int run(const QString &path);

} // namespace LibraryProbe
