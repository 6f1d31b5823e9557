// SPDX-License-Identifier: BSD-3-Clause
#include "editorwindow.h"

#include "diagramscene.h"
#include "diagramview.h"
#include "palette.h"
#include "propertypanel.h"
#include "recovery.h"

#include <libraries/blocklibraries.h>
#include <model/diagramcommands.h>
#include <plcopen/diagramdocument.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include <sys/stat.h>

namespace {
constexpr int MaxRecent = 8;

// What identifies a file's content on disk without reading it: its inode,
// size and modification time to the nanosecond.
QByteArray diskStamp(const QString &fileName)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(info.st_ino)) + ' ' + QByteArray::number(qlonglong(info.st_size)) + ' '
        + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
}

// The clipboard carries a diagram file of the copied elements.
const QString ClipboardType = QStringLiteral("application/x-plcopen+xml");

class UndoCommand : public QUndoCommand
{
public:
    explicit UndoCommand(std::unique_ptr<DiagramCommand> command)
        : QUndoCommand(command->text())
        , m_command(std::move(command))
    {
    }
    void redo() override
    {
        m_command->redo();
        setObsolete(m_command->obsolete());
    }
    void undo() override { m_command->undo(); }
    int id() const override { return m_command->mergeId(); }
    bool mergeWith(const QUndoCommand *other) override
    {
        const bool merged = m_command->mergeWith(static_cast<const UndoCommand *>(other)->m_command.get());
        setObsolete(m_command->obsolete());
        return merged;
    }

private:
    std::unique_ptr<DiagramCommand> m_command;
};
} // namespace

EditorWindow::EditorWindow(const BlockLibraries *libraries, const QStringList &skipped, QWidget *parent)
    : QMainWindow(parent)
    , m_libraries(libraries)
    , m_diagram(std::make_unique<Diagram>(libraries))
    , m_document(DiagramDocument::create())
    , m_scene(new DiagramScene(m_diagram.get(), this))
    , m_view(new DiagramView(m_scene, this))
    , m_palette(new Palette(libraries, this))
    , m_panel(new PropertyPanel(m_diagram.get(), this))
    , m_messages(new QListWidget(this))
    , m_undo(new QUndoStack(this))
    , m_autosave(new QTimer(this))
    , m_recovery(std::make_unique<Recovery>())
{
    setCentralWidget(m_view);
    m_view->setAccessibleName(tr("Diagram"));
    m_messages->setAccessibleName(tr("Messages"));
    m_messages->setWordWrap(true);

    const auto dock = [this](const QString &title, const char *name, QWidget *content, Qt::DockWidgetArea area) {
        auto *widget = new QDockWidget(title, this);
        widget->setObjectName(QLatin1String(name));
        widget->setWidget(content);
        addDockWidget(area, widget);
        return widget;
    };
    QDockWidget *paletteDock = dock(tr("Palette"), "palette", m_palette, Qt::LeftDockWidgetArea);
    QDockWidget *panelDock = dock(tr("Properties"), "properties", m_panel, Qt::RightDockWidgetArea);
    QDockWidget *messagesDock = dock(tr("Messages"), "messages", m_messages, Qt::BottomDockWidgetArea);
    resizeDocks({paletteDock, panelDock}, {200, 260}, Qt::Horizontal);
    resizeDocks({messagesDock}, {120}, Qt::Vertical);

    connectParts();
    createActions();
    for (const QString &line : skipped)
        addMessage(tr("block libraries"), tr("skipped %1").arg(line));
    for (const QString &note : libraries->notes())
        addMessage(tr("block libraries"), note);
    if (libraries->types().empty())
        addMessage(tr("block libraries"), tr("no block types found"));
    updateTitle();
    resize(1280, 800);
}

EditorWindow::~EditorWindow()
{
    // Going is no return to the saved state: the recovery file stays for
    // whoever comes next unless the window was closed.
    m_undo->disconnect(this);
    m_autosave->stop();
    // Commands hold blocks that were deleted or undone; they go first.
    m_undo->clear();
    // The views of the diagram go before it, without telling anyone.
    m_scene->disconnect();
    delete m_view;
    delete m_scene;
    delete m_panel;
}

