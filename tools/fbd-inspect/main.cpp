// fbd-inspect: loads FBD block plug-ins the way the editor does and shows
// what the editor would show, without starting the editor.

#include "blockcatalog.h"
#include "blockpicture.h"
#include "blockreport.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QTextStream>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

// Refused means that the command ran but a block did not accept a write. Whatever goes through
// fail() ends as UsageError, including a picture that cannot be saved.
enum ExitCode { Done = 0, Refused = 1, UsageError = 2 };

// One --set option after splitting. The value is kept as typed; spaces around it are trimmed when
// it is checked and when it is written.
struct Write {
    QString name;
    QString value;
};

// Results go to standard output and messages to standard error, so JSON can be piped without stray
// lines. The static stream gives all callers one buffer.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Returns the exit code so that callers can report and leave in one statement.
int fail(const QString &message)
{
    err() << QCoreApplication::applicationName() << ": " << message << Qt::endl;
    return UsageError;
}

// fbd/<bin>/fbd-inspect finds fbd/plugins and fbd/translations beside it.
QString hostDir(const QString &name)
{
    // From /x/fbd/bin, the name "plugins" gives /x/fbd/plugins. The application object must
    // already exist, because applicationDirPath() depends on it.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name);
}

// Installs every translation for `language` the host tree ships, one per
// block library, as the editor does at start.
bool installTranslations(const QString &language, std::vector<std::unique_ptr<QTranslator>> &translators)
{
    const QDir dir(hostDir(QStringLiteral("translations")));
    // For the language "en" the pattern is *_en.qm, which matches a file such as divf_en.qm.
    const QStringList files = dir.entryList({QStringLiteral("*_") + language + QStringLiteral(".qm")},
                                            QDir::Files, QDir::Name);
    for (const QString &file : files) {
        auto translator = std::make_unique<QTranslator>();
        // installTranslator() does not take ownership, so the caller's vector keeps the object
        // alive; a destroyed translator drops out of the application. A file that fails to load is
        // passed over, and the function returns false only if none could be installed.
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

// Prints tab-separated columns from the plug-ins' root instances, without placing new blocks. An
// icon that offers no sizes has no image behind it and is reported as "no icon".
int listBlocks(const BlockCatalog &catalog)
{
    for (const BlockCatalog::Entry &entry : catalog.entries()) {
        const bool iconResolves = !entry.instance->blockIcon().availableSizes().isEmpty();
        out() << entry.typeName << '\t' << entry.instance->showName() << '\t'
              << (iconResolves ? "icon ok" : "no icon") << '\t' << entry.fileName << Qt::endl;
    }
    return Done;
}

bool parseWrites(const QStringList &options, std::vector<Write> &writes, QString &error)
{
    for (const QString &option : options) {
        const int equals = option.indexOf(QLatin1Char('='));
        // The split is at the first equals sign, so A=b=c writes "b=c" to A, and A= writes an
        // empty value. A missing sign gives -1 and a missing name gives 0, and both are rejected.
        if (equals <= 0) {
            error = QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(option);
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
    const QStringList known = BlockReport::ownPropertyNames(block);
    for (const Write &write : writes) {
        if (!known.contains(write.name)) {
            error = QStringLiteral("block type \"%1\" has no property \"%2\"; it has: %3")
                        .arg(const_cast<CBlock *>(block)->blockName(), write.name,
                             known.join(QStringLiteral(", ")));
            return false;
        }
        // The name was found in the block's own property list above, so it can be looked up in the
        // meta-object here.
        const QMetaProperty property = block->metaObject()->property(
            block->metaObject()->indexOfProperty(write.name.toLatin1().constData()));
        // Only int properties are checked, and only for being readable as an int: "4x" and an
        // empty value fail, while 33 passes even if the block goes on to refuse it. Range rules
        // stay with the block.
        bool isNumber = true;
        if (property.userType() == QMetaType::Int)
            write.value.trimmed().toInt(&isNumber);
        if (!isNumber) {
            error = QStringLiteral("\"%1\" is not a number; %2 takes an integer, as in --set %2=4")
                        .arg(write.value, write.name);
            return false;
        }
    }
    return true;
}

// Works in a fixed order: find the type, parse the writes, place a block, check the writes, make
// them, print the report, then draw the picture. Errors found before the first write leave
// standard output empty.
int showBlock(const BlockCatalog &catalog, const QString &typeName, const QCommandLineParser &parser,
              const QCommandLineOption &setOption, const QCommandLineOption &jsonOption,
              const QCommandLineOption &renderOption)
{
    const BlockCatalog::Entry *entry = catalog.find(typeName);
    if (!entry) {
        return fail(QStringLiteral("unknown block type \"%1\"; known types: %2 (see 'fbd-inspect list')")
                        .arg(typeName, catalog.typeNames().join(QStringLiteral(", "))));
    }
    std::vector<Write> writes;
    QString error;
    if (!parseWrites(parser.values(setOption), writes, error))
        return fail(error);

    // Placed as the editor places a block: from the instance's meta-object.
    std::unique_ptr<CBlock> block(qobject_cast<CBlock *>(entry->instance->metaObject()->newInstance()));
    // newInstance() returns null when the class has no invokable constructor without arguments,
    // and the cast passes that null on. The new block belongs to this function, so writes do not
    // touch the catalog's instance.
    if (!block)
        return fail(QStringLiteral("block type \"%1\" offers no invokable constructor").arg(typeName));
    if (!checkWrites(block.get(), writes, error))
        return fail(error);

    // Declared after the block it points to, so it is destroyed first. Writes go through the
    // report, which also supplies the printed text and the snapshot for drawing.
    BlockReport report(block.get());
    bool allAccepted = true;
    // The call stands left of && so that it runs for each write. With the operands swapped, the
    // first refusal would suppress the writes after it.
    for (const Write &write : writes)
        allAccepted = report.write(write.name, write.value.trimmed()) && allAccepted;

    if (parser.isSet(jsonOption))
        out() << QJsonDocument(report.toJson()).toJson(QJsonDocument::Indented);
    else
        out() << report.toText();
    // Flushed here so that the report appears before any message about the picture, which goes to
    // the other stream.
    out().flush();

    if (parser.isSet(renderOption)) {
        const QString file = parser.value(renderOption);
        const QImage picture = BlockPicture::render(report.snapshot(), block->blockIcon());
        // The format is given explicitly, so the file is a PNG whatever its extension. The report
        // is already printed by now, so a failure here changes the exit code but not the output.
        if (!picture.save(file, "PNG"))
            return fail(QStringLiteral("cannot write the picture to \"%1\"; check the folder exists and is writable")
                            .arg(file));
        err() << "picture written to " << QFileInfo(file).absoluteFilePath() << Qt::endl;
    }
    return allAccepted ? Done : Refused;
}

// Validates the whole command line before touching any plug-in. Then it installs translations,
// loads the catalog and hands over to the chosen command.
int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Loads FBD block plug-ins as the editor does and shows their blocks.\n\n"
        "Commands:\n"
        "  list        one line per block type: type, title, icon, library\n"
        "  show TYPE   places a block of TYPE and describes it"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption pluginsOption(QStringLiteral("plugins"),
        QStringLiteral("Plug-ins directory (default: the fbd/plugins beside this program)."),
        QStringLiteral("DIR"), hostDir(QStringLiteral("plugins")));
    const QCommandLineOption langOption(QStringLiteral("lang"),
        QStringLiteral("Install the translations for LANG (as in fbd/translations/*_LANG.qm) first."),
        QStringLiteral("LANG"));
    const QCommandLineOption setOption(QStringLiteral("set"),
        QStringLiteral("show: write a property through Qt's property system; may repeat."),
        QStringLiteral("NAME=VALUE"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("show: print JSON."));
    const QCommandLineOption renderOption(QStringLiteral("render"),
        QStringLiteral("show: draw the block into a PNG file."), QStringLiteral("FILE.png"));
    parser.addOptions({pluginsOption, langOption, setOption, jsonOption, renderOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("list, or show TYPE"),
                                 QStringLiteral("list | show TYPE"));

    // parse() is used instead of process(), which would exit with code 1 on a bad option, the
    // value of Refused here. In return, help and version have to be handled by hand below.
    if (!parser.parse(arguments))
        return fail(parser.errorText() + QStringLiteral("; see 'fbd-inspect --help'"));
    // showHelp() and showVersion() end the process and do not return, so both work without a
    // command being given.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(Done);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    // value(0) yields an empty string when there are no arguments, which then matches neither
    // command.
    const QString command = positional.value(0);
    // The counts include the command itself, so "list extra" and a bare "show" are both rejected.
    const bool isList = command == QLatin1String("list") && positional.size() == 1;
    const bool isShow = command == QLatin1String("show") && positional.size() == 2;
    if (!isList && !isShow)
        return fail(QStringLiteral("expected 'list' or 'show TYPE'; see 'fbd-inspect --help'"));
    if (isList && (parser.isSet(setOption) || parser.isSet(jsonOption) || parser.isSet(renderOption)))
        return fail(QStringLiteral("--set, --json and --render go with 'show TYPE'"));

    const QString pluginsDir = parser.value(pluginsOption);
    // Also catches a path that exists but is an ordinary file.
    if (!QFileInfo(pluginsDir).isDir())
        return fail(QStringLiteral("plug-ins directory \"%1\" does not exist; pass one with --plugins DIR")
                        .arg(pluginsDir));

    // Comes before the catalog because loading creates block instances, and a block can fix
    // translated text at construction. The vector must live until the command has finished, since
    // it owns the installed translators.
    std::vector<std::unique_ptr<QTranslator>> translators;
    if (parser.isSet(langOption) && !installTranslations(parser.value(langOption), translators))
        return fail(QStringLiteral("no translations for \"%1\" in %2; leave out --lang for the source texts")
                        .arg(parser.value(langOption), hostDir(QStringLiteral("translations"))));

    BlockCatalog catalog;
    catalog.load(pluginsDir);
    // Skipped files are only reported; they do not affect the exit code.
    reportSkipped(catalog);
    if (isList)
        return listBlocks(catalog);
    return showBlock(catalog, positional.at(1), parser, setOption, jsonOption, renderOption);
}

} // namespace

int main(int argc, char *argv[])
{
    // A command-line tool: it never opens a window, so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must follow the environment setting, because the constructor picks the platform plug-in. A
    // platform already chosen by the caller is left alone. The GUI application class is needed for
    // the icons and the picture.
    QGuiApplication app(argc, argv);
    // Set before run(), which uses the name as the prefix of its messages and the version for
    // --version.
    QCoreApplication::setApplicationName(QStringLiteral("fbd-inspect"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FBD_INSPECT_VERSION));
    return run(QCoreApplication::arguments());
}
