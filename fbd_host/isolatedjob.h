// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The child's side of Isolation: a program started with
//   PROGRAM --probe-library PARENT-PID LIBRARY REQUEST FD:TOKEN:MIB
// loads LIBRARY with its address space limited to MIB MiB, does what
// REQUEST (JSON) asks and writes its report on file descriptor FD, one
// line each, every one starting with TOKEN and a space: "stage <what it is
// about to do>", "note <JSON>", then "result <JSON>"; "memory" when it ran
// out of memory. FD and TOKEN are chosen afresh for every child. Its
// standard output and error are not read.
//
// Requests:
//   {"job": "list", "translations": [qm files]}
//       -> {"type", "title", "icon": bool} or {"skip": reason}
//   {"job": "show", "translations": [...], "writes": [[name, value]...],
//    "json": bool, "render": bool}
//       -> {"description": text, "refused": bool, "png": base64}
//          or {"error": message}
namespace IsolatedJob {

inline QByteArray option()
{
    return QByteArrayLiteral("--probe-library");
}

// Called first thing in main() with the raw arguments, before Qt is set up:
// true when this process is such a child. Then it ties the child's life to
// its parent's; the caller makes its application object and calls run().
bool isChild(int argc, char **argv);

// The child's work; returns its exit status.
int run(int argc, char **argv);

// The child's exit status when it ran out of memory under its limit.
constexpr int OutOfMemoryStatus = 4;

} // namespace IsolatedJob
