// SPDX-License-Identifier: BSD-3-Clause
#include "documentsession.h"

#include "busynotice.h"

#include <libraries/blocklibraries.h>
#include <model/diagramcommands.h>

#include <QFileInfo>
#include <QSettings>
#include <QUndoCommand>

#include <sys/stat.h>

namespace {

// Keeps one diagram in step with its document, undo stack, file name and recovery file. Edits come
// in as commands through push(); a step on the undo stack starts the autosave timer, which starts
// a recovery writing built in short steps, and a change to the diagram meanwhile drops that
// writing and starts the timer again. Opening a file, changing the POU and starting anew clear the
// undo stack, take over the content of a second Diagram and end in setDocument(). m_recovered
// marks work taken from a recovery file, which counts as unsaved whatever the undo stack says.
constexpr int MaxRecent = 8;

// What identifies a file's content on disk without reading it: its inode,
// size and modification time to the nanosecond.
QByteArray diskStamp(const QString &fileName)
{
    struct stat info = {};
    // A file that cannot be read by stat() has an empty stamp. That differs from the stamp of an
    // existing file, so a file deleted since it was opened counts as changed.
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return QByteArray();
    // The separators keep the numbers apart: without them size 12 at second 3 would give the same
    // bytes as size 1 at second 23.
    return QByteArray::number(qulonglong(info.st_ino)) + ' ' + QByteArray::number(qlonglong(info.st_size)) + ' '
        + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
}

class UndoCommand : public QUndoCommand
{
public:
    // The text is read while the command is still in the parameter: the base is initialised before
    // m_command, which then takes it over.
    explicit UndoCommand(std::unique_ptr<DiagramCommand> command)
        : QUndoCommand(command->text())
        , m_command(std::move(command))
    {
    }
    // A step changes the diagram, and the canvas with it, an element at a
    // time: a busy notice painted meanwhile would paint the canvas half
    // changed, and a block being destroyed.
    void redo() override
    {
        const BusyNotice::Hold halfDone;
        m_command->redo();
        // QUndoStack looks at this flag after redo() and throws an obsolete command away, so a
        // step found to change nothing while running leaves no entry.
        setObsolete(m_command->obsolete());
    }
    void undo() override
    {
        const BusyNotice::Hold halfDone;
        m_command->undo();
    }
    int id() const override { return m_command->mergeId(); }
    bool mergeWith(const QUndoCommand *other) override
    {
        // The stack asks for a merge only between commands of the same id other than -1. The cast
        // needs those to be UndoCommands, as push() makes them.
        const bool merged = m_command->mergeWith(static_cast<const UndoCommand *>(other)->m_command.get());
        // Asked again because two steps that each changed something may amount to nothing
        // together; the stack then removes the merged entry.
        setObsolete(m_command->obsolete());
        return merged;
    }

private:
    std::unique_ptr<DiagramCommand> m_command;
};

} // namespace

