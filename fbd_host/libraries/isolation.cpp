// SPDX-License-Identifier: BSD-3-Clause
#include "isolation.h"

#include <libraries/childprotocol.h>
#include <printable.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace Isolation {

namespace {

// The texts of this file, in the host's catalogue.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(Isolation)
};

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
    int pidFd = -1; // readable once the child has ended, where the kernel offers it
    qint64 deadline = 0;
    qint64 timeoutMs = 0;
    QByteArray token;
    QByteArray buffer;
    int scanned = 0; // of buffer, for a newline
    QByteArray stage = "while loading";
    QByteArray rule; // the checker's rule the stage is in
    bool reported = false;
    bool outOfMemory = false;
    QJsonObject result;
    QList<QJsonObject> notes;
    bool tooMuch = false;
};

// Reads what arrived, a bounded amount at a time so that a child that
// floods its report cannot keep its time limit from being looked at;
// false at the end of the report. Lines that do not start with the run's
// token are not the child's report and are dropped.
bool readReport(Child &child)
{
    char chunk[65536];
    for (int round = 0; round < 16; ++round) {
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
        while ((end = child.buffer.indexOf('\n', child.scanned)) >= 0) {
            QByteArray line = child.buffer.left(end);
            child.buffer.remove(0, end + 1);
            child.scanned = 0;
            if (!line.startsWith(child.token))
                continue;
            line.remove(0, child.token.size());
            QByteArray payload;
            switch (ChildProtocol::parseLine(line, &payload)) {
            case ChildProtocol::Line::Memory:
                child.outOfMemory = true;
                break;
            case ChildProtocol::Line::Stage:
                child.stage = payload;
                child.rule.clear();
                break;
            case ChildProtocol::Line::Rule:
                child.rule = payload;
                break;
            case ChildProtocol::Line::Progress:
                child.deadline = nowMs() + child.timeoutMs;
                break;
            case ChildProtocol::Line::Note:
                child.notes << QJsonDocument::fromJson(payload).object();
                break;
            case ChildProtocol::Line::Result: {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
                child.reported = error.error == QJsonParseError::NoError && document.isObject();
                child.result = document.object();
                if (child.reported)
                    return false;
                break;
            }
            case ChildProtocol::Line::Unknown:
                break;
            }
        }
        child.scanned = child.buffer.size();
    }
    return true;
}

// A group of its own, so that a time-out ends what the child started too,
// and every signal as a fresh program has it.
void initAttributes(posix_spawnattr_t &attributes)
{
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

bool spawn(const QByteArray &program, const Job &job, qint64 memoryLimitMiB, Child &child, QString &error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A number and a token of this child's own for its report (see
    // ChildProtocol): no fixed descriptor a library could write to by habit.
    QRandomGenerator *random = QRandomGenerator::system();
    const int reportFd = 64 + int(random->bounded(448));
    child.token = QByteArray::number(random->generate64(), 16) + QByteArray::number(random->generate64(), 16);
    // Out of the way of the number the child gets it under, which dup2
    // would otherwise leave close-on-exec.
    const int writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 512);
    ::close(fds[1]);
    if (writeEnd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fds[0]);
        return false;
    }

    const QByteArray option = ChildProtocol::option();
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    const QByteArray library = QFile::encodeName(job.library);
    const QByteArray request = QJsonDocument(job.request).toJson(QJsonDocument::Compact);
    const QByteArray report = ChildProtocol::Channel{reportFd, child.token, memoryLimitMiB}.toArgument();
    child.token += ' ';
    char *argv[] = {const_cast<char *>(program.constData()),
                    const_cast<char *>(option.constData()),
                    const_cast<char *>(parent.constData()),
                    const_cast<char *>(library.constData()),
                    const_cast<char *>(request.constData()),
                    const_cast<char *>(report.constData()),
                    nullptr};

    // What a library prints is its own business: it reaches no one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, reportFd);
    posix_spawnattr_t attributes;
    initAttributes(attributes);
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
#ifdef SYS_pidfd_open
    child.pidFd = int(::syscall(SYS_pidfd_open, child.pid, 0));
