// SPDX-License-Identifier: BSD-3-Clause
// fbd-editor: a reference editor window that shows block libraries as an
// FBD editor's users meet them: palette, canvas, property panel, messages.

#include "diagramscene.h"
#include "diagramview.h"
#include "editoroptions.h"
#include "editorwindow.h"
#include "recovery.h"

#include <hosttree.h>
#include <libraries/blocklibraries.h>
#include <libraries/isolatedjob.h>
#include <librarycall.h>
#include <printable.h>
#include <programstart.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <QVersionNumber>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using ProgramStart::Done;
using ProgramStart::fail;
using ProgramStart::Failed;

// A local X display that answers, or a Wayland one; checked before Qt,
// which aborts when it cannot connect.
QString displayProblem()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return QString();
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || platform.startsWith("xcb") ? QStringLiteral(
                   "no display (DISPLAY is not set); to draw the window without one, use --screenshot OUT.png")
                                                                                            : QString();
    if (!display.startsWith(':'))
        return QString(); // a remote display: Qt says what is wrong with it
    const QByteArray number = display.mid(1).split('.').value(0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = "/tmp/.X11-unix/X" + number;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers = socket >= 0
        && ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (socket >= 0)
        ::close(socket);
    // An abstract socket of the same name is what some servers offer only.
    if (answers || QFileInfo::exists(QString::fromLatin1(path)))
        return QString();
    return QStringLiteral(
               "cannot connect to the display %1; to draw the window without one, use --screenshot OUT.png")
        .arg(QString::fromLocal8Bit(display));
}

int termPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    (void)!::write(termPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the window as the window manager would, with
// the recovery file kept for unsaved work, and end the event loop.
void handleTermination(EditorWindow *window)
{
    if (::pipe2(termPipe, O_CLOEXEC) != 0)
        return;
    auto *notifier = new QSocketNotifier(termPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        (void)!::read(termPipe[0], &byte, 1);
        // Whatever was not saved is in the recovery file for the next start,
        // whatever question is open.
        window->endNow();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// Draws the laid-out window into the file, replacing it only when complete.
int saveScreenshot(EditorWindow &window, const EditorOptions &options)
{
    window.resize(options.size);
    if (options.select && !window.diagram()->element(*options.select))
        return fail(QStringLiteral("--select %1: the diagram has no element %1").arg(*options.select));
    window.show();
    QCoreApplication::processEvents();
    window.fitDiagram();
    // Selected once fitted: before, a large diagram is fitted into the
    // window's first small size, far enough out that its items are hidden
    // for the overview, and a hidden item takes no selection.
    if (options.select) {
        window.scene()->selectIds({*options.select});
        QCoreApplication::processEvents();
        // The property panel has widened for the selection: fitted again
        // into the canvas that is left, the selection kept.
        window.fitDiagram();
        window.scene()->selectIds({*options.select});
    }
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    QSaveFile out(options.screenshot);
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "PNG") || !out.commit())
        return fail(QStringLiteral("cannot write the screenshot to \"%1\": %2")
                        .arg(printable(options.screenshot), printable(out.errorString())));
    return Done;
}

// Qt 6.4's accessibility bridge, handed the bus in AT_SPI_BUS_ADDRESS (as
// many desktops' sessions do), connects to it but never turns itself on:
// a screen reader never sees the window. Asked for on the session bus, the
// same bus comes up, so the variable is dropped where a session bus is
// there to ask. Qt 5 reads the bus from the X server first and is left be.
void reachScreenReaders()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (QLibraryInfo::version() >= QVersionNumber(6, 5) || !qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS"))
        return;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool sessionBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        || (!runtimeDir.isEmpty() && QFileInfo(runtimeDir + QStringLiteral("/bus")).exists());
    if (sessionBus)
        qunsetenv("AT_SPI_BUS_ADDRESS");
#endif
}

// Before Qt starts: the probe's child, the offscreen platform for what
// shows no window, and a display for what does. Returns -1 to go on.
int beforeQt(int argc, char *argv[])
{
    if (IsolatedJob::isChild(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int qtArgc = 1;
        QGuiApplication app(qtArgc, argv);
        return IsolatedJob::run(argc, argv);
    }
    bool windowless = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        windowless = windowless || argument == "--screenshot" || argument.startsWith("--screenshot=")
            || argument == "--help" || argument == "-h" || argument == "--version" || argument == "-v";
    }
    if (windowless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (const QString problem = displayProblem(); !problem.isEmpty())
        return fail(problem);
    else
        reachScreenReaders();
    return -1;
}

// The window over the libraries that passed their probe, until it closes.
int runEditor(const EditorOptions &options)
{
    QString error;
    // A library that ended an editor before is named, and may be left out.
    const bool windowed = options.screenshot.isEmpty();
    const QStringList leftOut = windowed ? EditorWindow::askToLeaveOut(Recovery::librariesThatEndedEditors())
                                         : QStringList();
    BlockLibraries libraries;
    // A start that takes a while says why: a line once the probes have
    // taken half a second, and again at most once a second as they end.
    QElapsedTimer probing;
    probing.start();
    qint64 said = -1;
    std::size_t saidEnded = 0;
    const auto progress = [&](std::size_t ended, std::size_t total) {
        if (ended == total || probing.elapsed() < 500
            || (said >= 0 && (ended == saidEnded || probing.elapsed() - said < 1000)))
            return;
        said = probing.elapsed();
        saidEnded = ended;
        QTextStream(stderr) << QCoreApplication::applicationName()
                            << QStringLiteral(": probing block libraries, %1 of %2 done").arg(ended).arg(total)
                            << Qt::endl;
    };
    if (!libraries.load(QCoreApplication::applicationFilePath(), options.pluginsDir, options.timeoutSeconds, error,
                        leftOut, progress))
        return fail(error);
    // From here every call into a library is named in a record that a
    // normal end removes.
    if (windowed)
        Recovery::recordLibraryCalls();
    const struct EndRecord {
        ~EndRecord() { LibraryCall::stopRecording(); }
    } endRecord;
    EditorWindow window(&libraries, libraries.skipped());
    if (!options.file.isEmpty() && !window.openFile(options.file, error))
        return fail(error);
    if (!options.screenshot.isEmpty())
        return saveScreenshot(window, options);

    handleTermination(&window);
    window.show();
    // Laid out now: the diagram fits the view as it is on screen.
    QTimer::singleShot(0, &window, &EditorWindow::fitDiagram);
    // Started with a file too (a double-click, a recent file): work left
    // by an editor that ended is offered before anything else.
    window.offerRecovery();
    if (window.isEnding())
        return Done;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral(FBD_PROGRAM_NAME));
    if (const int status = beforeQt(argc, argv); status >= 0)
        return status;
    ProgramStart::installMessageFilter();
    // Beyond the file-size limit a write fails with EFBIG and is reported;
    // the signal would end the editor with the unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("divf"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FBD_EDITOR_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("FBD Editor"));

    EditorOptions options;
    QString error;
    switch (options.parse(QCoreApplication::arguments(), HostTree::dir(QStringLiteral("plugins")),
                          HostTree::dir(QStringLiteral("translations")), error)) {
    case EditorOptions::Outcome::Printed:
        return Done;
    case EditorOptions::Outcome::Failed:
        return fail(error);
    case EditorOptions::Outcome::Run:
        break;
    }

    QStringList catalogues;
    if (!ProgramStart::findTranslations(options, catalogues, error))
        return fail(error);
    const std::vector<std::unique_ptr<QTranslator>> translators = ProgramStart::installTranslations(
        catalogues, options.language, true);
    // In the window's language: the window system adds the display name
    // to a title that does not end with it, which would name the program
    // twice in a translated title.
    QGuiApplication::setApplicationDisplayName(EditorWindow::programName());
    return runEditor(options);
}