DocumentSession::DocumentSession(const BlockLibraries *libraries, QObject *parent)
    : QObject(parent)
    , m_libraries(libraries)
    , m_diagram(std::make_unique<Diagram>(libraries))
    , m_document(DiagramDocument::create())
    , m_editing(m_diagram.get(), [this](std::unique_ptr<DiagramCommand> command) { push(std::move(command)); })
    , m_recovery(this, [this](const QString &error) { Q_EMIT message(tr("recovery"), error); })
{
    m_document->attach(*m_diagram);
    m_editing.setFragmentFormat(m_document.get());
    connect(&m_editing, &EditingController::message, this, &DocumentSession::message);
    connect(&m_undo, &QUndoStack::cleanChanged, this, &DocumentSession::stateChanged);
    // Work is kept in the recovery file a moment after each change.
    m_autosave.setSingleShot(true);
    // Every start() begins the wait anew: with edits at 0, 1 and 2.5 seconds the writing begins
    // once, at 4.5 seconds.
    m_autosave.setInterval(2000);
    connect(&m_autosave, &QTimer::timeout, this, &DocumentSession::writeRecovery);
    m_writingStep.setSingleShot(true);
    // A timer of 0 ms fires once the event loop has dealt with what is waiting, so input and
    // painting get their turn between two steps.
    m_writingStep.setInterval(0);
    connect(&m_writingStep, &QTimer::timeout, this, &DocumentSession::writeRecoveryStep);
    // Whatever changes the diagram, through the undo stack or not.
    const auto changed = [this] {
        // With no writing under way nothing is to be done here, as the undo stack's indexChanged
        // starts the timer. A writing under way was begun on the diagram as it was and cannot be
        // continued on the changed one.
        if (m_writing) {
            dropWriting();
            m_autosave.start();
        }
    };
    Diagram *diagram = m_diagram.get();
    connect(diagram, &Diagram::elementInserted, this, changed);
    connect(diagram, &Diagram::elementRemoved, this, changed);
    connect(diagram, &Diagram::elementMoved, this, changed);
    connect(diagram, &Diagram::textChanged, this, changed);
    connect(diagram, &Diagram::executionOrderChanged, this, changed);
    connect(diagram, &Diagram::sizeChanged, this, changed);
    connect(diagram, &Diagram::declarationsChanged, this, changed);
    connect(diagram, &Diagram::portsChanged, this, changed);
    connect(diagram, &Diagram::propertyChanged, this, changed);
    connect(diagram, &Diagram::wireAdded, this, changed);
    connect(diagram, &Diagram::wireRemoved, this, changed);
    connect(diagram, &Diagram::routeChanged, this, changed);
    connect(&m_undo, &QUndoStack::indexChanged, this, [this] {
        if (!m_undo.isClean())
            m_autosave.start();
    });
    // Back at the saved state (undone to it): nothing left to recover.
    connect(&m_undo, &QUndoStack::cleanChanged, this, [this](bool clean) {
        // For recovered work a clean stack does not mean saved: until save() clears m_recovered,
        // the recovery file has to stay.
        if (clean && !m_recovered)
            removeRecovery();
    });
}

DocumentSession::~DocumentSession()
{
    // Going is no return to the saved state: the undo stack empties itself
    // as it goes, and the recovery file stays for whoever comes next.
    m_undo.disconnect(this);
    m_diagram->disconnect(this);
}

void DocumentSession::push(std::unique_ptr<DiagramCommand> command)
{
    // A command that changes nothing (a move by nothing) is no step.
    if (command->obsolete())
        return;
    m_undo.push(new UndoCommand(std::move(command)));
}

void DocumentSession::newDiagram()
{
    dropWriting();
    Diagram empty(m_libraries);
    // The commands hold elements of the old content, so they go before it is replaced.
    m_undo.clear();
    {
        const BusyNotice::Hold halfReplaced;
        m_diagram->replaceWith(empty);
    }
    // Reset before setDocument() emits stateChanged(), whose listeners ask isRecovered().
    m_recovered = false;
    m_recoveredFrom.clear();
    setDocument(DiagramDocument::create(), QString());
    removeRecovery();
}

bool DocumentSession::open(const QString &fileName, QStringList *messages, QString &error)
{
    if (!load(fileName, messages, error))
        return false;
    remember(m_fileName);
    return true;
}

// Shared by open() and recover(). The latter loads a recovery file, which does not belong among
// the recent files, so remember() is left to open().
bool DocumentSession::load(const QString &fileName, QStringList *messages, QString &error)
{
    // Read into a diagram of its own: a file that fails half way has touched nothing of the
    // session.
    Diagram loaded(m_libraries);
    std::unique_ptr<DiagramDocument> document = DiagramDocument::open(fileName, error);
    if (!document || !document->load(loaded, QString(), messages, error))
        return false;
    dropWriting();
    m_undo.clear();
    {
        const BusyNotice::Hold halfReplaced;
        m_diagram->replaceWith(loaded);
    }
    m_recovered = false;
    m_recoveredFrom.clear();
    setDocument(std::move(document), QFileInfo(fileName).absoluteFilePath());
    m_diskStamp = diskStamp(m_fileName);
    return true;
}

void DocumentSession::setDocument(std::unique_ptr<DiagramDocument> document, const QString &fileName)
{
    dropWriting();
    m_document = std::move(document);
    m_document->attach(*m_diagram);
    // The previous document died with the assignment, so the controller gets the new one before a
    // signal lets anyone copy or paste.
    m_editing.setFragmentFormat(m_document.get());
    m_fileName = fileName;
    m_undo.setClean();
    Q_EMIT documentReplaced();
    Q_EMIT stateChanged();
}

