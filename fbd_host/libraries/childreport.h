// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <libraries/childprotocol.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The child's side of a report (ChildProtocol): what the jobs and the
// contract checker write while they call into the library. Nothing here
// returns to the library once the result is written.
namespace ChildReport {

// Where the report goes, as the parent chose it for this run; also arms
// the out-of-memory line, which must be written without allocating.
void open(const ChildProtocol::Channel &channel);

// Between calls into the libraries: the parent counts the child's time
// limit from here, so that a large diagram of quick calls is not cut off.
void progress();

// Said before each call into the library, so the parent can tell where a
// crash or an exit happened.
void stage(const QByteArray &what);
inline void stage(const char *what)
{
    stage(QByteArray(what));
}
inline void stage(const QString &what)
{
    stage(what.toUtf8());
}
// The checker's rule the following calls are in, after its stage.
void rule(const QString &name);
void note(const QJsonObject &note);
// The result, then the end: nothing of the library's clean-up may change
// what was reported.
[[noreturn]] void result(const QJsonObject &result);
// Beyond the memory limit: said without allocating, then the end.
[[noreturn]] void outOfMemory();

} // namespace ChildReport