// What the palette, the canvas and the panel ask for becomes a command;
// what the diagram says goes to the messages and the title.
void EditorWindow::connectParts()
{
    connect(m_palette, &Palette::placeRequested, this, &EditorWindow::placeAtCentre);
    connect(m_view, &DiagramView::placeRequested, this, &EditorWindow::place);
    connect(m_view, &DiagramView::moveRequested, this, [this](const std::set<int> &ids, const QPointF &offset) {
        push(std::make_unique<MoveCommand>(m_diagram.get(), ids, offset));
    });
    connect(m_scene, &DiagramScene::moveRequested, this,
            [this](const std::set<int> &ids, const QPointF &offset, int drag) {
                push(std::make_unique<MoveCommand>(m_diagram.get(), ids, offset, drag));
            });
    const auto connectWire = [this](const Wire &wire) {
        push(std::make_unique<ConnectCommand>(m_diagram.get(), wire));
    };
    connect(m_scene, &DiagramScene::connectRequested, this, connectWire);
    connect(m_panel, &PropertyPanel::connectRequested, this, connectWire);
    connect(m_panel, &PropertyPanel::disconnectRequested, this,
            [this](const Wire &wire) { push(std::make_unique<DisconnectCommand>(m_diagram.get(), wire)); });
    connect(m_panel, &PropertyPanel::writeRequested, this,
            [this](int id, const QByteArray &name, const QVariant &value, int edit) {
                push(std::make_unique<PropertyCommand>(m_diagram.get(), id, name, value, edit));
            });
    connect(m_scene, &QGraphicsScene::selectionChanged, this, [this] {
        const std::set<int> ids = m_scene->selectedIds();
        m_panel->showElement(ids.size() == 1 ? *ids.begin() : 0);
    });
    connect(m_scene, &DiagramScene::pinClicked, this, [this](int id, const QString &port, bool input) {
        m_scene->selectIds({id});
        m_panel->selectPin(port, input);
    });
    connect(m_diagram.get(), &Diagram::message, this,
            [this](int id, const QString &text) { addMessage(m_diagram->label(id), text); });

    connect(m_undo, &QUndoStack::cleanChanged, this, &EditorWindow::updateTitle);
    // Work is kept in the recovery file a moment after each change.
    m_autosave->setSingleShot(true);
    m_autosave->setInterval(2000);
    connect(m_autosave, &QTimer::timeout, this, &EditorWindow::writeRecovery);
    connect(m_undo, &QUndoStack::indexChanged, this, [this] {
        if (!m_undo->isClean())
            m_autosave->start();
    });
    // Back at the saved state (undone to it): nothing left to recover.
    connect(m_undo, &QUndoStack::cleanChanged, this, [this](bool clean) {
        if (clean && !m_recovered)
            removeRecovery();
    });
}

void EditorWindow::createActions()
{
    createFileMenu();
    createEditMenu();
    m_pouMenu = menuBar()->addMenu(tr("&Diagram"));
    rebuildPouMenu();
    createViewMenu();
}

void EditorWindow::createFileMenu()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&New"), this, &EditorWindow::newDiagram, QKeySequence::New);
    file->addAction(tr("&Open…"), this, &EditorWindow::open, QKeySequence::Open);
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    file->addAction(tr("&Save"), this, &EditorWindow::save, QKeySequence::Save);
    file->addAction(tr("Save &As…"), this, &EditorWindow::saveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    file->addAction(tr("&Quit"), this, &QWidget::close, QKeySequence::Quit);
    rebuildRecentMenu();
}

