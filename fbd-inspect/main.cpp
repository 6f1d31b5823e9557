// SPDX-License-Identifier: BSD-3-Clause
// fbd-inspect: loads FBD block plug-ins the way the editor does and shows
// what the editor would show, without starting the editor.

#include "blockcatalog.h"
#include "blockpicture.h"
#include "blockreport.h"
#include "libraryprobe.h"
#include "printable.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

enum ExitCode { Done = 0, Refused = 1, UsageError = 2 };

struct Write {
    QString name;
    QString value;
};

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &message)
{
    err() << QCoreApplication::applicationName() << ": " << message << Qt::endl;
    return UsageError;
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
    return writeOut(text) ? status : UsageError;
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

// Installs every translation for `language` the host tree ships, one per
// block library, as the editor does at start.
bool installTranslations(const QString &language, std::vector<std::unique_ptr<QTranslator>> &translators)
{
    const QDir dir(hostDir(QStringLiteral("translations")));
    const QStringList files = dir.entryList({QStringLiteral("*_") + language + QStringLiteral(".qm")}, QDir::Files,
                                            QDir::Name);
    for (const QString &file : files) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(dir.filePath(file)) && QCoreApplication::installTranslator(translator.get()))
            translators.push_back(std::move(translator));
    }
    return !translators.empty();
}

void reportSkipped(const BlockCatalog &catalog)
{
    for (const QString &line : catalog.skipped())
        err() << QCoreApplication::applicationName() << ": skipped " << line << Qt::endl;
}

int listBlocks(const BlockCatalog &catalog, const QString &pluginsDir)
{
    if (catalog.entries().empty()) {
        err() << QCoreApplication::applicationName() << ": no block types found in " << printable(pluginsDir)
              << Qt::endl;
        return Done;
    }
    QString text;
    for (const BlockCatalog::Entry &entry : catalog.entries()) {
        const bool iconResolves = !entry.instance->blockIcon().availableSizes().isEmpty();
        text += printable(entry.typeName) + QLatin1Char('\t') + printable(entry.instance->showName())
            + QLatin1Char('\t') + QLatin1String(iconResolves ? "icon ok" : "no icon") + QLatin1Char('\t')
            + printable(entry.fileName) + QLatin1Char('\n');
    }
    return print(text, Done);
}

bool parseWrites(const QStringList &options, std::vector<Write> &writes, QString &error)
{
    for (const QString &option : options) {
        const int equals = option.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            error = QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(printable(option));
            return false;
        }
        writes.push_back({option.left(equals), option.mid(equals + 1)});
    }
    return true;
}

// Checks every write before the first is made, so that a typing error
// leaves nothing half done.
bool checkWrites(const CBlock *block, const std::vector<Write> &writes, QString &error)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList known = BlockReport::ownPropertyNames(block);
    for (const Write &write : writes) {
        if (!known.contains(write.name)) {
            error = QStringLiteral("block type \"%1\" has no property \"%2\"; it has: %3")
                        .arg(printable(const_cast<CBlock *>(block)->blockName()), printable(write.name),
                             printable(known.join(QStringLiteral(", "))));
            return false;
        }
        const QMetaProperty property = block->metaObject()->property(
            block->metaObject()->indexOfProperty(write.name.toLatin1().constData()));
        if (property.userType() != QMetaType::Int)
            continue;
        const QString value = write.value.trimmed();
        bool isInt = false;
        value.toInt(&isInt);
        if (isInt)
            continue;
        // Qt would cut a larger number to 32 bits before the block sees it.
        if (integer.match(value).hasMatch()) {
            error = QStringLiteral("\"%1\" is out of the int range (%2 to %3) that %4 takes")
                        .arg(printable(write.value))
                        .arg(INT_MIN)
                        .arg(INT_MAX)
                        .arg(write.name);
        } else {
            error = QStringLiteral("\"%1\" is not a number; %2 takes an integer, as in --set %2=4")
                        .arg(printable(write.value), write.name);
        }
        return false;
    }
    return true;
}

