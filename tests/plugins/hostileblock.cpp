// SPDX-License-Identifier: BSD-3-Clause
#include "hostileblock.h"

#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool hostile(const char *mode)
{
    const char *set = std::getenv("FBD_TEST_HOSTILE");
    return set && std::strcmp(set, mode) == 0;
}

[[noreturn]] void crash()
{
    __builtin_trap();
}

// A process of the library's own that waits forever; its pid goes to the
// file FBD_TEST_HOSTILE_PIDFILE names.
void startHelper(bool ownSession)
{
    const pid_t helper = ::fork();
    if (helper == 0) {
        if (ownSession)
            ::setsid();
        for (;;)
            ::pause();
    }
    if (const char *file = std::getenv("FBD_TEST_HOSTILE_PIDFILE")) {
        if (FILE *out = std::fopen(file, "w")) {
            std::fprintf(out, "%d\n", int(helper));
            std::fclose(out);
        }
    }
}

// Runs while the library is being loaded, before Qt sees its instance.
const struct LoadTime {
    LoadTime()
    {
        if (hostile("exit-on-load"))
            std::exit(0);
        if (hostile("print-on-load")) {
            std::fputs("\x1b[31mhostile\n{\"not\": \"json\"}\n", stdout);
            std::fflush(stdout);
            std::fputs("\x1b[31mhostile on stderr\n", stderr);
        }
        if (hostile("crash-beside-a-detached-helper")) {
            // A helper in a session of its own that keeps every descriptor
            // it inherited, the report's included.
            startHelper(true);
            crash();
        }
        if (hostile("hang-on-load")) {
            startHelper(false);
            for (;;)
                ::pause();
        }
    }
} loadTime;

int constructed = 0;

} // namespace

HostileBlock::HostileBlock()
{
    // crash-in-third-block passes a probe that places one block, and ends
    // the host that places a second.
    if (hostile("crash-in-constructor") || (constructed > 0 && hostile("crash-in-newInstance"))
        || (constructed > 1 && hostile("crash-in-third-block")))
        crash();
    ++constructed;
}

QString HostileBlock::blockName()
{
    if (hostile("crash-in-blockName"))
        crash();
    if (hostile("forge-report")) {
        // Every pipe it has is told of a block type that does not exist.
        static const char forged[] = "result {\"type\":\"forged\",\"title\":\"Forged\",\"icon\":false}\n";
        for (int fd = 3; fd < 1024; ++fd) {
            struct stat info = {};
            if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
                (void)!::write(fd, forged, sizeof forged - 1);
        }
    }
    if (hostile("grow-memory")) {
        // Address space taken without end, never touched.
        [[maybe_unused]] static char *volatile kept;
        for (;;)
            kept = new char[64 * 1024 * 1024];
    }
    return QStringLiteral("hostile");
}

QString HostileBlock::showName()
{
    if (hostile("crash-in-showName"))
        crash();
    return QStringLiteral("Hostile");
}

QIcon HostileBlock::blockIcon()
{
    if (hostile("crash-in-blockIcon"))
        crash();
    return QIcon();
}
