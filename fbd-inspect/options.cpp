// SPDX-License-Identifier: BSD-3-Clause
#include "options.h"

#include "printable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// The value-taking and plain options, for the once-only rule: only --set
// may repeat.
QString longName(const QString &name)
{
    if (name == QLatin1String("h") || name == QLatin1String("?") || name == QLatin1String("help-all"))
        return QStringLiteral("help");
    if (name == QLatin1String("v"))
        return QStringLiteral("version");
    return name;
}

// Translations are looked for beside the plug-ins first, as a host tree has
// them, then beside the program.
QString translationsBeside(const QString &pluginsDir, const QString &fallback)
{
    const QString sibling = QDir::cleanPath(pluginsDir + QStringLiteral("/../translations"));
    return QFileInfo(sibling).isDir() ? sibling : fallback;
}

} // namespace

bool Options::parse(const QStringList &arguments, const QString &defaultPlugins,
                    const QString &defaultTranslations, QString &error)
{
    QCommandLineParser parser;
    // -json and -plugins DIR mean what --json and --plugins DIR mean.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Loads FBD block plug-ins as the editor does and shows their blocks.\n"
                       "Each block library runs in a child process of its own.\n\n"
                       "Commands:\n"
                       "  list          one line per block type: type, title, icon, library\n"
                       "  show TYPE     places a block of TYPE and describes it\n"
                       "  diagram FILE  opens a PLCopen diagram and describes it\n"
                       "  check [TYPE]  checks the rules every block keeps for the editor"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption pluginsOption(
        QStringLiteral("plugins"),
        QStringLiteral("Plug-ins directory (default: the fbd/plugins beside this program)."),
        QStringLiteral("DIR"), defaultPlugins);
    const QCommandLineOption translationsOption(
        QStringLiteral("translations"),
        QStringLiteral("Translations directory (default: the translations folder beside the plug-ins "
                       "directory, else the one beside this program)."),
        QStringLiteral("DIR"));
    const QCommandLineOption langOption(
        QStringLiteral("lang"),
        QStringLiteral("Install the translations for LANG (as in fbd/translations/*_LANG.qm) first."),
        QStringLiteral("LANG"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Time each block library may take (default: 10)."),
                                           QStringLiteral("SECONDS"), QStringLiteral("10"));
    const QCommandLineOption setOption(
        QStringLiteral("set"), QStringLiteral("show: write a property through Qt's property system; may repeat."),
        QStringLiteral("NAME=VALUE"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("show: print JSON."));
    const QCommandLineOption renderOption(QStringLiteral("render"),
                                          QStringLiteral("show: draw the block into a PNG file."),
                                          QStringLiteral("FILE.png"));
    const QCommandLineOption pouOption(QStringLiteral("pou"),
                                       QStringLiteral("diagram: the POU to open (default: the first FBD one)."),
                                       QStringLiteral("NAME"));
    const QCommandLineOption saveOption(
        QStringLiteral("save"), QStringLiteral("diagram: write the diagram again, as the editor saves it."),
        QStringLiteral("OUT.xml"));
    parser.addOptions({pluginsOption, translationsOption, langOption, timeoutOption, setOption, jsonOption,
                       renderOption, pouOption, saveOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, show TYPE, diagram FILE or check [TYPE]"),
                                 QStringLiteral("list | show TYPE | diagram FILE | check [TYPE]"));

    if (!parser.parse(arguments)) {
        error = printable(parser.errorText()).remove(QRegularExpression(QStringLiteral("\\.$")))
            + QStringLiteral("; see 'fbd-inspect --help'");
        return false;
    }
    QStringList seen;
    for (const QString &name : parser.optionNames()) {
        const QString option = longName(name);
        if (option != QLatin1String("set") && seen.contains(option)) {
            error = QStringLiteral("--%1 is given more than once").arg(option);
            return false;
        }
        seen << option;
    }

    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        command = Command::Help;
        helpText = parser.helpText();
        if (parser.isSet(QStringLiteral("help-all")))
            helpText += QStringLiteral("\nQt's own options (-platform, -style, ...) are not taken: "
                                       "fbd-inspect always uses the offscreen platform.\n");
        return true;
    }
    if (parser.isSet(versionOption)) {
        command = Command::Version;
        return true;
    }

    const QStringList positional = parser.positionalArguments();
    const QString name = positional.value(0);
    if (name == QLatin1String("list") && positional.size() == 1) {
        command = Command::List;
    } else if (name == QLatin1String("show") && positional.size() == 2) {
        command = Command::Show;
        type = positional.at(1);
    } else if (name == QLatin1String("check") && positional.size() <= 2) {
        command = Command::Check;
        type = positional.value(1);
    } else if (name == QLatin1String("diagram") && positional.size() == 2) {
        command = Command::Diagram;
        diagram = positional.at(1);
    } else {
        error = QStringLiteral(
            "expected 'list', 'show TYPE', 'diagram FILE' or 'check [TYPE]'; see 'fbd-inspect --help'");
        return false;
    }
    json = parser.isSet(jsonOption);
    render = parser.isSet(renderOption);
    renderFile = parser.value(renderOption);
    pou = parser.value(pouOption);
    save = parser.isSet(saveOption);
    saveFile = parser.value(saveOption);
    if ((command == Command::List || command == Command::Check) && (parser.isSet(setOption) || json || render)) {
        error = QStringLiteral("--set, --json and --render go with 'show TYPE'");
        return false;
    }
    if (command != Command::Diagram && (parser.isSet(pouOption) || save)) {
        error = QStringLiteral("--pou and --save go with 'diagram FILE'");
        return false;
    }
    if (command == Command::Diagram && parser.isSet(setOption)) {
        error = QStringLiteral("--set goes with 'show TYPE'");
        return false;
    }
    for (const QString &write : parser.values(setOption)) {
        const int equals = write.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            error = QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(printable(write));
            return false;
        }
        writes.emplace_back(write.left(equals), write.mid(equals + 1));
    }

    bool isNumber = false;
    timeoutSeconds = parser.value(timeoutOption).toDouble(&isNumber);
    if (!isNumber || !std::isfinite(timeoutSeconds) || timeoutSeconds <= 0 || timeoutSeconds > 86400) {
        error = QStringLiteral("--timeout takes a number of seconds above 0 and up to 86400, not \"%1\"")
                    .arg(printable(parser.value(timeoutOption)));
        return false;
    }

    // A code, never a pattern or a path: it becomes part of a file name.
    static const QRegularExpression languageCode(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{1,8})*$"));
    language = parser.value(langOption);
    if (parser.isSet(langOption) && !languageCode.match(language).hasMatch()) {
        error = QStringLiteral("--lang takes a language code such as en or zh_CN, not \"%1\"")
                    .arg(printable(language));
        return false;
    }

    pluginsDir = parser.value(pluginsOption);
    const QFileInfo pluginsInfo(pluginsDir);
    if (!pluginsInfo.exists()) {
        error = QStringLiteral("plug-ins directory \"%1\" does not exist; pass one with --plugins DIR")
                    .arg(printable(pluginsDir));
        return false;
    }
    if (!pluginsInfo.isDir()) {
        error = QStringLiteral("plug-ins directory \"%1\" is not a folder; pass one with --plugins DIR")
                    .arg(printable(pluginsDir));
        return false;
    }
    translationsDir = parser.isSet(translationsOption) ? parser.value(translationsOption)
                                                       : translationsBeside(pluginsDir, defaultTranslations);
    if (parser.isSet(translationsOption) && !QFileInfo(translationsDir).isDir()) {
        error = QStringLiteral("translations directory \"%1\" is not a folder; pass one with --translations DIR")
                    .arg(printable(translationsDir));
        return false;
    }
    return true;
}
