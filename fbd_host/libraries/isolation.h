// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// Runs block library code only in child processes of this program. A block
// library is foreign code: it may crash, exit, hang or print while it loads
// or in any call. Each job runs the whole work for one library in a child
// (IsolatedJob), which reports back over a pipe (ChildProtocol); a program
// loads a library into itself only after its probe passed (BlockLibraries).
//
// Children run in parallel, each in a process group of its own with a time
// limit and a memory limit; when the limit passes, or when this program is
// ended by SIGTERM, SIGINT or SIGHUP, the child and everything it started
// are killed, in its group or in a session of its own (this program is the
// subreaper while children run). A child also dies with this program
// (parent-death signal), and is reaped by its own end, not its report's.
namespace Isolation {

struct Job {
    QString library;     // path of the block library
    QJsonObject request; // a ChildProtocol::Request
};

// How a child ended without its report.
enum class Failure { None, Crashed, Exited, TimedOut, OutOfMemory, ReportTooLong, NotStarted };

struct Outcome {
    // The child's report, when it sent one.
    bool reported = false;
    QJsonObject result;
    // What the child noted before it reported or failed ("note" lines).
    QList<QJsonObject> notes;
    // Otherwise what happened, as a kind and in words: "crashed (signal 4)
    // in blockName", "exited with status 0 while loading", "did not finish
    // within 10 s".
    Failure kind = Failure::None;
    QString failure;
    // The checker's rule the child was in when it ended, or empty.
    QString rule;
};

// How many children run at once: the cores this process may use, at most 64.
int defaultParallelism();

// The address space a child may take, in MiB: far above what a block
// library needs, far below what takes a machine down.
constexpr qint64 DefaultMemoryLimitMiB = 4096;

// Runs every job and returns their outcomes in the jobs' order. `program`
// is this program's own file, run as its own child with the job. A child
// over `memoryLimitMiB` (0: none) fails as "ran out of memory".
// `progress` hears how many have ended, whenever one ends and at least
// once a second meanwhile.
using Progress = std::function<void(std::size_t ended, std::size_t total)>;
std::vector<Outcome> run(const QString &program, const std::vector<Job> &jobs, double timeoutSeconds,
                         int parallelism = defaultParallelism(), qint64 memoryLimitMiB = DefaultMemoryLimitMiB,
                         const Progress &progress = {});

} // namespace Isolation
