// SPDX-License-Identifier: BSD-3-Clause
#include "childreport.h"

#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace ChildReport {

namespace {

// The descriptor and the token each line starts with: a library cannot
// write a line of the report by chance, nor hit the descriptor by its
// number.
int reportFd = -1;
QByteArray token;
// Written when memory runs out, so made before.
char outOfMemoryLine[128];
size_t outOfMemoryLength = 0;

void writeRaw(const char *data, qint64 left)
{
    while (left > 0) {
        const ssize_t written = ::write(reportFd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ::_exit(ChildProtocol::ParentGoneStatus);
        data += written;
        left -= written;
    }
}

void write(ChildProtocol::Line kind, const QByteArray &payload = QByteArray())
{
    const QByteArray whole = token + ChildProtocol::line(kind, payload);
    writeRaw(whole.constData(), whole.size());
}

// The limit on the child's address space, unless a sanitizer, which maps
// terabytes of shadow memory, watches it.
void limitMemory(qint64 mebibytes)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(mebibytes);
#else
    if (mebibytes <= 0)
        return;
    const rlim_t bytes = rlim_t(mebibytes) * 1024 * 1024;
    const struct rlimit limit = {bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    const QByteArray line = token + ChildProtocol::line(ChildProtocol::Line::Memory);
    outOfMemoryLength = std::min(sizeof outOfMemoryLine, size_t(line.size()));
    std::memcpy(outOfMemoryLine, line.constData(), outOfMemoryLength);
    std::set_new_handler(outOfMemory);
    // Qt's containers throw std::bad_alloc where new is not used.
    std::set_terminate([] {
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::bad_alloc &) {
                outOfMemory();
            } catch (...) {
            }
        }
        std::abort();
    });
}

} // namespace

void open(const ChildProtocol::Channel &channel)
{
    reportFd = channel.fd;
    token = channel.token + ' ';
    limitMemory(channel.memoryLimitMiB);
}

void stage(const QByteArray &what)
{
    write(ChildProtocol::Line::Stage, what);
}

void progress()
{
    write(ChildProtocol::Line::Progress);
}

void rule(const QString &name)
{
    write(ChildProtocol::Line::Rule, name.toUtf8());
}

void note(const QJsonObject &note)
{
    write(ChildProtocol::Line::Note, QJsonDocument(note).toJson(QJsonDocument::Compact));
}

void result(const QJsonObject &result)
{
    write(ChildProtocol::Line::Result, QJsonDocument(result).toJson(QJsonDocument::Compact));
    ::_exit(0);
}

void outOfMemory()
{
    writeRaw(outOfMemoryLine, qint64(outOfMemoryLength));
    ::_exit(ChildProtocol::OutOfMemoryStatus);
}

} // namespace ChildReport
