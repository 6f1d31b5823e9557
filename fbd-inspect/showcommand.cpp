// SPDX-License-Identifier: BSD-3-Clause
#include "commands.h"

#include "output.h"
#include <drawing/diagrampicture.h>
#include <libraries/blockreport.h>
#include <libraries/childprotocol.h>
#include <libraries/isolation.h>
#include <librarycall.h>
#include <printable.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Output;

namespace {

// Shows one block type or one diagram. Both entry points fill a ChildProtocol::Request, let
// Isolation::run carry it out with this program's own executable, and turn the outcome into plain
// text or indented JSON for stdout. A failure returns early through fail(). Output files are
// opened once the child's result has been accepted but before stdout is written, and committed
// after it, so a failed print leaves an existing file as it was.
QString indented(const QJsonObject &json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
}

// Builds the text form section by section: blocks, variables, comments, wires. A key absent from
// the JSON reads as an empty array, so its section is simply left out.
QString diagramText(const QJsonObject &json, const QString &pou)
{
    QString text;
    QTextStream out(&text);
    out << "pou         " << printable(pou) << '\n';
    for (const QJsonValue &block : json[QLatin1String("blocks")].toArray()) {
        // The padding keeps what follows an id in column 12, level with the pou and wire lines:
        // "block " is 6 characters, the id fills 5, and a space follows. leftJustified does not
        // truncate, so a longer id pushes the rest of its line to the right.
        out << "block " << ChildProtocol::idText(block[QLatin1String("id")]).leftJustified(5) << " "
            << printable(block[QLatin1String("type")].toString()) << " \""
            << printable(block[QLatin1String("title")].toString()) << "\" at "
            << block[QLatin1String("x")].toDouble() << ',' << block[QLatin1String("y")].toDouble();
        const QJsonObject properties = block[QLatin1String("properties")].toObject();
        // QJsonObject iterates in key order, so properties come out sorted by name, not in the
        // order the block declares them.
        for (auto it = properties.begin(); it != properties.end(); ++it)
            out << ' ' << printable(it.key()) << '=' << printable(it.value().toVariant().toString());
        QStringList inputs;
        for (const QJsonValue &port : block[QLatin1String("inputs")].toArray())
            inputs << printable(port.toString());
        QStringList outputs;
        for (const QJsonValue &port : block[QLatin1String("outputs")].toArray())
            outputs << printable(port.toString());
        out << "; inputs " << inputs.join(QLatin1Char(' ')) << "; outputs " << outputs.join(QLatin1Char(' '))
            << '\n';
    }
    for (const QJsonValue &variable : json[QLatin1String("variables")].toArray()) {
        out << "variable " << ChildProtocol::idText(variable[QLatin1String("id")]).leftJustified(2) << " "
            << variable[QLatin1String("kind")].toString() << " \""
            << printable(variable[QLatin1String("expression")].toString()) << "\"\n";
    }
    for (const QJsonValue &comment : json[QLatin1String("comments")].toArray()) {
        out << "comment " << ChildProtocol::idText(comment[QLatin1String("id")]).leftJustified(3) << " \""
            << printable(comment[QLatin1String("text")].toString()) << "\"\n";
    }
    // Names one end of a wire: an id shown as 3 with port "OUT" gives "3.OUT", and an end whose
    // port is not a string gives just "3".
    const auto end = [](const QJsonValue &ref) {
        const QString id = ChildProtocol::idText(ref[QLatin1String("id")]);
        return ref[QLatin1String("port")].isString()
            ? id + QLatin1Char('.') + printable(ref[QLatin1String("port")].toString())
            : id;
    };
    for (const QJsonValue &wire : json[QLatin1String("wires")].toArray())
        out << "wire        " << end(wire[QLatin1String("from")]) << " -> " << end(wire[QLatin1String("to")])
            << '\n';
    // A QTextStream over a QString appends straight to the string, so the text is complete here
    // without a flush.
    return text;
}

// After --run: a line for each variable, "name = value", forced ones marked.
QString runText(const QJsonObject &json)
{
    QString text;
    QTextStream out(&text);
    for (const QJsonValue &variable : json[QLatin1String("variables")].toArray()) {
        out << printable(variable[QLatin1String("name")].toString()) << " = "
            << printable(variable[QLatin1String("value")].toString());
        if (variable[QLatin1String("forced")].toBool())
            out << " (forced)";
        out << '\n';
    }
    return text;
}

} // namespace