// Opened before anything is printed, so an unwritable target fails the run
// at once; the picture replaces an older file only once it is complete.
std::unique_ptr<QSaveFile> openPicture(const QString &file, QString &error)
{
    if (file.isEmpty()) {
        error = QStringLiteral("--render needs a file name, as in --render divf.png");
        return nullptr;
    }
    const QFileInfo info(file);
    if (info.isDir()) {
        error = QStringLiteral("cannot write the picture to \"%1\": it is a folder").arg(printable(file));
        return nullptr;
    }
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("cannot write the picture to \"%1\": not a regular file").arg(printable(file));
        return nullptr;
    }
    auto picture = std::make_unique<QSaveFile>(file);
    if (!picture->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot write the picture to \"%1\": %2")
                    .arg(printable(file), printable(picture->errorString()));
        return nullptr;
    }
    return picture;
}

int showBlock(const BlockCatalog &catalog, const QString &pluginsDir, const QString &typeName,
              const QCommandLineParser &parser, const QCommandLineOption &setOption,
              const QCommandLineOption &jsonOption, const QCommandLineOption &renderOption)
{
    if (catalog.entries().empty())
        return fail(QStringLiteral("no block types found in %1").arg(printable(pluginsDir)));
    const BlockCatalog::Entry *entry = catalog.find(typeName);
    if (!entry) {
        return fail(QStringLiteral("unknown block type \"%1\"; known types: %2 (see 'fbd-inspect list')")
                        .arg(printable(typeName), catalog.typeNames().join(QStringLiteral(", "))));
    }
    std::vector<Write> writes;
    QString error;
    if (!parseWrites(parser.values(setOption), writes, error))
        return fail(error);

    // Placed as the editor places a block: from the instance's meta-object.
    std::unique_ptr<CBlock> block(qobject_cast<CBlock *>(entry->instance->metaObject()->newInstance()));
    if (!block)
        return fail(QStringLiteral("block type \"%1\" offers no invokable constructor").arg(printable(typeName)));
    if (!checkWrites(block.get(), writes, error))
        return fail(error);

    std::unique_ptr<QSaveFile> picture;
    if (parser.isSet(renderOption)) {
        picture = openPicture(parser.value(renderOption), error);
        if (!picture)
            return fail(error);
    }

    BlockReport report(block.get());
    bool allAccepted = true;
    for (const Write &write : writes)
        allAccepted = report.write(write.name, write.value.trimmed()) && allAccepted;

    const QString description = parser.isSet(jsonOption)
        ? QString::fromUtf8(QJsonDocument(report.toJson()).toJson(QJsonDocument::Indented))
        : report.toText();
    if (!writeOut(description))
        return UsageError;

    if (picture) {
        const QString file = picture->fileName();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!BlockPicture::render(report.snapshot(), block->blockIcon()).save(&buffer, "PNG"))
            return fail(
                QStringLiteral("cannot write the picture to \"%1\": PNG encoding failed").arg(printable(file)));
        // Unbuffered, so a short write (a full disk, the file-size limit)
        // shows here with its errno, not in a flush commit() overlooks.
        errno = 0;
        if (picture->write(png) != png.size() || !picture->commit()) {
            const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : picture->errorString();
            picture->cancelWriting();
            return fail(
                QStringLiteral("cannot write the picture to \"%1\": %2").arg(printable(file), printable(reason)));
        }
        err() << "picture written to " << printable(QFileInfo(file).absoluteFilePath()) << Qt::endl;
    }
    return allAccepted ? Done : Refused;
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // -json and -plugins DIR mean what --json and --plugins DIR mean.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Loads FBD block plug-ins as the editor does and shows their blocks.\n\n"
                       "Commands:\n"
                       "  list        one line per block type: type, title, icon, library\n"
                       "  show TYPE   places a block of TYPE and describes it"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption pluginsOption(
        QStringLiteral("plugins"),
        QStringLiteral("Plug-ins directory (default: the fbd/plugins beside this program)."),
        QStringLiteral("DIR"), hostDir(QStringLiteral("plugins")));
    const QCommandLineOption langOption(
        QStringLiteral("lang"),
        QStringLiteral("Install the translations for LANG (as in fbd/translations/*_LANG.qm) first."),
        QStringLiteral("LANG"));
    const QCommandLineOption setOption(
        QStringLiteral("set"), QStringLiteral("show: write a property through Qt's property system; may repeat."),
        QStringLiteral("NAME=VALUE"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("show: print JSON."));
    const QCommandLineOption renderOption(QStringLiteral("render"),
                                          QStringLiteral("show: draw the block into a PNG file."),
                                          QStringLiteral("FILE.png"));
    parser.addOptions({pluginsOption, langOption, setOption, jsonOption, renderOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("list, or show TYPE"),
                                 QStringLiteral("list | show TYPE"));

    if (!parser.parse(arguments))
        return fail(printable(parser.errorText()).remove(QRegularExpression(QStringLiteral("\\.$")))
                    + QStringLiteral("; see 'fbd-inspect --help'"));
    if (parser.isSet(helpOption))
        return print(parser.helpText(), Done);
    if (parser.isSet(QStringLiteral("help-all"))) {
        return print(parser.helpText()
                         + QStringLiteral("\nQt's own options (-platform, -style, ...) are not taken: "
                                          "fbd-inspect always uses the offscreen platform.\n"),
                     Done);
    }
    if (parser.isSet(versionOption)) {
        return print(QCoreApplication::applicationName() + QLatin1Char(' ')
                         + QCoreApplication::applicationVersion() + QLatin1Char('\n'),
                     Done);
    }

    for (const QCommandLineOption *option : {&pluginsOption, &langOption, &renderOption}) {
        if (parser.values(*option).size() > 1)
            return fail(QStringLiteral("--%1 is given more than once").arg(option->names().first()));
    }

    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    const bool isList = command == QLatin1String("list") && positional.size() == 1;
    const bool isShow = command == QLatin1String("show") && positional.size() == 2;
    if (!isList && !isShow)
        return fail(QStringLiteral("expected 'list' or 'show TYPE'; see 'fbd-inspect --help'"));
    if (isList && (parser.isSet(setOption) || parser.isSet(jsonOption) || parser.isSet(renderOption)))
        return fail(QStringLiteral("--set, --json and --render go with 'show TYPE'"));

    static const QRegularExpression languageCode(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString language = parser.value(langOption);
    if (parser.isSet(langOption) && !languageCode.match(language).hasMatch())
        return fail(QStringLiteral("--lang takes a language code such as en or zh_CN, not \"%1\"")
                        .arg(printable(language)));

    const QString pluginsDir = parser.value(pluginsOption);
    const QFileInfo pluginsInfo(pluginsDir);
    if (!pluginsInfo.exists())
        return fail(QStringLiteral("plug-ins directory \"%1\" does not exist; pass one with --plugins DIR")
                        .arg(printable(pluginsDir)));
    if (!pluginsInfo.isDir())
        return fail(QStringLiteral("plug-ins directory \"%1\" is not a folder; pass one with --plugins DIR")
                        .arg(printable(pluginsDir)));

    std::vector<std::unique_ptr<QTranslator>> translators;
    if (parser.isSet(langOption) && !installTranslations(language, translators))
        return fail(QStringLiteral("no translations for \"%1\" in %2; leave out --lang for the source texts")
                        .arg(language, printable(hostDir(QStringLiteral("translations")))));

    BlockCatalog catalog;
    QString error;
    if (!catalog.load(pluginsDir, error))
        return fail(error);
    reportSkipped(catalog);
    if (isList)
        return listBlocks(catalog, pluginsDir);
    return showBlock(catalog, pluginsDir, positional.at(1), parser, setOption, jsonOption, renderOption);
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
    // A file-size limit makes a write fail instead of killing the tool.
    std::signal(SIGXFSZ, SIG_IGN);

    // A command-line tool: it never opens a window. Neither the environment
    // nor Qt's own arguments (-platform ...) may pick a platform that needs
    // a display or does not exist, since Qt aborts on those. Qt sees only
    // the program name; every argument is ours to parse.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    previousHandler = qInstallMessageHandler(messageHandler);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int qtArgc = argc > 0 ? 1 : 0;
    QGuiApplication app(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fbd-inspect"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FBD_INSPECT_VERSION));

    if (arguments.size() == 3 && arguments.at(1) == LibraryProbe::option())
        return LibraryProbe::run(arguments.at(2));
    return run(arguments);
}
