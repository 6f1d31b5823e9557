// SPDX-License-Identifier: BSD-3-Clause
#include "commands.h"

#include "isolation.h"
#include "librarycall.h"
#include "output.h"
#include "printable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace Output;

int showBlock(const Options &options, const QJsonArray &translations, const std::vector<BlockType> &types)
{
    if (types.empty())
        return fail(QStringLiteral("no block types found in %1").arg(printable(options.pluginsDir)));
    const BlockType *type = nullptr;
    QStringList known;
    for (const BlockType &candidate : types) {
        known << printable(candidate.typeName);
        if (candidate.typeName == options.type)
            type = &candidate;
    }
    if (!type) {
        return fail(QStringLiteral("unknown block type \"%1\"; known types: %2 (see '" FBD_PROGRAM_NAME " list')")
                        .arg(printable(options.type), known.join(QStringLiteral(", "))));
    }

    QJsonArray writes;
    for (const auto &write : options.writes)
        writes.append(QJsonArray{write.first, write.second});
    const QJsonObject request{{QStringLiteral("job"), QStringLiteral("show")},
                              {QStringLiteral("translations"), translations},
                              {QStringLiteral("writes"), writes},
                              {QStringLiteral("json"), options.json},
                              {QStringLiteral("render"), options.render}};
    const Isolation::Outcome outcome = Isolation::run(QCoreApplication::applicationFilePath(),
                                                      {{type->library->path, request}}, options.timeoutSeconds,
                                                      Isolation::defaultParallelism(), options.memoryLimitMiB)
                                           .front();
    if (!outcome.reported)
        return fail(type->library->fileName + QLatin1Char(' ') + outcome.failure);
    const QJsonObject &result = outcome.result;
    if (result.contains(QLatin1String("error")))
        return fail(printable(result[QLatin1String("error")].toString()));

    QString error;
    std::unique_ptr<QSaveFile> picture;
    if (options.render && !(picture = openPicture(options.renderFile, error)))
        return fail(error);
    if (!writeOut(result[QLatin1String("description")].toString()))
        return Failed;
    if (picture) {
        const int saved = savePicture(*picture,
                                      QByteArray::fromBase64(result[QLatin1String("png")].toString().toLatin1()));
        if (saved != Done)
            return saved;
    }
    return result[QLatin1String("refused")].toBool() ? WriteRefused : Done;
}

// Opens the diagram in a child with every block library that passed its
// probe: opening a diagram makes blocks and writes their properties.
int showDiagram(const Options &options, const QJsonArray &translations, const std::vector<BlockType> &types)
{
    const QFileInfo info(options.diagram);
    if (!info.exists())
        return fail(QStringLiteral("the diagram \"%1\" does not exist").arg(printable(options.diagram)));
    QJsonArray libraries;
    for (const BlockType &type : types)
        libraries.append(QJsonArray{type.library->path, type.library->fileName});
    // The child names the library it is calling in this record, read when
    // the child dies.
    QTemporaryDir recordDir;
    const QString record = recordDir.filePath(QStringLiteral("calls"));
    const QJsonObject request{{QStringLiteral("job"), QStringLiteral("diagram")},
                              {QStringLiteral("translations"), translations},
                              {QStringLiteral("libraries"), libraries},
                              {QStringLiteral("callRecord"), recordDir.isValid() ? record : QString()},
                              {QStringLiteral("pou"), options.pou},
                              {QStringLiteral("json"), options.json},
                              {QStringLiteral("render"), options.render},
                              {QStringLiteral("save"), options.save}};
    const Isolation::Outcome outcome = Isolation::run(QCoreApplication::applicationFilePath(),
                                                      {{info.absoluteFilePath(), request}}, options.timeoutSeconds,
                                                      Isolation::defaultParallelism(), options.memoryLimitMiB)
                                           .front();
    if (!outcome.reported) {
        const QString library = LibraryCall::readRecord(record);
        return fail(QStringLiteral("opening the diagram %1%2")
                        .arg(outcome.failure, library.isEmpty() ? QString() : QStringLiteral(", in ") + library));
    }
    const QJsonObject &result = outcome.result;
    if (result.contains(QLatin1String("error")))
        return fail(result[QLatin1String("error")].toString());
    for (const QJsonValue &line : result[QLatin1String("skipped")].toArray())
        err() << QCoreApplication::applicationName() << ": skipped " << printable(line.toString()) << Qt::endl;
    for (const QJsonValue &line : result[QLatin1String("messages")].toArray())
        err() << QCoreApplication::applicationName() << ": " << printable(info.fileName()) << ": "
              << printable(line.toString()) << Qt::endl;

    QString error;
    std::unique_ptr<QSaveFile> picture;
    std::unique_ptr<QSaveFile> saved;
    if (options.render && !(picture = openPicture(options.renderFile, error)))
        return fail(error);
    if (options.save
        && !(saved = openOutput(options.saveFile, QStringLiteral("diagram"), QStringLiteral("out.xml"), error)))
        return fail(error);
    if (!writeOut(result[QLatin1String("description")].toString()))
        return Failed;
    if (picture) {
        if (const int status = savePicture(
                *picture, QByteArray::fromBase64(result[QLatin1String("png")].toString().toLatin1())))
            return status;
    }
    if (saved) {
        if (const int status = saveOutput(
                *saved, QByteArray::fromBase64(result[QLatin1String("xml")].toString().toLatin1()),
                QStringLiteral("diagram")))
            return status;
    }
    return Done;
}