void EditorWindow::createEditMenu()
{
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    QAction *undo = m_undo->createUndoAction(this, tr("&Undo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction *redo = m_undo->createRedoAction(this, tr("&Redo"));
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    redo->setShortcuts(redoKeys);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    QAction *cutAction = edit->addAction(tr("Cu&t"), this, &EditorWindow::cut, QKeySequence::Cut);
    QAction *copyAction = edit->addAction(tr("&Copy"), this, &EditorWindow::copy, QKeySequence::Copy);
    edit->addAction(tr("&Paste"), this, &EditorWindow::paste, QKeySequence::Paste);
    QAction *duplicateAction = edit->addAction(tr("D&uplicate"), this, &EditorWindow::duplicate,
                                               QKeySequence(Qt::CTRL | Qt::Key_D));
    QAction *deleteAction = edit->addAction(tr("&Delete"), this, &EditorWindow::deleteSelection);
    deleteAction->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    // Only the canvas's keys: Delete and Backspace in a text field are the field's.
    deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_view->addAction(deleteAction);
    // What acts on the selection is offered only when there is one.
    const auto followSelection = [this, cutAction, copyAction, duplicateAction, deleteAction] {
        const bool any = !m_scene->selectedItems().isEmpty();
        for (QAction *action : {cutAction, copyAction, duplicateAction, deleteAction})
            action->setEnabled(any);
    };
    connect(m_scene, &QGraphicsScene::selectionChanged, this, followSelection);
    followSelection();
    edit->addSeparator();
    edit->addAction(
        tr("Select &All"), this,
        [this] {
            for (QGraphicsItem *item : m_scene->items())
                item->setSelected(item->flags() & QGraphicsItem::ItemIsSelectable);
        },
        QKeySequence::SelectAll);
    edit->addAction(
        tr("&Wire Selected Pin…"), this,
        [this] {
            m_panel->parentWidget()->show();
            m_panel->pinBox()->setFocus(Qt::ShortcutFocusReason);
        },
        QKeySequence(Qt::CTRL | Qt::Key_L));
    edit->addAction(
        tr("Find &Block Type"), this, [this] { m_palette->filterBox()->setFocus(Qt::ShortcutFocusReason); },
        QKeySequence::Find);
}

void EditorWindow::createViewMenu()
{
    QMenu *view = menuBar()->addMenu(tr("&View"));
    QAction *zoomIn = view->addAction(tr("Zoom &In"), m_view, &DiagramView::zoomIn);
    // Ctrl+= as well: "+" needs Shift on most keyboards.
    zoomIn->setShortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    view->addAction(tr("Zoom &Out"), m_view, &DiagramView::zoomOut, QKeySequence::ZoomOut);
    view->addAction(
        tr("&Actual Size"), this, [this] { m_view->setZoom(1); }, QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addAction(tr("&Fit All"), m_view, &DiagramView::fitAll, QKeySequence(Qt::CTRL | Qt::Key_9));
    view->addAction(
        tr("&Canvas"), this, [this] { m_view->setFocus(Qt::ShortcutFocusReason); }, QKeySequence(Qt::Key_F6));
    view->addSeparator();
    for (QDockWidget *dock : findChildren<QDockWidget *>())
        view->addAction(dock->toggleViewAction());
}

void EditorWindow::push(std::unique_ptr<DiagramCommand> command)
{
    if (command->obsolete())
        return;
    m_undo->push(new UndoCommand(std::move(command)));
}

void EditorWindow::addMessage(const QString &source, const QString &text)
{
    const QString line =
        QStringLiteral("%1  %2: %3").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), source, text);
    m_messages->addItem(line);
    m_messages->scrollToBottom();
    statusBar()->showMessage(line, 5000);
}

void EditorWindow::placeAtCentre(const QString &typeName)
{
    // Each placement a little further, so blocks placed in a row stay visible.
    const QPointF centre = m_view->mapToScene(m_view->viewport()->rect().center());
    place(typeName, centre + QPointF(24, 24) * (m_diagram->elements().size() % 8));
}

void EditorWindow::place(const QString &typeName, const QPointF &position)
{
    std::vector<std::unique_ptr<DiagramElement>> elements;
    elements.push_back(m_diagram->makeBlock(typeName, position));
    if (!elements.front()->block) {
        addMessage(typeName, tr("block type \"%1\" cannot be placed: its library offers no block").arg(typeName));
        return;
    }
    const int id = elements.front()->id;
    push(std::make_unique<PlaceCommand>(m_diagram.get(), std::move(elements), std::vector<Wire>(),
                                        tr("Place %1").arg(typeName)));
    m_scene->selectIds({id});
    m_view->setFocus();
}

void EditorWindow::deleteSelection()
{
    const std::set<int> ids = m_scene->selectedIds();
    const std::vector<Wire> wires = m_scene->selectedWires();
    push(std::make_unique<DeleteCommand>(m_diagram.get(), ids, wires));
}

void EditorWindow::copy()
{
    const std::set<int> ids = m_scene->selectedIds();
    if (ids.empty())
        return;
    auto *data = new QMimeData;
    const QByteArray xml = m_document->writeFragment(*m_diagram, ids);
    data->setData(ClipboardType, xml);
    data->setText(QString::fromUtf8(xml));
    QGuiApplication::clipboard()->setMimeData(data);
    m_pasteCount = 0;
}

void EditorWindow::cut()
{
    copy();
    deleteSelection();
}

void EditorWindow::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    const QByteArray xml = data->hasFormat(ClipboardType) ? data->data(ClipboardType) : data->text().toUtf8();
    ++m_pasteCount;
    pasteData(xml, QPointF(30, 30) * m_pasteCount, tr("Paste"));
}

