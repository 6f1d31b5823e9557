// SPDX-License-Identifier: BSD-3-Clause
#include "isolation.h"

#include "isolatedjob.h"
#include "printable.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace Isolation {

namespace {

// A child's report is a few lines; a picture of 32 inputs a few kB. More
// than this is a library writing into the report on its own.
constexpr qint64 MaxReport = 64 * 1024 * 1024;
constexpr int MaxRunning = 64;

// The process groups of the children running now, for the signal handler.
volatile sig_atomic_t runningGroups[MaxRunning];

void killRunningAndDie(int signal)
{
    for (int i = 0; i < MaxRunning; ++i) {
        if (runningGroups[i] > 0)
            ::kill(-pid_t(runningGroups[i]), SIGKILL);
    }
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// While children run, ending this program ends them too.
class TerminationGuard
{
public:
    TerminationGuard()
    {
        struct sigaction action = {};
        action.sa_handler = killRunningAndDie;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i)
            ::sigaction(Signals[i], &action, &m_previous[i]);
    }
    ~TerminationGuard()
    {
        for (int i = 0; i < 3; ++i)
            ::sigaction(Signals[i], &m_previous[i], nullptr);
    }
    TerminationGuard(const TerminationGuard &) = delete;
    TerminationGuard &operator=(const TerminationGuard &) = delete;

private:
    static constexpr int Signals[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction m_previous[3];
};

qint64 nowMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Child {
    std::size_t job = 0;
    int slot = -1;
    pid_t pid = -1;
    int fd = -1;
    qint64 deadline = 0;
    QByteArray buffer;
    QByteArray stage = "while loading";
    bool reported = false;
    QJsonObject result;
    QList<QJsonObject> notes;
    bool tooMuch = false;
};

// Reads what arrived; false at the end of the report.
bool readReport(Child &child)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(child.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return true;
        if (got <= 0)
            return false;
        child.buffer.append(chunk, int(got));
        if (child.buffer.size() > MaxReport) {
            child.tooMuch = true;
            return false;
        }
        int end;
        while ((end = child.buffer.indexOf('\n')) >= 0) {
            const QByteArray line = child.buffer.left(end);
            child.buffer.remove(0, end + 1);
            if (line.startsWith("stage ")) {
                child.stage = line.mid(6);
            } else if (line.startsWith("note ")) {
                child.notes << QJsonDocument::fromJson(line.mid(5)).object();
            } else if (line.startsWith("result ")) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(line.mid(7), &error);
                child.reported = error.error == QJsonParseError::NoError && document.isObject();
                child.result = document.object();
                if (child.reported)
                    return false;
            }
        }
    }
}

bool spawn(const QByteArray &program, const Job &job, Child &child, QString &error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Out of the way of the number the child gets it under, which dup2
    // would otherwise leave close-on-exec.
    const int writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, IsolatedJob::ReportFd + 1);
    ::close(fds[1]);
    if (writeEnd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fds[0]);
        return false;
    }

    const QByteArray option = IsolatedJob::option();
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    const QByteArray library = QFile::encodeName(job.library);
    const QByteArray request = QJsonDocument(job.request).toJson(QJsonDocument::Compact);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(option.constData()),
                    const_cast<char *>(parent.constData()),  const_cast<char *>(library.constData()),
                    const_cast<char *>(request.constData()), nullptr};

    // What a library prints is its own business: it reaches no one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, IsolatedJob::ReportFd);
    // A group of its own, so that a time-out ends what it started too, and
    // every signal as a fresh program has it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int spawned = ::posix_spawn(&child.pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(writeEnd);
    if (spawned != 0) {
        error = QString::fromLocal8Bit(std::strerror(spawned));
        ::close(fds[0]);
        return false;
    }
    child.fd = fds[0];
    ::fcntl(child.fd, F_SETFL, O_NONBLOCK);
    return true;
}

