// SPDX-License-Identifier: BSD-3-Clause
#include "options.h"

#include <printable.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// The value-taking and plain options, for the once-only rule: only --set
// and --force may repeat.
QString longName(const QString &name)
{
    // optionNames() gives the names as typed, so aliases are folded into one: "-h --help" becomes
    // "help" twice and is refused as a repeat. "--help --help-all" is refused the same way.
    if (name == QLatin1String("h") || name == QLatin1String("?") || name == QLatin1String("help-all"))
        return QStringLiteral("help");
    if (name == QLatin1String("v"))
        return QStringLiteral("version");
    return name;
}

// Every option but --set and --force once at most.
bool givenOnce(const QCommandLineParser &parser, QString &error)
{
    QStringList seen;
    for (const QString &name : parser.optionNames()) {
        const QString option = longName(name);
        if (option != QLatin1String("set") && option != QLatin1String("force") && seen.contains(option)) {
            error = QStringLiteral("--%1 is given more than once").arg(option);
            return false;
        }
        seen << option;
    }
    return true;
}

} // namespace

// The command line as declared: the parser and the options it knows.
struct Options::Declared {
    // Must stay the first member: members are initialized in declaration order, and `help` and
    // `version` below call the parser in their initializers.
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    ProgramStart::CommonOptions common;
    // The default is text because the parser hands it out as the option's value. readValues() thus
    // always has something to convert, and a default outside its range would fail every run that
    // leaves the option out.
    QCommandLineOption memoryLimit{QStringLiteral("memory-limit"),
                                   QStringLiteral("Address space each block library may take, in MiB; 0 for no "
                                                  "limit (default: 4096)."),
                                   QStringLiteral("MIB"), QStringLiteral("4096")};
    QCommandLineOption set{QStringLiteral("set"),
                           QStringLiteral("show: write a property through Qt's property system; may repeat."),
                           QStringLiteral("NAME=VALUE")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("show, diagram: print JSON.")};
    QCommandLineOption render{QStringLiteral("render"),
                              QStringLiteral("show: draw into a PNG file; diagram: into a PNG, SVG or PDF file, "
                                             "by its suffix."),
                              QStringLiteral("FILE.png")};
    QCommandLineOption pou{QStringLiteral("pou"),
                           QStringLiteral("diagram: the POU to open (default: the first FBD one)."),
                           QStringLiteral("NAME")};
    QCommandLineOption run{QStringLiteral("run"),
                           QStringLiteral("diagram: run the body N cycles and print every variable's value "
                                          "(with --json each block's outputs too)."),
                           QStringLiteral("N")};
    QCommandLineOption force{QStringLiteral("force"),
                             QStringLiteral("diagram, with --run: hold a variable at a value; may repeat."),
                             QStringLiteral("NAME=VALUE")};
    QCommandLineOption runtime{QStringLiteral("runtime"),
                               QStringLiteral("diagram, with --run: the folder of runtime libraries (default: the "
                                              "host tree's)."),
                               QStringLiteral("DIR")};
    QCommandLineOption save{QStringLiteral("save"),
                            QStringLiteral("diagram: write the diagram again, as the editor saves it."),
                            QStringLiteral("OUT.xml")};

    // The folders this program really uses, wherever it is installed.
    Declared(const QString &defaultPlugins, const QString &defaultTranslations)
        : common(defaultPlugins, defaultTranslations)
    {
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
        common.addTo(parser);
        // An option has to be in this list as well as a member: the parser knows only what is
        // added here, while the members serve the read functions as keys for isSet() and value().
        parser.addOptions({memoryLimit, set, json, render, pou, save, run, force, runtime});
        parser.addPositionalArgument(QStringLiteral("command"),
                                     QStringLiteral("list, show TYPE, diagram FILE or check [TYPE]"),
                                     QStringLiteral("list | show TYPE | diagram FILE | check [TYPE]"));
    }
};

