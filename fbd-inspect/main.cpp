// SPDX-License-Identifier: BSD-3-Clause
// fbd-inspect: shows what the editor would show of FBD block plug-ins,
// without starting the editor. Every call into a block library runs in a
// child process of this program (see Isolation), never in the tool itself.

#include "isolatedjob.h"
#include "isolation.h"
#include "options.h"
#include "pluginfolder.h"
#include "printable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QTranslator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Exit statuses: 1 when the block refused a --set value, or when a block
// breaks a rule of the checker.
enum ExitCode { Done = 0, WriteRefused = 1, RuleBroken = 1, Failed = 2 };

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &message)
{
    err() << QCoreApplication::applicationName() << ": " << message << Qt::endl;
    return Failed;
}

// Everything for stdout goes through here, so that a full disk or a closed
// pipe is an error, not a silent success.
bool writeOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0) {
        return true;
    }
    const int code = errno;
    std::clearerr(stdout);
    fail(QStringLiteral("cannot write to standard output: %1")
             .arg(code ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("write failed")));
    return false;
}

int print(const QString &text, int status)
{
    return writeOut(text) ? status : Failed;
}

// The plug-ins and translations of the host tree this program belongs to:
// fbd/bin/fbd-inspect finds fbd/plugins and fbd/translations beside it, in
// the build tree and in an installed tree alike; a system installation
// has them where its layout put them, relative to the program too.
QString hostDir(const QString &name)
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString sibling = QDir::cleanPath(bin + QStringLiteral("/../") + name);
    if (QFileInfo(sibling).isDir())
        return sibling;
    const QString installed = name == QLatin1String("plugins") ? QStringLiteral(FBD_PLUGINS_FROM_BIN)
                                                               : QStringLiteral(FBD_TRANSLATIONS_FROM_BIN);
    return QDir::cleanPath(bin + QLatin1Char('/') + installed);
}

// The translation files for `language`, one per block library; each is
// read here once, so that a damaged one is named before any library runs.
bool findTranslations(const Options &options, QJsonArray &files, QString &error)
{
    if (options.language.isEmpty())
        return true;
    const QDir dir(options.translationsDir);
    const QStringList names = dir.entryList({QStringLiteral("*_") + options.language + QStringLiteral(".qm")},
                                            QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : names) {
        QTranslator translator;
        if (!translator.load(dir.filePath(name))) {
            error = QStringLiteral("cannot read the translation \"%1\"; it is damaged or not a .qm file")
                        .arg(printable(dir.filePath(name)));
            return false;
        }
        files.append(dir.filePath(name));
    }
    if (files.isEmpty()) {
        error = QStringLiteral("no translations for \"%1\" in %2; leave out --lang for the source texts")
                    .arg(options.language, printable(options.translationsDir));
        return false;
    }
    return true;
}

struct BlockType {
    QString typeName;
    QString title;
    bool iconResolves = false;
    const PluginFolder::Entry *library = nullptr;
};

// Every block type in the plug-ins folder, each library asked in a child of
// its own; what is no usable block library is reported as skipped.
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

// Opened before anything is printed, so an unwritable target fails the run
// at once; the file replaces an older one only once it is complete.
// `what` is "picture" or "diagram".
std::unique_ptr<QSaveFile> openOutput(const QString &file, const QString &what, const QString &example,
                                      QString &error)
{
    if (file.isEmpty()) {
        error = QStringLiteral("%1 needs a file name, as in %1 %2")
                    .arg(what == QLatin1String("picture") ? QStringLiteral("--render") : QStringLiteral("--save"),
                         example);
        return nullptr;
    }
    const QFileInfo info(file);
    if (info.isDir()) {
        error = QStringLiteral("cannot write the %1 to \"%2\": it is a folder").arg(what, printable(file));
        return nullptr;
    }
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("cannot write the %1 to \"%2\": not a regular file").arg(what, printable(file));
        return nullptr;
    }
    auto output = std::make_unique<QSaveFile>(file);
    if (!output->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot write the %1 to \"%2\": %3")
                    .arg(what, printable(file), printable(output->errorString()));
        return nullptr;
    }
    return output;
}

std::unique_ptr<QSaveFile> openPicture(const QString &file, QString &error)
{
    return openOutput(file, QStringLiteral("picture"), QStringLiteral("divf.png"), error);
}

// Unbuffered, so a short write (a full disk, the file-size limit) shows
// here with its errno, not in a flush commit() overlooks.
int saveOutput(QSaveFile &output, const QByteArray &bytes, const QString &what)
{
    const QString file = output.fileName();
    errno = 0;
    if (bytes.isEmpty() || output.write(bytes) != bytes.size() || !output.commit()) {
        const QString reason = bytes.isEmpty() ? QStringLiteral("encoding failed")
            : errno                            ? QString::fromLocal8Bit(std::strerror(errno))
                                               : output.errorString();
        output.cancelWriting();
        return fail(
            QStringLiteral("cannot write the %1 to \"%2\": %3").arg(what, printable(file), printable(reason)));
    }
    err() << what << " written to " << printable(QFileInfo(file).absoluteFilePath()) << Qt::endl;
    return Done;
}

