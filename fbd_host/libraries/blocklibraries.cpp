// SPDX-License-Identifier: BSD-3-Clause
#include "blocklibraries.h"

#include <libraries/childprotocol.h>
#include <libraries/isolation.h>
#include <libraries/pluginfolder.h>
#include <librarycall.h>
#include <printable.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QIcon>
#include <QImage>

#include <algorithm>
#include <map>

namespace {

// The texts of this file, in the host's catalogue.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(BlockLibraries)
};

// Translates how a child run failed into the reason stored on the folder entry. probe() calls it
// when an outcome was not reported; a child that did report names its own reason through
// ListResult instead.
PluginFolder::Skip::Kind skipFor(Isolation::Failure failure)
{
    switch (failure) {
    case Isolation::Failure::Crashed:
        return PluginFolder::Skip::Crashed;
    case Isolation::Failure::Exited:
        return PluginFolder::Skip::Exited;
    case Isolation::Failure::TimedOut:
        return PluginFolder::Skip::TimedOut;
    case Isolation::Failure::OutOfMemory:
        return PluginFolder::Skip::OutOfMemory;
    case Isolation::Failure::ReportTooLong:
        return PluginFolder::Skip::ReportTooLong;
    // None shares the result of NotStarted, so the function has a value for it too. The switch has
    // no default, which lets a compiler warn when a new Failure is added without a case.
    case Isolation::Failure::NotStarted:
    case Isolation::Failure::None:
        break;
    }
    return PluginFolder::Skip::NotStarted;
}

} // namespace

// Works in three passes: collect a job per candidate, sort the outcomes into skipped and usable,
// then drop types that more than one library gives. The entries in `usable` point into `files`, so
// the caller must keep that vector alive and must not grow, shrink or reorder it while `usable` is
// in use.
bool BlockLibraries::probe(const QString &program, const QString &pluginsDir, const QStringList &translations,
                           double timeoutSeconds, std::vector<PluginFolder::Entry> &files,
                           std::vector<Probed> &usable, QString &error, bool asPlaced, qint64 memoryLimitMiB,
                           const Isolation::Progress &progress)
{
    if (!PluginFolder::scan(pluginsDir, files, error))
        return false;
    std::vector<Isolation::Job> jobs;
    // Position j holds the index in `files` that job j was made from. With four files of which the
    // second is no candidate, it becomes 0, 2, 3, and outcome 1 belongs to files[2].
    std::vector<std::size_t> jobFiles;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].isCandidate()) {
            ChildProtocol::Request request;
            request.translations = translations;
            request.place = asPlaced;
            jobs.push_back({files[i].path, request.toJson()});
            jobFiles.push_back(i);
        }
    }
    const std::vector<Isolation::Outcome> outcomes = Isolation::run(
        program, jobs, timeoutSeconds, Isolation::defaultParallelism(), memoryLimitMiB, progress);
    // Relies on outcomes coming back in the order of the jobs, since jobFiles is the one link from
    // an outcome to its entry.
    for (std::size_t j = 0; j < outcomes.size(); ++j) {
        PluginFolder::Entry &file = files[jobFiles[j]];
        const Isolation::Outcome &outcome = outcomes[j];
        // No report means the child itself ended badly, so the reason comes from the kind of
        // failure. A report can still say that the library is unusable, which the check on
        // skipKind below handles.
        if (!outcome.reported) {
            file.skip = {skipFor(outcome.kind), outcome.failure};
            continue;
        }
        const ChildProtocol::ListResult result = ChildProtocol::ListResult::fromJson(outcome.result);
        if (result.skipKind != PluginFolder::Skip::None) {
            file.skip = result.skip();
            continue;
        }
        usable.push_back({result.typeName, result.title, result.iconResolves, &file, result.iconKey});
    }
    // A type name two libraries give is no choice to make by file order:
    // each of them is named, and none is used.
    std::map<const PluginFolder::Entry *, QString> twice;
    // Compares by entry, not by name, so a library does not clash with itself. If A and C both
    // give type T and B gives another, A's reason names C, C's names A, and B stays usable. This
    // must finish before anything is erased from `usable`, or the second of a pair would no longer
    // find the first.
    for (const Probed &type : usable) {
        QStringList others;
        for (const Probed &other : usable) {
            if (other.library != type.library && other.typeName == type.typeName)
                others << other.library->fileName;
        }
        if (!others.isEmpty())
            twice[type.library] = Text::tr("block type \"%1\" is also provided by %2; neither is loaded")
                                      .arg(printable(type.typeName), others.join(QStringLiteral(", ")));
    }
    for (PluginFolder::Entry &file : files) {
        if (const auto it = twice.find(&file); it != twice.end())
            file.skip = {PluginFolder::Skip::DuplicateType, it->second};
    }
    // remove_if keeps the order of what remains, so `usable` stays in the folder's order.
    usable.erase(std::remove_if(usable.begin(), usable.end(),
                                [&twice](const Probed &type) { return twice.count(type.library) > 0; }),
                 usable.end());
    return true;
}

