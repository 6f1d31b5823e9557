// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The child's side of Isolation: a program started with
//   PROGRAM --probe-library PARENT-PID LIBRARY REQUEST
// loads LIBRARY, does what REQUEST (JSON) asks and writes its report on
// file descriptor 3, one line each: "stage <what it is about to do>",
// then "result <JSON>". Its standard output and error are not read.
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

// Written between stages so a report is never mistaken for one of these.
constexpr int ReportFd = 3;

} // namespace IsolatedJob
