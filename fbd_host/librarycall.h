// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QString>

// Which block library the process is calling into, kept in a small file
// mapped into memory, so that after the process dies in a library's code
// (a crash, an exit) the next start can say which library it was. Setting
// it costs a copy into memory, no system call; nothing is written by a
// signal handler.
namespace LibraryCall {

// Keeps the record in `fileName` from now on; false when the file cannot
// be made.
bool recordInto(const QString &fileName);
// Ends recording: the file is removed, as after a normal end.
void stopRecording();
// The library a record names: the one being called when its process ended,
// or empty.
QString readRecord(const QString &fileName);

// Called each time the process comes back from the outermost call into a
// library, and from the host's own long loops (reading and writing a large
// file) through tick(); none by default. It must be cheap: it runs after
// every call.
void setReturnHook(void (*hook)());
// The hook set now, to put back after one set for a while.
void (*returnHook())();
// The host's work between calls goes on; calls the hook now and then.
void tick();

// The library `name` is being called for as long as the scope lasts;
// scopes nest. `name` must outlive the scope.
class Scope
{
public:
    explicit Scope(const QByteArray &name);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    const QByteArray *m_previous;
};

} // namespace LibraryCall