void EditorWindow::duplicate()
{
    const std::set<int> ids = m_scene->selectedIds();
    if (ids.empty())
        return;
    pasteData(m_document->writeFragment(*m_diagram, ids), QPointF(30, 30), tr("Duplicate"));
}

void EditorWindow::pasteData(const QByteArray &data, const QPointF &offset, const QString &text)
{
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    QString error;
    if (!m_document->readFragment(data, *m_diagram, offset, elements, wires, error)) {
        addMessage(tr("clipboard"), error);
        return;
    }
    if (elements.empty())
        return;
    auto command = std::make_unique<PlaceCommand>(m_diagram.get(), std::move(elements), std::move(wires), text);
    const std::vector<int> ids = command->ids();
    push(std::move(command));
    m_scene->selectIds(std::set<int>(ids.begin(), ids.end()));
}

QString EditorWindow::programName()
{
    return tr("FBD Editor");
}

QStringList EditorWindow::askToLeaveOut(const QStringList &libraries)
{
    QStringList leftOut;
    for (const QString &library : libraries) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            nullptr, tr("A block library ended the editor"),
            tr("The editor ended while the block library %1 was running. Start without it this time? Its blocks "
               "are kept in diagrams as they are, and unsaved work is offered back next.")
                .arg(library),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes)
            leftOut << library;
    }
    return leftOut;
}

void EditorWindow::updateTitle()
{
    const QString name = !m_fileName.isEmpty() ? QFileInfo(m_fileName).fileName()
        : m_recovered                          ? tr("Untitled (recovered)")
                                               : tr("Untitled");
    setWindowFilePath(m_fileName);
    setWindowTitle(tr("%1[*] — FBD Editor").arg(name));
    setWindowModified(!m_undo->isClean());
}

