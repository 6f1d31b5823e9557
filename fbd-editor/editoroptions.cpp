// SPDX-License-Identifier: BSD-3-Clause
#include "editoroptions.h"

#include <printable.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Reads the command line into the options and checks it, so that a caller gets either a full set
// of values, a printed help or version text, or one line of error. parse() deals with what the
// parser refuses, then with help and version, then with options given twice, the common values and
// --select, and ends in readFileAndScreenshot(), which takes the FILE and uses parseSize(). The
// first failure ends the check, and fields set before it keep their values, so they count only
// when the outcome is Run.
bool parseSize(const QString &text, QSize &size)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{2,5})x([0-9]{2,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    // The pattern limits just the digits, the range is checked here: "1280x800" passes, while
    // "100x800" and "9000x800" match but are refused. Without a match both numbers are 0.
    return match.hasMatch() && size.width() >= 200 && size.height() >= 150 && size.width() <= 8000
        && size.height() <= 8000;
}

} // namespace

EditorOptions::Outcome EditorOptions::parse(const QStringList &arguments, const QString &defaultPlugins,
                                            const QString &defaultTranslations, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows FBD block libraries as the editor does, with PLCopen diagrams."));
    parser.addHelpOption();
    parser.addVersionOption();
    const ProgramStart::CommonOptions common(defaultPlugins, defaultTranslations);
    common.addTo(parser);
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Draw the window into a PNG file and exit."),
                                              QStringLiteral("OUT.png"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size for --screenshot."),
                                        QStringLiteral("WxH"), QStringLiteral("1280x800"));
    const QCommandLineOption selectOption(
        QStringLiteral("select"),
        QStringLiteral("For --screenshot: select the element of this localId, so the property panel shows it."),
        QStringLiteral("ID"));
    parser.addOptions({screenshotOption, sizeOption, selectOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A PLCopen XML diagram to open."),
                                 QStringLiteral("[FILE]"));
    // parse() reports a mistake where process() would end the program itself. In return, help and
    // version have to be answered by hand below.
    if (!parser.parse(arguments)) {
        error = printable(parser.errorText());
        return Outcome::Failed;
    }
    // Answered before the values are checked, so --help works beside a wrong --size. With both
    // given, the help is printed.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout)
            << (parser.isSet(QStringLiteral("help"))
                    ? parser.helpText()
                    : QStringLiteral(FBD_PROGRAM_NAME " %1\n").arg(QCoreApplication::applicationVersion()));
        return Outcome::Printed;
    }
    for (const QCommandLineOption *option : {&common.plugins, &common.translations, &common.lang, &common.timeout,
                                             &screenshotOption, &sizeOption, &selectOption}) {
        // values() has one entry for an option left at its default, so more than one means it was
        // repeated.
        if (parser.values(*option).size() > 1) {
            error = QStringLiteral("--%1 is given more than once").arg(option->names().first());
            return Outcome::Failed;
        }
    }
    if (!read(parser, common, defaultTranslations, error))
        return Outcome::Failed;
    if (parser.isSet(selectOption)) {
        bool ok = false;
        select = parser.value(selectOption).toULongLong(&ok);
        // A missing --screenshot is the error named, even if the number is wrong as well.
        if (!ok || !parser.isSet(screenshotOption)) {
            error = parser.isSet(screenshotOption)
                ? QStringLiteral("--select takes an element's localId, a number from 0, not \"%1\"")
                      .arg(printable(parser.value(selectOption)))
                : QStringLiteral("--select goes with --screenshot");
            return Outcome::Failed;
        }
    }
    return readFileAndScreenshot(parser, parser.value(screenshotOption), parser.isSet(screenshotOption),
                                 parser.value(sizeOption), error);
}

// The FILE, and where and how large the screenshot is drawn.
EditorOptions::Outcome EditorOptions::readFileAndScreenshot(const QCommandLineParser &parser,
                                                            const QString &screenshotFile, bool screenshotGiven,
                                                            const QString &sizeText, QString &error)
{
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        error = QStringLiteral("takes one FILE at most; see '" FBD_PROGRAM_NAME " --help'");
        return Outcome::Failed;
    }
    // Empty when no FILE is given, as value() falls back to an empty string.
    file = positional.value(0);
    screenshot = screenshotFile;
    // Checked without --screenshot too; the default of 1280x800 passes.
    if (!parseSize(sizeText, size)) {
        error = QStringLiteral("--size takes WIDTHxHEIGHT from 200x150 to 8000x8000, not \"%1\"")
                    .arg(printable(sizeText));
        return Outcome::Failed;
    }
    // "--screenshot=" sets the option with an empty value, so being set and having a name are two
    // questions.
    if (screenshotGiven && screenshot.isEmpty()) {
        error = QStringLiteral("--screenshot needs a file name, as in --screenshot editor.png");
        return Outcome::Failed;
    }
    return Outcome::Run;
}