bool BlockLibraries::load(const QString &program, const QString &pluginsDir, double timeoutSeconds, QString &error,
                          const QStringList &without, const Isolation::Progress &progress)
{
    // Declared here because `usable` points into it; the entries are changed in place below but
    // the vector keeps its size, so those pointers hold until iconClashes() has run.
    std::vector<PluginFolder::Entry> files;
    std::vector<Probed> usable;
    // The probe makes the calls this process will make (a block placed,
    // its properties written, the block deleted), so that a library that
    // dies in them is skipped here instead of ending the editor later.
    if (!probe(program, pluginsDir, QStringList(), timeoutSeconds, files, usable, error, true,
               Isolation::DefaultMemoryLimitMiB, progress))
        return false;
    // What passed its probe loads here; the rest is skipped, in the
    // folder's order, as fbd-inspect lists them.
    for (PluginFolder::Entry &file : files) {
        // isCandidate() is asked again at each step because the step before may have set a skip.
        // An entry that the probe already skipped keeps that reason even when its name is in
        // `without`.
        if (file.isCandidate() && without.contains(file.fileName))
            file.skip = {PluginFolder::Skip::LeftOut, Text::tr("left out on request")};
        if (file.isCandidate())
            file.skip = loadUnprobed(file.path, file.fileName);
        if (!file.isCandidate())
            m_skipped << file.fileName + QStringLiteral(": ") + file.skip.reason;
    }
    // Resource paths are one space for every library of the process: an
    // icon that drew one picture in its own child and draws another here
    // is at a path another library registered too.
    m_notes << iconClashes(usable, [this](const Probed &probed) {
        // A library can pass its probe and still be absent here, for instance when it was left
        // out. Its own key is then returned, which compares equal and gives no note.
        const Type *type = find(probed.typeName);
        return type ? iconKey(type->instance->blockIcon()) : probed.iconKey;
    });
    return true;
}

// Compares each icon's key from its own child with its key beside the other libraries. If A draws
// key a alone and b together, while B draws b both times, A gets a note naming B and B gets none.
QStringList BlockLibraries::iconClashes(const std::vector<Probed> &usable,
                                        const std::function<QString(const Probed &)> &keyTogether)
{
    QStringList notes;
    for (const Probed &probed : usable) {
        // An icon that drew nothing on its own has no picture to lose, so it is left out.
        if (probed.iconKey.isEmpty())
            continue;
        const QString here = keyTogether(probed);
        if (here == probed.iconKey)
            continue;
        QStringList others;
        for (const Probed &other : usable) {
            // The picture's owner is found by its key from its own child. When no other library
            // has that key, the note is still made, without the part that names a library.
            if (other.library != probed.library && !other.iconKey.isEmpty() && other.iconKey == here)
                others << other.library->fileName;
        }
        notes << Text::tr("%1: the icon of \"%2\" shows another picture beside the other libraries than "
                          "on its own%3; its resource path is registered twice")
                     .arg(probed.library->fileName, printable(probed.typeName),
                          others.isEmpty() ? QString()
                                           : Text::tr(" (that of %1)").arg(others.join(QStringLiteral(", "))));
    }
    return notes;
}