// Works in stages, and the first error ends it: syntax, repeated options, help and version, then
// the command and its options. On false, some fields may already be set, so the object is usable
// only after true.
bool Options::parse(const QStringList &arguments, const QString &defaultPlugins,
                    const QString &defaultTranslations, QString &error, const QString &defaultRuntime)
{
    Declared declared(defaultPlugins, defaultTranslations);
    QCommandLineParser &parser = declared.parser;
    if (!parser.parse(arguments)) {
        // Qt's message ends in a full stop, which is cut so that the hint can follow: "Unknown
        // option 'x'." becomes "Unknown option 'x'; see ...".
        error = printable(parser.errorText()).remove(QRegularExpression(QStringLiteral("\\.$")))
            + QStringLiteral("; see '" FBD_PROGRAM_NAME " --help'");
        return false;
    }
    if (!givenOnce(parser, error))
        return false;
    // Help and version are answered before the positional arguments are looked at, so "--help"
    // works without a command. The parser holds help-all as an option apart from `help`, hence the
    // question by name.
    if (parser.isSet(declared.help) || parser.isSet(QStringLiteral("help-all"))) {
        command = Command::Help;
        helpText = parser.helpText();
        if (parser.isSet(QStringLiteral("help-all")))
            helpText += QStringLiteral(
                "\nQt's own options (-platform, -style, ...) are not taken: " FBD_PROGRAM_NAME
                " always uses the offscreen platform.\n");
        return true;
    }
    if (parser.isSet(declared.version)) {
        command = Command::Version;
        return true;
    }
    // The order matters: readCommand() sets `command`, which readFlags() and readRun() test
    // against. Each && stops at the first failure, so `error` keeps the message of the first
    // broken rule.
    return readCommand(parser.positionalArguments(), error) && readFlags(parser, declared, error)
        && readRun(parser, declared, defaultRuntime, error)
        && readValues(parser, declared, defaultTranslations, error);
}

bool Options::readCommand(const QStringList &positional, QString &error)
{
    // value(0) is an empty string when no argument is given, which matches no command and ends in
    // the usage error below.
    const QString name = positional.value(0);
    if (name == QLatin1String("list") && positional.size() == 1) {
        command = Command::List;
    } else if (name == QLatin1String("show") && positional.size() == 2) {
        command = Command::Show;
        type = positional.at(1);
    } else if (name == QLatin1String("check") && positional.size() <= 2) {
        command = Command::Check;
        // value(1) is empty for a plain "check", and an empty `type` means that everything is
        // checked.
        type = positional.value(1);
    } else if (name == QLatin1String("diagram") && positional.size() == 2) {
        command = Command::Diagram;
        diagram = positional.at(1);
    } else {
        error = QStringLiteral("expected 'list', 'show TYPE', 'diagram FILE' or 'check [TYPE]'; "
                               "see '" FBD_PROGRAM_NAME " --help'");
        return false;
    }
    return true;
}

// The options that go with one command only, and --set's pairs.
bool Options::readFlags(const QCommandLineParser &parser, const Declared &declared, QString &error)
{
    json = parser.isSet(declared.json);
    // The flag is kept beside the file name so that --render "" still counts as given;
    // openOutput() has its own error for an empty name. `save` and `saveFile` work the same way.
    render = parser.isSet(declared.render);
    renderFile = parser.value(declared.render);
    pou = parser.value(declared.pou);
    save = parser.isSet(declared.save);
    saveFile = parser.value(declared.save);
    // Three tests sort the options by command: "list --json" fails here, "show T --pou P" at the
    // next one and "diagram F --set A=1" at the last. --json and --render pass for both show and
    // diagram.
    if ((command == Command::List || command == Command::Check)
        && (parser.isSet(declared.set) || json || render)) {
        error = QStringLiteral("--set, --json and --render go with 'show TYPE'");
        return false;
    }
    if (command != Command::Diagram && (parser.isSet(declared.pou) || save)) {
        error = QStringLiteral("--pou and --save go with 'diagram FILE'");
        return false;
    }
    if (command == Command::Diagram && parser.isSet(declared.set)) {
        error = QStringLiteral("--set goes with 'show TYPE'");
        return false;
    }
    for (const QString &write : parser.values(declared.set)) {
        const int equals = int(write.indexOf(QLatin1Char('=')));
        // Refuses -1, no equals sign at all, and 0, an empty name. Only the first sign splits:
        // "A=b=c" writes "b=c" to A, and "A=" writes an empty value.
        if (equals <= 0) {
            error = QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(printable(write));
            return false;
        }
        writes.emplace_back(write.left(equals), write.mid(equals + 1));
    }
    return true;
}

