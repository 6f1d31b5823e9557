// SPDX-License-Identifier: BSD-3-Clause
#include "blocklibraries.h"

#include "isolation.h"
#include "pluginfolder.h"
#include "printable.h"

// Collects the block types of a plug-in folder. Each candidate library is first probed through
// Isolation::run, and only one whose probe gives no reason to skip it is loaded into this process
// by loadUnprobed(). Libraries left out are noted in m_skipped with their reason and do not make
// load() fail; only a failed scan does. find() and create() then work from m_types.
bool BlockLibraries::load(const QString &program, const QString &pluginsDir, double timeoutSeconds, QString &error)
{
    std::vector<PluginFolder::Entry> files;
    if (!PluginFolder::scan(pluginsDir, files, error))
        return false;
    std::vector<Isolation::Job> jobs;
    std::vector<const PluginFolder::Entry *> probed;
    for (const PluginFolder::Entry &file : files) {
        if (!file.skipped.isEmpty()) {
            m_skipped << file.fileName + QStringLiteral(": ") + file.skipped;
            continue;
        }
        jobs.push_back({file.path, QJsonObject{{QStringLiteral("job"), QStringLiteral("list")}}});
        // Kept in step with `jobs`, so probed[i] belongs to outcomes[i] although skipped files
        // have no job. The pointers hold because `files` no longer changes.
        probed.push_back(&file);
    }
    const std::vector<Isolation::Outcome> outcomes = Isolation::run(program, jobs, timeoutSeconds);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const PluginFolder::Entry &file = *probed[i];
        const Isolation::Outcome &outcome = outcomes[i];
        QString reason = outcome.reported ? printable(outcome.result[QLatin1String("skip")].toString())
                                          : outcome.failure;
        if (reason.isEmpty())
            reason = loadUnprobed(file.path, file.fileName);
        if (!reason.isEmpty())
            m_skipped << file.fileName + QStringLiteral(": ") + reason;
    }
    return true;
}

QString BlockLibraries::loadUnprobed(const QString &path, const QString &fileName)
{
    auto loader = std::make_unique<QPluginLoader>(path);
    CBlock *instance = qobject_cast<CBlock *>(loader->instance());
    if (!instance)
        return QStringLiteral("failed to load (%1)").arg(printable(loader->errorString()));
    const QString typeName = instance->blockName();
    // The first library to provide a type name keeps it; a later one is reported as skipped.
    if (const Type *known = find(typeName))
        return QStringLiteral("block type \"%1\" is already provided by %2")
            .arg(printable(typeName), known->fileName);
    // The loader is stored beside the instance it produced.
    m_types.push_back({typeName, fileName, instance, std::move(loader)});
    return QString();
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
    // newInstance() needs an invokable constructor without arguments; a type lacking one gives a
    // null pointer, as an unknown name does.
    return std::unique_ptr<CBlock>(qobject_cast<CBlock *>(type->instance->metaObject()->newInstance()));
}
