// SPDX-License-Identifier: BSD-3-Clause
#include "libraryprobe.h"

#include <QCoreApplication>
#include <QFile>
#include <QPluginLoader>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Tests whether a plug-in can be loaded by loading it in a separate process, so that a crash ends
// that process and not the caller. check() starts this same executable with the probe option and
// the library path, waits for it, and turns the way it ended into text. run() is the loading half,
// and its 0 says only that the process got that far.
extern char **environ;

namespace LibraryProbe {

QString check(const QString &path)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray probe = option().toLatin1();
    const QByteArray library = QFile::encodeName(path);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(probe.constData()),
                    const_cast<char *>(library.constData()), nullptr};

    // The child's own output would only repeat what the parent reports.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the text comes from the result and not from
    // errno.
    if (spawned != 0)
        return QStringLiteral("could not be checked (%1)").arg(QString::fromLocal8Bit(std::strerror(spawned)));

    int status = 0;
    pid_t waited;
    do {
        // A signal can interrupt the wait; without the retry a running child would be reported as
        // uncheckable and left unreaped.
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return QStringLiteral("could not be checked (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (WIFSIGNALED(status))
        return QStringLiteral("crashed while loading (signal %1)").arg(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return QStringLiteral("failed while loading (exit status %1)").arg(WEXITSTATUS(status));
    return QString();
}

int run(const QString &path)
{
    QPluginLoader loader(path);
    // Whether or not it loads: only surviving it counts here. The parent
    // reports a load error itself, with Qt's words.
    loader.instance();
    return 0;
}

} // namespace LibraryProbe