int savePicture(QSaveFile &picture, const QByteArray &png)
{
    return saveOutput(picture, png, QStringLiteral("picture"));
}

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
        return fail(QStringLiteral("unknown block type \"%1\"; known types: %2 (see 'fbd-inspect list')")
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
                                                      {{type->library->path, request}}, options.timeoutSeconds)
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
    const QJsonObject request{{QStringLiteral("job"), QStringLiteral("diagram")},
                              {QStringLiteral("translations"), translations},
                              {QStringLiteral("libraries"), libraries},
                              {QStringLiteral("pou"), options.pou},
                              {QStringLiteral("json"), options.json},
                              {QStringLiteral("render"), options.render},
                              {QStringLiteral("save"), options.save}};
    const Isolation::Outcome outcome = Isolation::run(QCoreApplication::applicationFilePath(),
                                                      {{info.absoluteFilePath(), request}}, options.timeoutSeconds)
                                           .front();
    if (!outcome.reported)
        return fail(QStringLiteral("opening the diagram %1").arg(outcome.failure));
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

// The library loads in a process that has not loaded the host library:
// the dynamic loader resolves its dependencies from its run path alone
// (ldd runs no code of the library).
QString runPathProblem(const QString &library)
{
    QProcess ldd;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    ldd.setProcessEnvironment(environment);
    ldd.start(QStringLiteral("ldd"), {library});
    if (!ldd.waitForFinished(30000))
        return QString(); // no ldd here: nothing to say
    const QStringList lines = QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList missing;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("=> not found")))
            missing << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("%1 not found without a library path; the run path must reach it (as $ORIGIN/../lib)")
        .arg(missing.join(QStringLiteral(", ")));
}

// The contract checker: each block library's rules in a child of its own.
int checkBlocks(const Options &options, const QJsonArray &translations,
                const std::vector<PluginFolder::Entry> &files, const std::vector<BlockType> &types)
{
    struct Result {
        QString name;
        QStringList broken;
    };
    std::vector<Result> results;
    std::vector<Isolation::Job> jobs;
    std::vector<std::size_t> jobResults;
    for (const PluginFolder::Entry &file : files) {
        const auto type = std::find_if(types.begin(), types.end(),
                                       [&file](const BlockType &t) { return t.library == &file; });
        if (type != types.end()) {
            if (!options.type.isEmpty() && type->typeName != options.type)
                continue;
            results.push_back(
                {printable(type->typeName) + QStringLiteral(" (") + file.fileName + QLatin1Char(')'), {}});
            jobs.push_back({file.path,
                            QJsonObject{{QStringLiteral("job"), QStringLiteral("check")},
                                        {QStringLiteral("translations"), translations}}});
            jobResults.push_back(results.size() - 1);
            if (const QString problem = runPathProblem(file.path); !problem.isEmpty())
                results.back().broken << QStringLiteral("rule \"run path\": ") + problem;
            continue;
        }
        // A block library by its metadata that cannot be used at all.
        if (!options.type.isEmpty() || file.skipped.isEmpty() || !QLibrary::isLibrary(file.path))
            continue;
        const bool blockLibrary = file.skipped.startsWith(QLatin1String("crashed"))
            || file.skipped.startsWith(QLatin1String("exited"))
            || file.skipped.startsWith(QLatin1String("did not finish"))
            || file.skipped.startsWith(QLatin1String("needs"))
            || file.skipped.startsWith(QLatin1String("block type"))
            || file.skipped.startsWith(QLatin1String("its instance"));
        if (blockLibrary) {
            const QString rule = file.skipped.startsWith(QLatin1String("block type")) ? QStringLiteral("type name")
                                                                                      : QStringLiteral("loads");
            results.push_back({file.fileName, {QStringLiteral("rule \"%1\": %2").arg(rule, file.skipped)}});
        }
    }
    if (!options.type.isEmpty() && results.empty()) {
        QStringList known;
        for (const BlockType &type : types)
            known << printable(type.typeName);
        return fail(QStringLiteral("unknown block type \"%1\"; known types: %2 (see 'fbd-inspect list')")
                        .arg(printable(options.type), known.join(QStringLiteral(", "))));
    }
    if (results.empty())
        return fail(QStringLiteral("no block types found in %1").arg(printable(options.pluginsDir)));

    const std::vector<Isolation::Outcome> outcomes = Isolation::run(QCoreApplication::applicationFilePath(), jobs,
                                                                    options.timeoutSeconds);
    static const QRegularExpression ruleOf(QStringLiteral("in rule ([a-z ]+),"));
    for (std::size_t j = 0; j < outcomes.size(); ++j) {
        Result &result = results[jobResults[j]];
        const Isolation::Outcome &outcome = outcomes[j];
        for (const QJsonObject &broken : outcome.notes)
            result.broken << QStringLiteral("rule \"%1\": %2")
                                 .arg(broken[QLatin1String("rule")].toString(),
                                      printable(broken[QLatin1String("detail")].toString()));
        if (!outcome.reported) {
            const QRegularExpressionMatch match = ruleOf.match(outcome.failure);
            result.broken << QStringLiteral("rule \"%1\": %2")
                                 .arg(match.hasMatch() ? match.captured(1) : QStringLiteral("loads"),
                                      outcome.failure);
        }
    }
    // One line per broken rule: its first case, and how many more.
    QString text;
    bool allHold = true;
    for (const Result &result : results) {
        if (result.broken.isEmpty())
            text += result.name + QStringLiteral(": every rule holds\n");
        QStringList rules;
        for (const QString &line : result.broken) {
            const QString rule = line.section(QLatin1Char('"'), 1, 1);
            if (rules.contains(rule))
                continue;
            rules << rule;
            const qsizetype more = std::count_if(result.broken.begin(), result.broken.end(),
                                                 [&rule](const QString &other) {
                                                     return other.section(QLatin1Char('"'), 1, 1) == rule;
                                                 })
                - 1;
            text += result.name + QStringLiteral(": broken ") + line
                + (more > 0 ? QStringLiteral(" (and %1 more)").arg(more) : QString()) + QLatin1Char('\n');
        }
        allHold = allHold && result.broken.isEmpty();
    }
    return print(text, allHold ? Done : RuleBroken);
}

