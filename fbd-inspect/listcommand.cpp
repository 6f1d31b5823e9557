// SPDX-License-Identifier: BSD-3-Clause
#include "commands.h"

#include "isolation.h"
#include "output.h"
#include "printable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>

using namespace Output;

bool collectTypes(const Options &options, const QJsonArray &translations, std::vector<PluginFolder::Entry> &files,
                  std::vector<BlockType> &types, QString &error)
{
    if (!PluginFolder::scan(options.pluginsDir, files, error))
        return false;
    std::vector<Isolation::Job> jobs;
    std::vector<std::size_t> jobFiles;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].skipped.isEmpty()) {
            jobs.push_back({files[i].path,
                            QJsonObject{{QStringLiteral("job"), QStringLiteral("list")},
                                        {QStringLiteral("translations"), translations}}});
            jobFiles.push_back(i);
        }
    }
    const std::vector<Isolation::Outcome> outcomes = Isolation::run(QCoreApplication::applicationFilePath(), jobs,
                                                                    options.timeoutSeconds);
    for (std::size_t j = 0; j < outcomes.size(); ++j) {
        PluginFolder::Entry &file = files[jobFiles[j]];
        const Isolation::Outcome &outcome = outcomes[j];
        const QJsonObject &result = outcome.result;
        if (!outcome.reported) {
            file.skipped = outcome.failure;
        } else if (result.contains(QLatin1String("skip"))) {
            file.skipped = printable(result[QLatin1String("skip")].toString());
        } else {
            BlockType type{result[QLatin1String("type")].toString(), result[QLatin1String("title")].toString(),
                           result[QLatin1String("icon")].toBool(), &file};
            for (const BlockType &known : types) {
                if (known.typeName == type.typeName) {
                    file.skipped = QStringLiteral("block type \"%1\" is already provided by %2")
                                       .arg(printable(type.typeName), known.library->fileName);
                }
            }
            if (file.skipped.isEmpty())
                types.push_back(type);
        }
    }
    for (const PluginFolder::Entry &file : files) {
        if (!file.skipped.isEmpty())
            err() << QCoreApplication::applicationName() << ": skipped " << file.fileName << ": " << file.skipped
                  << Qt::endl;
    }
    return true;
}

int listBlocks(const std::vector<BlockType> &types, const QString &pluginsDir)
{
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
    return print(text, Done);
}