bool DocumentSession::save(const QString &fileName, QString &error)
{
    if (!m_document->save(fileName, *m_diagram, error))
        return false;
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    m_diskStamp = diskStamp(m_fileName);
    m_recovered = false;
    m_recoveredFrom.clear();
    m_undo.setClean();
    remember(m_fileName);
    // Needed besides the cleanChanged handler: on a stack that was clean already, setClean() emits
    // nothing.
    removeRecovery();
    Q_EMIT stateChanged();
    return true;
}

bool DocumentSession::changedOnDisk() const
{
    return !m_fileName.isEmpty() && diskStamp(m_fileName) != m_diskStamp;
}

bool DocumentSession::openPou(const QString &pou, QStringList *messages, QString &error)
{
    if (pou == m_document->editedPou())
        return true;
    // Noted before clear(), which makes the stack clean.
    const bool modified = !m_undo.isClean();
    Diagram loaded(m_libraries);
    std::unique_ptr<DiagramDocument> document = m_document->atPou(*m_diagram, pou, loaded, messages, error);
    if (!document)
        return false;
    dropWriting();
    m_undo.clear();
    {
        const BusyNotice::Hold halfReplaced;
        m_diagram->replaceWith(loaded);
    }
    setDocument(std::move(document), m_fileName);
    if (modified) {
        // An empty stack counts as clean, so the mark is taken away by hand. That moves no index,
        // hence the autosave timer is started here too.
        m_undo.resetClean();
        m_autosave.start();
        Q_EMIT stateChanged();
    }
    return true;
}

void DocumentSession::writeRecovery()
{
    dropWriting();
    if (!hasUnsavedWork())
        return;
    m_writing = m_document->startWriting(*m_diagram);
    writeRecoveryStep();
}

void DocumentSession::writeRecoveryStep()
{
    if (!m_writing)
        return;
    // A step leaves the window a frame's time to answer in.
    if (!m_writing->build(QDeadlineTimer(m_keepingStep))) {
        m_writingStep.start();
        return;
    }
    ProjectWriting::Snapshot snapshot = m_writing->snapshot();
    // With the snapshot handed on, a further edit no longer gives up this writing; it starts the
    // timer for the next one.
    m_writing.reset();
    QString error;
    // Recovered work has no file name of its own, so the file it first came from is recorded again
    // and survives a second abrupt end.
    if (!m_recovery.writeLater(std::move(snapshot), m_recovered ? m_recoveredFrom : m_fileName, error))
        Q_EMIT message(tr("recovery"), error);
}

void DocumentSession::dropWriting()
{
    m_writing.reset();
    m_writingStep.stop();
}

void DocumentSession::saveRecoveryNow()
{
    m_autosave.stop();
    dropWriting();
    if (!hasUnsavedWork())
        return;
    QString error;
    if (!m_recovery.write(*m_document, *m_diagram, m_recovered ? m_recoveredFrom : m_fileName, error))
        Q_EMIT message(tr("recovery"), error);
}

void DocumentSession::removeRecovery()
{
    m_autosave.stop();
    dropWriting();
    m_recovery.remove();
}

bool DocumentSession::recover(Recovery::Left &left, QStringList *messages, QString &error)
{
    if (!load(left.fileName, messages, error))
        return false;
    // load() has put the recovery file's name here. Cleared, Save asks for a name instead of
    // writing into that file.
    m_fileName.clear();
    m_recovered = true;
    m_recoveredFrom = left.source;
    m_undo.resetClean();
    Q_EMIT stateChanged();
    // Kept as this session's own before the old files go.
    saveRecoveryNow();
    left.discard();
    return true;
}

QStringList DocumentSession::recentFiles()
{
    return QSettings().value(QStringLiteral("recentFiles")).toStringList();
}

void DocumentSession::remember(const QString &fileName)
{
    QSettings settings;
    QStringList recent = settings.value(QStringLiteral("recentFiles")).toStringList();
    // Taking the name out first moves a file opened again to the front instead of listing it
    // twice; a ninth name pushes out the oldest.
    recent.removeAll(fileName);
    recent.prepend(fileName);
    while (recent.size() > MaxRecent)
        recent.removeLast();
    settings.setValue(QStringLiteral("recentFiles"), recent);
    Q_EMIT recentFilesChanged();
}