bool EditorWindow::maybeSave()
{
    if (m_undo->isClean() && !m_recovered)
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, tr("Unsaved changes"), tr("The diagram has changes that are not saved. Save them first?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (m_ending)
        return false;
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

void EditorWindow::newDiagram()
{
    if (!maybeSave())
        return;
    Diagram empty(m_libraries);
    m_undo->clear();
    m_diagram->replaceWith(empty);
    m_recovered = false;
    setDocument(DiagramDocument::create(), QString());
    removeRecovery();
}

void EditorWindow::open()
{
    if (!maybeSave())
        return;
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open Diagram"), QFileInfo(m_fileName).path(),
                                                          tr("PLCopen XML (*.xml);;All files (*)"));
    if (fileName.isEmpty())
        return;
    QString error;
    if (!openFile(fileName, error)) {
        addMessage(QFileInfo(fileName).fileName(), error);
        QMessageBox::warning(this, tr("Cannot open"), error);
    }
}

bool EditorWindow::openFile(const QString &fileName, QString &error)
{
    return loadFile(fileName, true, error);
}

bool EditorWindow::loadFile(const QString &fileName, bool remember, QString &error)
{
    QStringList messages;
    Diagram loaded(m_libraries);
    std::unique_ptr<DiagramDocument> document = DiagramDocument::open(fileName, error);
    if (!document || !document->load(loaded, QString(), &messages, error))
        return false;
    m_undo->clear();
    m_diagram->replaceWith(loaded);
    setDocument(std::move(document), QFileInfo(fileName).absoluteFilePath());
    m_diskStamp = diskStamp(m_fileName);
    m_recovered = false;
    for (const QString &message : messages)
        addMessage(QFileInfo(fileName).fileName(), message);
    if (remember)
        updateRecent(m_fileName);
    fitDiagram();
    return true;
}

void EditorWindow::fitDiagram()
{
    m_view->fitAll();
    if (m_view->zoom() > 1)
        m_view->setZoom(1);
}

void EditorWindow::setDocument(std::unique_ptr<DiagramDocument> document, const QString &fileName)
{
    m_document = std::move(document);
    m_document->attach(*m_diagram);
    m_fileName = fileName;
    m_undo->setClean();
    updateTitle();
    rebuildPouMenu();
}

void EditorWindow::rebuildPouMenu()
{
    if (!m_pouMenu)
        return;
    m_pouMenu->clear();
    for (const DiagramDocument::Pou &pou : m_document->pous()) {
        const bool fbd = pou.language == QLatin1String("FBD");
        QAction *action = m_pouMenu->addAction(fbd ? pou.name
                                                   : tr("%1 (%2, not editable here)").arg(pou.name, pou.language));
        action->setCheckable(true);
        action->setChecked(pou.name == m_document->editedPou());
        action->setEnabled(fbd);
        const QString name = pou.name;
        connect(action, &QAction::triggered, this, [this, name] { openPou(name); });
    }
    m_pouMenu->setEnabled(!m_pouMenu->isEmpty());
}

// Another POU of the same project: the project as it is now, this POU's
// edits included, opened again at the other one. Unsaved edits stay
// unsaved, not lost.
void EditorWindow::openPou(const QString &pou)
{
    if (pou == m_document->editedPou()) {
        rebuildPouMenu();
        return;
    }
    const bool modified = !m_undo->isClean();
    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(m_document->toXml(*m_diagram),
                                                                       QFileInfo(m_fileName).fileName(), error);
    Diagram loaded(m_libraries);
    QStringList messages;
    if (!document || !document->load(loaded, pou, &messages, error)) {
        addMessage(pou, error);
        rebuildPouMenu();
        return;
    }
    m_undo->clear();
    m_diagram->replaceWith(loaded);
    setDocument(std::move(document), m_fileName);
    if (modified) {
        m_undo->resetClean();
        m_autosave->start();
    }
    updateTitle();
    for (const QString &message : messages)
        addMessage(pou, message);
    fitDiagram();
}

bool EditorWindow::save()
{
    if (m_fileName.isEmpty())
        return saveAs();
    // Written by someone else since it was opened here: saving over it
    // would silently lose their work.
    if (diskStamp(m_fileName) != m_diskStamp) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, tr("File changed on disk"),
            tr("\"%1\" was changed on disk by another program since it was opened or saved here. Save over it?")
                .arg(QDir::toNativeSeparators(m_fileName)),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save || m_ending)
            return false;
    }
    QString error;
    if (saveFile(m_fileName, error))
        return true;
    addMessage(QFileInfo(m_fileName).fileName(), error);
    QMessageBox::warning(this, tr("Cannot save"), error);
    return false;
}

bool EditorWindow::saveAs()
{
    const QString suggested = !m_fileName.isEmpty() ? m_fileName
        : !m_recoveredFrom.isEmpty()                ? m_recoveredFrom
                                                    : QDir::homePath();
    QString fileName = QFileDialog::getSaveFileName(this, tr("Save Diagram"), suggested,
                                                    tr("PLCopen XML (*.xml)"));
    if (fileName.isEmpty())
        return false;
    // A name typed without a suffix gets the one the dialog offers.
    if (QFileInfo(fileName).suffix().isEmpty() && !QFileInfo::exists(fileName))
        fileName += QStringLiteral(".xml");
    QString error;
    if (saveFile(fileName, error))
        return true;
    addMessage(QFileInfo(fileName).fileName(), error);
    QMessageBox::warning(this, tr("Cannot save"), error);
    return false;
}