// --run N with its --force pairs and --runtime folder.
bool Options::readRun(const QCommandLineParser &parser, const Declared &declared, const QString &defaultRuntime,
                      QString &error)
{
    const bool running = parser.isSet(declared.run);
    if (running && command != Command::Diagram) {
        error = QStringLiteral("--run goes with 'diagram FILE'");
        return false;
    }
    // Also catches these two with other commands: "list --force A=1" gets this message, since
    // --run is missing there too.
    if (!running && (parser.isSet(declared.force) || parser.isSet(declared.runtime))) {
        error = QStringLiteral("--force and --runtime go with --run");
        return false;
    }
    // Without --run, runCycles keeps its 0, a count that --run itself refuses, and runtimeDir
    // stays unset.
    if (!running)
        return true;
    bool isNumber = false;
    runCycles = parser.value(declared.run).toLongLong(&isNumber);
    // toLongLong() clears isNumber for text such as "12x" or a number too large for 64 bits. "0"
    // does convert, and is refused by the lower bound.
    if (!isNumber || runCycles < 1 || runCycles > 1000000000) {
        error = QStringLiteral("--run takes a number of cycles from 1 to 1000000000, not \"%1\"")
                    .arg(printable(parser.value(declared.run)));
        return false;
    }
    for (const QString &force : parser.values(declared.force)) {
        const int equals = int(force.indexOf(QLatin1Char('=')));
        if (equals <= 0) {
            error = QStringLiteral("--force takes NAME=VALUE, not \"%1\"").arg(printable(force));
            return false;
        }
        // The name is trimmed but the value is kept as typed: "A = 5" holds A at " 5".
        forces.emplace_back(force.left(equals).trimmed(), force.mid(equals + 1));
    }
    runtimeDir = parser.isSet(declared.runtime) ? parser.value(declared.runtime) : defaultRuntime;
    // Only a folder named by the user is tested here; a missing default folder is no usage error.
    if (parser.isSet(declared.runtime) && !QFileInfo(runtimeDir).isDir()) {
        error = QStringLiteral("--runtime: \"%1\" is no folder").arg(printable(runtimeDir));
        return false;
    }
    return true;
}

// The time limit, the language and the folders.
bool Options::readValues(const QCommandLineParser &parser, const Declared &declared,
                         const QString &defaultTranslations, QString &error)
{
    bool isNumber = false;
    const qlonglong limit = parser.value(declared.memoryLimit).toLongLong(&isNumber);
    // 0 passes as "no limit", 1 to 63 are refused as too small, and 64 to 1048576 (1 TiB) pass. A
    // negative number is refused too.
    if (!isNumber || limit < 0 || (limit > 0 && limit < 64) || limit > 1048576) {
        error = QStringLiteral("--memory-limit takes a number of MiB from 64 to 1048576, or 0 for no limit, not "
                               "\"%1\"")
                    .arg(printable(parser.value(declared.memoryLimit)));
        return false;
    }
    // Stored only after the range test, so a refused value leaves the earlier limit in place.
    memoryLimitMiB = limit;
    return CommonValues::read(parser, declared.common, defaultTranslations, error);
}
