// SPDX-License-Identifier: BSD-3-Clause
#include "librarycall.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace LibraryCall {

namespace {

constexpr size_t RecordSize = 4096;

char *g_record = nullptr;
QString g_fileName;
const QByteArray *g_current = nullptr;

void show(const QByteArray *name)
{
    if (!g_record)
        return;
    const size_t length = name ? std::min(size_t(name->size()), RecordSize - 1) : 0;
    // The end first: a record cut short by a crash mid-copy is empty, not
    // another library's name.
    g_record[0] = '\0';
    if (length) {
        std::memcpy(g_record + 1, name->constData() + 1, length - 1);
        g_record[length] = '\0';
        g_record[0] = name->at(0);
    }
}

} // namespace

bool recordInto(const QString &fileName)
{
    stopRecording();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    void *mapped = MAP_FAILED;
    if (::ftruncate(fd, RecordSize) == 0)
        mapped = ::mmap(nullptr, RecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return false;
    g_record = static_cast<char *>(mapped);
    g_fileName = fileName;
    show(g_current);
    return true;
}

void stopRecording()
{
    if (!g_record)
        return;
    ::munmap(g_record, RecordSize);
    g_record = nullptr;
    QFile::remove(g_fileName);
    g_fileName.clear();
}

QString readRecord(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.read(RecordSize);
    return QString::fromUtf8(bytes.left(bytes.indexOf('\0')));
}

namespace {
void (*g_returnHook)() = nullptr;
// Loops on other threads (a file written in the background) are no
// progress of the calls the hook watches.
std::thread::id g_hookThread;
} // namespace

Scope::Scope(const QByteArray &name)
    : m_previous(g_current)
{
    g_current = &name;
    show(g_current);
}

void setReturnHook(void (*hook)())
{
    g_returnHook = hook;
    g_hookThread = std::this_thread::get_id();
}

void (*returnHook())()
{
    return g_returnHook;
}

void tick()
{
    // Every so many steps: a loop calls this for each node of a file.
    static unsigned steps = 0;
    if (g_returnHook && std::this_thread::get_id() == g_hookThread && !g_current && ++steps % 256 == 0)
        g_returnHook();
}

Scope::~Scope()
{
    g_current = m_previous;
    show(g_current);
    if (!g_current && g_returnHook)
        g_returnHook();
}

} // namespace LibraryCall
