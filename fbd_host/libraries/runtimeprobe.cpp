// SPDX-License-Identifier: BSD-3-Clause
#include "runtimeprobe.h"

#include <libraries/blocklibraries.h>
#include <libraries/childprotocol.h>
#include <libraries/isolation.h>
#include <printable.h>
#include <runtime/runtimelibraries.h>

#include <QFileInfo>
#include <QJsonArray>

namespace RuntimeProbe {

// Works in two passes: one batch of children tries the files, then this process loads, one at a
// time and in list order, those whose child sent a report.
void load(RuntimeLibraries &into, const QString &program, const QString &folder, const BlockLibraries &blocks,
          double timeoutSeconds)
{
    const QStringList files = RuntimeLibraries::files(folder);
    if (files.isEmpty())
        return;
    ChildProtocol::Request request;
    request.job = ChildProtocol::Job::Runtime;
    // Built once and copied into each job, so every child gets the same block libraries and only
    // the probed file differs.
    for (const BlockLibraries::Type &type : blocks.types())
        request.libraries.push_back({type.loader->fileName(), type.fileName});
    std::vector<Isolation::Job> jobs;
    for (const QString &file : files)
        jobs.push_back({file, request.toJson()});
    // Outcomes keep the jobs' order, so outcomes[i] belongs to files[i] whichever child ends
    // first.
    const std::vector<Isolation::Outcome> outcomes = Isolation::run(program, jobs, timeoutSeconds);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const QString name = printable(QFileInfo(files.at(int(i))).fileName());
        const Isolation::Outcome &outcome = outcomes[i];
        // Only a missing report bars a file; the report's contents and notes are not read here.
        if (!outcome.reported) {
            into.note(QStringLiteral("%1: left out: %2").arg(name, outcome.failure));
            continue;
        }
        // What the child found wrong is found again here, and said once.
        into.loadFile(files.at(int(i)));
    }
}

} // namespace RuntimeProbe