bool EditorWindow::saveFile(const QString &fileName, QString &error)
{
    if (!m_document->save(fileName, *m_diagram, error))
        return false;
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    m_diskStamp = diskStamp(m_fileName);
    m_recovered = false;
    m_recoveredFrom.clear();
    m_undo->setClean();
    updateRecent(m_fileName);
    updateTitle();
    removeRecovery();
    statusBar()->showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(m_fileName)), 3000);
    return true;
}

QString EditorWindow::recoveryFileName() const
{
    return m_recovery->fileName();
}

void EditorWindow::writeRecovery()
{
    if (m_undo->isClean() && !m_recovered)
        return;
    QString error;
    if (!m_recovery->write(*m_document, *m_diagram, m_recovered ? m_recoveredFrom : m_fileName, error))
        addMessage(tr("recovery"), error);
}

void EditorWindow::saveRecoveryNow()
{
    m_autosave->stop();
    writeRecovery();
}

void EditorWindow::removeRecovery()
{
    m_autosave->stop();
    m_recovery->remove();
}

void EditorWindow::endNow()
{
    if (m_ending)
        return;
    m_ending = true;
    saveRecoveryNow();
    // Ends the main loop and those of every dialog open now; their
    // callers see m_ending and change nothing.
    QCoreApplication::exit(0);
}

void EditorWindow::offerRecovery()
{
    for (Recovery::Left &left : Recovery::left()) {
        if (m_ending)
            return;
        const QString from = left.source.isEmpty() ? tr("a new diagram") : QDir::toNativeSeparators(left.source);
        QMessageBox question(QMessageBox::Question, tr("Recover unsaved work"),
                             tr("An editor was not closed normally. Recover its unsaved work on %1, kept %2?")
                                 .arg(from, QLocale().toString(left.modified, QLocale::ShortFormat)),
                             QMessageBox::NoButton, this);
        QPushButton *recover = question.addButton(tr("&Recover"), QMessageBox::AcceptRole);
        QPushButton *discard = question.addButton(tr("&Discard"), QMessageBox::DestructiveRole);
        QPushButton *later = question.addButton(tr("&Later"), QMessageBox::RejectRole);
        question.setDefaultButton(recover);
        question.setEscapeButton(later);
        question.exec();
        if (m_ending)
            return; // unanswered: kept for the next start
        if (question.clickedButton() == discard) {
            left.discard();
            continue;
        }
        if (question.clickedButton() != recover)
            continue;
        if (!m_undo->isClean() && !maybeSave())
            return;
        QString error;
        if (!loadFile(left.fileName, false, error)) {
            addMessage(tr("recovery"), error);
            continue;
        }
        // Unsaved work, saved under a name only when the user gives one.
        m_fileName.clear();
        m_recovered = true;
        m_recoveredFrom = left.source;
        m_undo->resetClean();
        updateTitle();
        // Kept as this window's own before the old files go.
        saveRecoveryNow();
        left.discard();
        addMessage(tr("recovery"), tr("recovered the unsaved work on %1").arg(from));
        return;
    }
}

void EditorWindow::updateRecent(const QString &fileName)
{
    QSettings settings;
    QStringList recent = settings.value(QStringLiteral("recentFiles")).toStringList();
    recent.removeAll(fileName);
    recent.prepend(fileName);
    while (recent.size() > MaxRecent)
        recent.removeLast();
    settings.setValue(QStringLiteral("recentFiles"), recent);
    rebuildRecentMenu();
}

void EditorWindow::rebuildRecentMenu()
{
    m_recentMenu->clear();
    const QStringList recent = QSettings().value(QStringLiteral("recentFiles")).toStringList();
    for (const QString &fileName : recent) {
        m_recentMenu->addAction(QDir::toNativeSeparators(fileName), this, [this, fileName] {
            if (!maybeSave())
                return;
            QString error;
            if (!openFile(fileName, error))
                addMessage(QFileInfo(fileName).fileName(), error);
        });
    }
    m_recentMenu->setEnabled(!recent.isEmpty());
}

void EditorWindow::closeEvent(QCloseEvent *event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    if (!maybeSave() || m_ending) {
        event->ignore();
        return;
    }
    removeRecovery();
    event->accept();
}