int run(const QStringList &arguments)
{
    Options options;
    QString error;
    if (!options.parse(arguments, hostDir(QStringLiteral("plugins")), hostDir(QStringLiteral("translations")),
                       error))
        return fail(error);
    if (options.command == Options::Command::Help)
        return print(options.helpText, Done);
    if (options.command == Options::Command::Version) {
        return print(QCoreApplication::applicationName() + QLatin1Char(' ')
                         + QCoreApplication::applicationVersion() + QLatin1Char('\n'),
                     Done);
    }

    QJsonArray translations;
    if (!findTranslations(options, translations, error))
        return fail(error);
    std::vector<PluginFolder::Entry> files;
    std::vector<BlockType> types;
    if (!collectTypes(options, translations, files, types, error))
        return fail(error);
    if (options.command == Options::Command::List)
        return listBlocks(types, options.pluginsDir);
    if (options.command == Options::Command::Diagram)
        return showDiagram(options, translations, types);
    if (options.command == Options::Command::Check)
        return checkBlocks(options, translations, files, types);
    return showBlock(options, translations, types);
}

// Arguments are file names and texts, decoded as Qt decodes file names;
// one that does not come back to the same bytes would name another file.
bool decodeArguments(int argc, char **argv, QStringList &arguments, QString &error)
{
    for (int i = 0; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString decoded = QFile::decodeName(raw);
        if (QFile::encodeName(decoded) != raw) {
            error = QStringLiteral("argument %1 (\"%2\") is not valid in the file-name encoding")
                        .arg(i)
                        .arg(printableBytes(raw));
            return false;
        }
        arguments << decoded;
    }
    return true;
}

// Qt warns about the runtime directory on every start when XDG_RUNTIME_DIR
// is unset or not private, as for root or in CI. The tool never uses that
// directory, so only those lines are dropped; every other message passes.
QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: "))
        && (message.contains(QLatin1String("XDG_RUNTIME_DIR"))
            || message.contains(QLatin1String("runtime directory")))) {
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char *argv[])
{
    const bool child = IsolatedJob::isChild(argc, argv);
    // Before anything opens a file that would take its number and receive
    // what the tool prints.
    if (!child && ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) {
        std::fputs("fbd-inspect: standard output is closed\n", stderr);
        return Failed;
    }
    // A file-size limit makes a write fail instead of killing the tool.
    std::signal(SIGXFSZ, SIG_IGN);

    // A command-line tool: it never opens a window. Neither the environment
    // nor Qt's own arguments (-platform ...) may pick a platform that needs
    // a display or does not exist, since Qt aborts on those. Qt sees only
    // the program name; every argument is ours to parse.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    previousHandler = qInstallMessageHandler(messageHandler);
    int qtArgc = argc > 0 ? 1 : 0;
    QGuiApplication app(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fbd-inspect"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FBD_INSPECT_VERSION));
    if (child)
        return IsolatedJob::run(argc, argv);

    QStringList arguments;
    QString error;
    if (!decodeArguments(argc, argv, arguments, error))
        return fail(error);
    return run(arguments);
}