// Looks up the requested type, has a child build the report, then prints it. Returns Failed when a
// step breaks down, WriteRefused when the report was printed but the block refused a value, and
// Done otherwise.
int showBlock(const Options &options, const QStringList &translations, const std::vector<BlockType> &types)
{
    // Tested before the lookup, so an empty folder is named as such instead of giving an "unknown
    // block type" message with an empty list.
    if (types.empty())
        return fail(QStringLiteral("no block types found in %1").arg(printable(options.pluginsDir)));
    const BlockType *type = nullptr;
    QStringList known;
    // There is no early exit: the loop must collect every name for the error message. If two
    // candidates share the name, the last one is used.
    for (const BlockType &candidate : types) {
        known << printable(candidate.typeName);
        if (candidate.typeName == options.type)
            type = &candidate;
    }
    if (!type) {
        return fail(QStringLiteral("unknown block type \"%1\"; known types: %2 (see '" FBD_PROGRAM_NAME " list')")
                        .arg(printable(options.type), known.join(QStringLiteral(", "))));
    }

    ChildProtocol::Request request;
    request.job = ChildProtocol::Job::Show;
    request.translations = translations;
    request.writes.assign(options.writes.begin(), options.writes.end());
    request.render = options.render;
    // One job goes in, so front() is its outcome. It is copied because the returned vector is a
    // temporary that ends with this statement.
    const Isolation::Outcome outcome =
        Isolation::run(QCoreApplication::applicationFilePath(), {{type->library->path, request.toJson()}},
                       options.timeoutSeconds, Isolation::defaultParallelism(), options.memoryLimitMiB)
            .front();
    // Two kinds of failure are told apart: an unreported outcome explains itself in `failure`,
    // while a reported one may still carry an error of its own. The result is read only after the
    // first check.
    if (!outcome.reported)
        return fail(type->library->fileName + QLatin1Char(' ') + outcome.failure);
    const ChildProtocol::ShowResult result = ChildProtocol::ShowResult::fromJson(outcome.result);
    if (!result.error.isEmpty())
        return fail(printable(result.error));

    QString error;
    std::unique_ptr<QSaveFile> picture;
    // The picture stays null when no rendering was asked for, and the test after printing relies
    // on that.
    if (options.render && !(picture = openPicture(options.renderFile, error)))
        return fail(error);
    if (!writeOut(options.json ? indented(result.report) : BlockReport::text(result.report)))
        return Failed;
    if (picture) {
        const int saved = savePicture(*picture, result.png);
        if (saved != Done)
            return saved;
    }
    // A refusal only sets the exit status, after the report and the picture are out; a failed save
    // has already returned its own status.
    return result.refused ? WriteRefused : Done;
}