#endif
    return true;
}

// Processes this one's children are now: those started here, and, while it
// is the subreaper, what children started and left behind.
std::set<pid_t> childrenNow()
{
    std::set<pid_t> pids;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task) + QStringLiteral("/children"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : list.readAll().simplified().split(' ')) {
            if (!pid.isEmpty())
                pids.insert(pid_t(pid.toInt()));
        }
    }
    return pids;
}

// What a child left behind that escaped its process group (a new session,
// a detached helper) and came to this process as the subreaper: ended.
void endLeftBehind(const std::set<pid_t> &before, const std::vector<Child> &running)
{
    for (const pid_t pid : childrenNow()) {
        const bool known = before.count(pid)
            || std::any_of(running.begin(), running.end(), [pid](const Child &c) { return c.pid == pid; });
        if (known)
            continue;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
}

void closeChild(Child &child)
{
    for (int *fd : {&child.fd, &child.pidFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    runningGroups[child.slot] = 0;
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
    closeChild(child);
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
    return std::clamp(cores, 1, MaxRunning);
}

namespace {

// Where a child was, in this program's language where the words are the
// child's own and not the library's (its file name, a property's name).
QString stageText(const QByteArray &stage)
{
    static const char *const fixed[] = {
        QT_TRANSLATE_NOOP("Isolation", "while loading"),
        QT_TRANSLATE_NOOP("Isolation", "in its constructor"),
        QT_TRANSLATE_NOOP("Isolation", "in blockName"),
        QT_TRANSLATE_NOOP("Isolation", "in showName"),
        QT_TRANSLATE_NOOP("Isolation", "in blockIcon"),
        QT_TRANSLATE_NOOP("Isolation", "in newInstance"),
        QT_TRANSLATE_NOOP("Isolation", "deleting a block"),
        QT_TRANSLATE_NOOP("Isolation", "in setProperty"),
        QT_TRANSLATE_NOOP("Isolation", "while opening the diagram"),
    };
    for (const char *text : fixed) {
        if (stage == text)
            return QCoreApplication::translate("Isolation", text);
    }
    static const QByteArray write = QByteArrayLiteral("in a write of ");
    if (stage.startsWith(write))
        return Text::tr("in a write of %1").arg(printable(QString::fromUtf8(stage.mid(write.size()))));
    return printable(QString::fromUtf8(stage));
}

// Reads what a running child sent and decides whether it is over: its
// report came, its time is up, or it ended without one.
bool settle(Child &child, Outcome &outcome, double timeoutSeconds, qint64 memoryLimitMiB)
{
    if (child.fd >= 0 && !readReport(child)) {
        ::close(child.fd);
        child.fd = -1;
    }
    outcome.notes = child.notes;
    outcome.rule = child.reported ? QString() : QString::fromUtf8(child.rule);
    if (child.reported || child.tooMuch) {
        finish(child, true);
        outcome.reported = child.reported;
        outcome.result = child.result;
        if (child.tooMuch) {
            outcome.kind = Failure::ReportTooLong;
            outcome.failure = Text::tr("sent more than a report %1").arg(stageText(child.stage));
        }
        return true;
    }
    if (nowMs() >= child.deadline) {
        finish(child, true);
        outcome.kind = Failure::TimedOut;
        outcome.failure = Text::tr("did not finish within %1 s").arg(seconds(timeoutSeconds));
        // In the checker, the rule it was at is the one it breaks.
        if (!child.rule.isEmpty())
            outcome.failure += QLatin1Char(' ') + stageText(child.stage);
        return true;
    }
    // Reaped by its own end, not by the end of its report, which a process
    // it started may hold open.
    int status = 0;
    if (::waitpid(child.pid, &status, WNOHANG) != child.pid)
        return false;
    while (child.fd >= 0 && readReport(child) && !child.reported && !child.tooMuch) {
        pollfd rest{child.fd, POLLIN, 0};
        if (::poll(&rest, 1, 0) <= 0)
            break; // what is there is read; a helper may keep the pipe open
    }
    // The group is all that is left to end.
    ::kill(-child.pid, SIGKILL);
    closeChild(child);
    outcome.notes = child.notes;
    outcome.rule = child.reported ? QString() : QString::fromUtf8(child.rule);
    if (child.reported) {
        outcome.reported = true;
        outcome.result = child.result;
        return true;
    }
    const QString where = stageText(child.stage);
    if (child.outOfMemory || (WIFEXITED(status) && WEXITSTATUS(status) == ChildProtocol::OutOfMemoryStatus)) {
        outcome.kind = Failure::OutOfMemory;
        outcome.failure = Text::tr("ran out of memory (limit %1 MiB) %2").arg(memoryLimitMiB).arg(where);
    } else if (WIFSIGNALED(status)) {
        outcome.kind = Failure::Crashed;
        outcome.failure = Text::tr("crashed (signal %1) %2").arg(WTERMSIG(status)).arg(where);
    } else {
        outcome.kind = Failure::Exited;
        outcome.failure = Text::tr("exited with status %1 %2").arg(WEXITSTATUS(status)).arg(where);
    }
    return true;
}

// Waits until one of the children has something to say, or its time is up.
bool waitForAny(const std::vector<Child> &running)
{
    std::vector<pollfd> polls;
    qint64 wait = LLONG_MAX;
    for (const Child &child : running) {
        // Without a descriptor for its end, a child is looked at in short
        // steps.
        wait = std::min(wait, child.pidFd >= 0 ? child.deadline - nowMs() : qint64(20));
        if (child.fd >= 0)
            polls.push_back({child.fd, POLLIN, 0});
        if (child.pidFd >= 0)
            polls.push_back({child.pidFd, POLLIN, 0});
    }
    return ::poll(polls.data(), nfds_t(polls.size()), int(std::clamp<qint64>(wait, 0, 1000))) >= 0
        || errno == EINTR;
}

} // namespace

std::vector<Outcome> run(const QString &program, const std::vector<Job> &jobs, double timeoutSeconds,
                         int parallelism, qint64 memoryLimitMiB, const Progress &progress)
{
    std::vector<Outcome> outcomes(jobs.size());
    const QByteArray programPath = QFile::encodeName(program);
    const qint64 timeoutMs = qint64(std::ceil(timeoutSeconds * 1000));
    parallelism = std::clamp(parallelism, 1, MaxRunning);
    const TerminationGuard guard;
    // What a child starts in a session of its own comes to this process
    // when the child ends, to be ended with it.
    int wasSubreaper = 0;
    ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::set<pid_t> before = childrenNow();

    std::vector<Child> running;
    std::size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        if (progress)
            progress(next - running.size(), jobs.size());
        while (int(running.size()) < parallelism && next < jobs.size()) {
            Child child;
            child.job = next++;
            for (child.slot = 0; runningGroups[child.slot] != 0; ++child.slot) { }
            QString error;
            if (!spawn(programPath, jobs[child.job], memoryLimitMiB, child, error)) {
                outcomes[child.job].kind = Failure::NotStarted;
                outcomes[child.job].failure = Text::tr("could not be started (%1)").arg(error);
                continue;
            }
            runningGroups[child.slot] = child.pid;
            child.timeoutMs = timeoutMs;
            child.deadline = nowMs() + timeoutMs;
            running.push_back(std::move(child));
        }
        if (running.empty())
            continue;
        if (!waitForAny(running))
            break;
        bool ended = false;
        for (auto it = running.begin(); it != running.end();) {
            const bool over = settle(*it, outcomes[it->job], timeoutSeconds, memoryLimitMiB);
            ended = ended || over;
            it = over ? running.erase(it) : it + 1;
        }
        if (ended)
            endLeftBehind(before, running);
    }
    endLeftBehind(before, running);
    ::prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper);
    if (progress)
        progress(jobs.size(), jobs.size());
    return outcomes;
}

} // namespace Isolation
