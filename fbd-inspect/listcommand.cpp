// SPDX-License-Identifier: BSD-3-Clause
#include "commands.h"

#include "output.h"
#include <printable.h>

#include <QCoreApplication>

using namespace Output;

// Gathers the block types from the plug-ins folder and prints them as a table. collectTypes() must
// succeed first: it fills `files` and `types`, and listBlocks() formats the latter. Notes about
// skipped libraries and icon clashes go to err(), so standard output carries nothing but the
// table.
bool collectTypes(const Options &options, const QStringList &translations, std::vector<PluginFolder::Entry> &files,
                  std::vector<BlockType> &types, QString &error)
{
    if (!BlockLibraries::probe(QCoreApplication::applicationFilePath(), options.pluginsDir, translations,
                               options.timeoutSeconds, files, types, error, false, options.memoryLimitMiB))
        return false;
    // True for a plain "check" only. With "check TYPE" `type` is not empty, so an unusable library
    // is still named as skipped.
    const bool checkingAll = options.command == Options::Command::Check && options.type.isEmpty();
    for (const PluginFolder::Entry &file : files) {
        if (!file.isCandidate() && !(checkingAll && checkReportsUnusable(file)))
            err() << QCoreApplication::applicationName() << ": skipped " << file.fileName << ": "
                  << file.skip.reason << Qt::endl;
    }
    // What the editor would show beside the others: one resource path two
    // libraries register.
    if (options.command == Options::Command::List) {
        for (const QString &note : BlockLibraries::iconClashes(QCoreApplication::applicationFilePath(), types,
                                                               options.timeoutSeconds, options.memoryLimitMiB))
            err() << QCoreApplication::applicationName() << ": " << note << Qt::endl;
    }
    return true;
}

int listBlocks(const std::vector<BlockType> &types, const QString &pluginsDir)
{
    // Finding no types is no failure: the note goes to err(), standard output stays empty and the
    // status is Done.
    if (types.empty()) {
        err() << QCoreApplication::applicationName() << ": no block types found in " << printable(pluginsDir)
              << Qt::endl;
        return Done;
    }
    QString text;
    for (const BlockType &type : types) {
        text += printable(type.typeName) + QLatin1Char('\t') + printable(type.title) + QLatin1Char('\t')
            + QLatin1String(type.iconResolves ? "icon ok" : "no icon") + QLatin1Char('\t') + type.library->fileName
            + QLatin1Char('\n');
    }
    // The table is written in one piece, so a failed write turns Done into Failed.
    return print(text, Done);
}