// Opens the diagram in a child with every block library that passed its
// probe: opening a diagram makes blocks and writes their properties.
int showDiagram(const Options &options, const QStringList &translations, const std::vector<BlockType> &types)
{
    const QFileInfo info(options.diagram);
    if (!info.exists())
        return fail(QStringLiteral("the diagram \"%1\" does not exist").arg(printable(options.diagram)));
    ChildProtocol::Request request;
    request.job = ChildProtocol::Job::Diagram;
    request.translations = translations;
    for (const BlockType &type : types)
        request.libraries.push_back({type.library->path, type.library->fileName});
    // The child names the library it is calling in this record, read when
    // the child dies.
    QTemporaryDir recordDir;
    const QString record = recordDir.filePath(QStringLiteral("calls"));
    // Without a temporary folder the request carries an empty record path and output folder, and
    // the run still goes ahead.
    request.callRecord = recordDir.isValid() ? record : QString();
    request.pou = options.pou;
    request.render = options.render;
    // The child gets the format but not the target's name: it leaves its files in the temporary
    // folder, and this process writes the real targets.
    request.renderFormat = DiagramPicture::formatName(DiagramPicture::formatOf(options.renderFile));
    request.save = options.save;
    request.outputFolder = recordDir.isValid() ? recordDir.path() : QString();
    request.run = options.runCycles;
    request.forces = options.forces;
    request.runtimeFolder = QFileInfo(options.runtimeDir).absoluteFilePath();
    const Isolation::Outcome outcome =
        Isolation::run(QCoreApplication::applicationFilePath(), {{info.absoluteFilePath(), request.toJson()}},
                       options.timeoutSeconds, Isolation::defaultParallelism(), options.memoryLimitMiB)
            .front();
    // The message ends with ", in " and the library when the record names one; otherwise it stops
    // after the failure text.
    if (!outcome.reported) {
        const QString library = LibraryCall::readRecord(record);
        return fail(QStringLiteral("opening the diagram %1%2")
                        .arg(outcome.failure, library.isEmpty() ? QString() : QStringLiteral(", in ") + library));
    }
    ChildProtocol::DiagramResult result = ChildProtocol::DiagramResult::fromJson(outcome.result);
    if (!result.error.isEmpty())
        return fail(result.error);
    // Only files the child left in this run's own folder.
    const auto childFile = [&recordDir](const QString &path) {
        QFile in(path);
        // The file's folder must be exactly the run's folder: for /tmp/r, the path /tmp/r/a is
        // read and /tmp/r/sub/a is not. A refused or unreadable path gives empty bytes. Call this
        // only while recordDir lives, since its destructor deletes the files.
        if (path.isEmpty() || QFileInfo(path).absolutePath() != QFileInfo(recordDir.path()).absoluteFilePath()
            || !in.open(QIODevice::ReadOnly))
            return QByteArray();
        return in.readAll();
    };
    if (!result.diagramFile.isEmpty()) {
        const QJsonDocument data = QJsonDocument::fromJson(childFile(result.diagramFile));
        // Empty bytes from childFile parse to a null document, so a file that could not be read
        // ends here just like malformed JSON.
        if (!data.isObject())
            return fail(QStringLiteral("opening the diagram left no readable data"));
        result.diagram = data.object();
    }
    if (!result.runFile.isEmpty()) {
        const QJsonDocument data = QJsonDocument::fromJson(childFile(result.runFile));
        if (!data.isObject())
            return fail(QStringLiteral("running the diagram left no readable data"));
        result.run = data.object();
    }
    for (const QString &line : result.skipped)
        err() << QCoreApplication::applicationName() << ": skipped " << printable(line) << Qt::endl;
    for (const QString &line : result.messages)
        err() << QCoreApplication::applicationName() << ": " << printable(info.fileName()) << ": "
              << printable(line) << Qt::endl;

    QString error;
    std::unique_ptr<QSaveFile> picture;
    std::unique_ptr<QSaveFile> saved;
    // Both targets are opened before printing. If the second fails, the first is dropped
    // uncommitted and its old file stays.
    if (options.render && !(picture = openPicture(options.renderFile, error)))
        return fail(error);
    if (options.save
        && !(saved = openOutput(options.saveFile, QStringLiteral("diagram"), QStringLiteral("out.xml"), error)))
        return fail(error);
    // With cycles to run, the output is the run's variables in place of the diagram; --json
    // changes only the form.
    const QString text = options.runCycles > 0
        ? (options.json ? indented(result.run) : runText(result.run))
        : (options.json ? indented(result.diagram) : diagramText(result.diagram, result.pou));
    if (!writeOut(text))
        return Failed;
    if (picture) {
        if (const int status = savePicture(*picture, childFile(result.pictureFile)))
            return status;
    }
    // Saved after the picture, so a failure here leaves a new picture already in place.
    if (saved) {
        if (const int status = saveOutput(*saved, childFile(result.xmlFile), QStringLiteral("diagram")))
            return status;
    }
    return Done;
}