// Ends the child's whole group and collects its status.
int finish(Child &child, bool kill)
{
    if (kill)
        ::kill(-child.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) { }
    // Whatever it started may live on in the group after it.
    ::kill(-child.pid, SIGKILL);
    if (child.fd >= 0)
        ::close(child.fd);
    child.fd = -1;
    runningGroups[child.slot] = 0;
    return status;
}

QString seconds(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

int defaultParallelism()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cores, 1, 8);
}

namespace {

// Reads what a running child sent and decides whether it is over: its
// report came, its time is up, or it ended without one.
bool settle(Child &child, Outcome &outcome, double timeoutSeconds)
{
    if (child.fd >= 0 && !readReport(child)) {
        ::close(child.fd);
        child.fd = -1;
    }
    outcome.notes = child.notes;
    if (child.reported || child.tooMuch) {
        finish(child, true);
        outcome.reported = child.reported;
        outcome.result = child.result;
        if (child.tooMuch)
            outcome.failure =
                QStringLiteral("sent more than a report %1").arg(printable(QString::fromUtf8(child.stage)));
        return true;
    }
    if (nowMs() >= child.deadline) {
        finish(child, true);
        outcome.failure = QStringLiteral("did not finish within %1 s").arg(seconds(timeoutSeconds));
        return true;
    }
    if (child.fd >= 0)
        return false;
    int status = 0;
    if (::waitpid(child.pid, &status, WNOHANG) != child.pid)
        return false;
    // Reaped: the group is all that is left to end.
    ::kill(-child.pid, SIGKILL);
    runningGroups[child.slot] = 0;
    const QString where = printable(QString::fromUtf8(child.stage));
    outcome.failure = WIFSIGNALED(status)
        ? QStringLiteral("crashed (signal %1) %2").arg(WTERMSIG(status)).arg(where)
        : QStringLiteral("exited with status %1 %2").arg(WEXITSTATUS(status)).arg(where);
    return true;
}

// Waits until one of the children has something to say, or its time is up.
bool waitForAny(const std::vector<Child> &running)
{
    std::vector<pollfd> polls;
    qint64 wait = LLONG_MAX;
    for (const Child &child : running) {
        // A child whose report is over is waited for in short steps.
        wait = std::min(wait, child.fd >= 0 ? child.deadline - nowMs() : qint64(5));
        if (child.fd >= 0)
            polls.push_back({child.fd, POLLIN, 0});
    }
    return ::poll(polls.data(), nfds_t(polls.size()), int(std::clamp<qint64>(wait, 0, 1000))) >= 0
        || errno == EINTR;
}

} // namespace

std::vector<Outcome> run(const QString &program, const std::vector<Job> &jobs, double timeoutSeconds,
                         int parallelism)
{
    std::vector<Outcome> outcomes(jobs.size());
    const QByteArray programPath = QFile::encodeName(program);
    const qint64 timeoutMs = qint64(std::ceil(timeoutSeconds * 1000));
    parallelism = std::clamp(parallelism, 1, MaxRunning);
    const TerminationGuard guard;

    std::vector<Child> running;
    std::size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while (int(running.size()) < parallelism && next < jobs.size()) {
            Child child;
            child.job = next++;
            for (child.slot = 0; runningGroups[child.slot] != 0; ++child.slot) { }
            QString error;
            if (!spawn(programPath, jobs[child.job], child, error)) {
                outcomes[child.job].failure = QStringLiteral("could not be started (%1)").arg(error);
                continue;
            }
            runningGroups[child.slot] = child.pid;
            child.deadline = nowMs() + timeoutMs;
            running.push_back(std::move(child));
        }
        if (running.empty())
            continue;
        if (!waitForAny(running))
            break;
        for (auto it = running.begin(); it != running.end();)
            it = settle(*it, outcomes[it->job], timeoutSeconds) ? running.erase(it) : it + 1;
    }
    return outcomes;
}

} // namespace Isolation