// Gets the keys from one child that is given every usable library, then leaves the comparison to
// the private overload. Fewer than two libraries cannot clash, so no child is started for them.
QStringList BlockLibraries::iconClashes(const QString &program, const std::vector<Probed> &usable,
                                        double timeoutSeconds, qint64 memoryLimitMiB)
{
    if (usable.size() < 2)
        return {};
    ChildProtocol::Request request;
    request.job = ChildProtocol::Job::Icons;
    for (const Probed &type : usable)
        request.libraries.push_back({type.library->path, type.library->fileName});
    // A job needs one library path, so the first stands for the group; the request carries the
    // full list. The outcome is copied because the returned vector is a temporary.
    const Isolation::Outcome outcome = Isolation::run(program, {{usable.front().library->path, request.toJson()}},
                                                      timeoutSeconds, Isolation::defaultParallelism(),
                                                      memoryLimitMiB)
                                           .front();
    if (!outcome.reported)
        return {};
    const QJsonObject together = outcome.result[QLatin1String("icons")].toObject();
    // A type missing from the child's answer falls back to its own key, so a missing answer is not
    // taken for a clash.
    return iconClashes(usable, [&together](const Probed &probed) {
        return together.value(probed.typeName).toString(probed.iconKey);
    });
}

QString BlockLibraries::iconKey(const QIcon &icon)
{
    if (icon.availableSizes().isEmpty())
        return QString();
    // Converting to one format makes equal pixels give equal bytes whatever format the picture was
    // in. It also fixes four bytes per pixel, so a row 30 pixels wide adds 120 bytes to the hash.
    const QImage picture = icon.pixmap(QSize(30, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < picture.height(); ++y)
        hash.addData(reinterpret_cast<const char *>(picture.constScanLine(y)), picture.width() * 4);
    return QString::fromLatin1(hash.result().toHex());
}

// load() and isolated children share this step. A type is added to m_types only after its name is
// found to be new, which keeps names unique there. Adding one can move the vector's elements, so a
// pointer from an earlier find() must not be kept across this call.
PluginFolder::Skip BlockLibraries::loadUnprobed(const QString &path, const QString &fileName)
{
    auto loader = std::make_unique<QPluginLoader>(path);
    CBlock *instance = qobject_cast<CBlock *>(loader->instance());
    // The cast gives null both when the file did not load and when its root object is no CBlock.
    if (!instance)
        return PluginFolder::childSkip(PluginFolder::Skip::LoadFailed, loader->errorString());
    const QString typeName = instance->blockName();
    if (const Type *known = find(typeName))
        return {PluginFolder::Skip::DuplicateType,
                Text::tr("block type \"%1\" is already provided by %2").arg(printable(typeName), known->fileName)};
    m_types.push_back({typeName, fileName, fileName.toUtf8(), instance, std::move(loader)});
    return {};
}

const BlockLibraries::Type *BlockLibraries::find(const QString &typeName) const
{
    for (const Type &type : m_types) {
        if (type.typeName == typeName)
            return &type;
    }
    return nullptr;
}

std::unique_ptr<CBlock> BlockLibraries::create(const QString &typeName) const
{
    const Type *type = find(typeName);
    if (!type)
        return nullptr;
    // Named so that it lives until the new block has been constructed; a temporary would end
    // before newInstance() runs.
    const LibraryCall::Scope calling(type->record);
    return std::unique_ptr<CBlock>(qobject_cast<CBlock *>(type->instance->metaObject()->newInstance()));
}

QByteArray BlockLibraries::libraryOf(const QString &typeName) const
{
    const Type *type = find(typeName);
    return type ? type->record : QByteArray();
}
