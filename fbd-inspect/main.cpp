// SPDX-License-Identifier: BSD-3-Clause
// fbd-inspect: shows what the editor would show of FBD block plug-ins,
// without starting the editor. Every call into a block library runs in a
// child process of this program (see Isolation), never in the tool itself.

#include "commands.h"
#include "options.h"
#include "output.h"
#include <hosttree.h>
#include <libraries/isolatedjob.h>
#include <printable.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace Output;

int run(const QStringList &arguments)
{
    Options options;
    QString error;
    if (!options.parse(arguments, HostTree::dir(QStringLiteral("plugins")),
                       HostTree::dir(QStringLiteral("translations")), error,
                       HostTree::dir(QStringLiteral("runtime"))))
        return fail(error);
    if (options.command == Options::Command::Help)
        return print(options.helpText, Done);
    if (options.command == Options::Command::Version) {
        return print(QCoreApplication::applicationName() + QLatin1Char(' ')
                         + QCoreApplication::applicationVersion() + QLatin1Char('\n'),
                     Done);
    }

    QStringList translations;
    if (!ProgramStart::findTranslations(options, translations, error))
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral(FBD_PROGRAM_NAME));
    const bool child = IsolatedJob::isChild(argc, argv);
    // Before anything opens a file that would take its number and receive
    // what the tool prints.
    if (!child && ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) {
        std::fputs(FBD_PROGRAM_NAME ": standard output is closed\n", stderr);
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
    ProgramStart::installMessageFilter();
    int qtArgc = argc > 0 ? 1 : 0;
    QGuiApplication app(qtArgc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(FBD_INSPECT_VERSION));
    if (child)
        return IsolatedJob::run(argc, argv);

    QStringList arguments;
    QString error;
    if (!decodeArguments(argc, argv, arguments, error))
        return fail(error);
    return run(arguments);
}
