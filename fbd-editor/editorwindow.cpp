// SPDX-License-Identifier: BSD-3-Clause
#include "editorwindow.h"

#include "busynotice.h"
#include "canvasaccessible.h"
#include "diagramscene.h"
#include "diagramview.h"
#include "inplaceeditor.h"
#include "onlinemode.h"
#include "palette.h"
#include "propertypanel.h"
#include "recovery.h"
#include "searchbar.h"
#include "variablestable.h"

#include <atomicfile.h>
#include <drawing/arrangement.h>
#include <drawing/diagrampicture.h>
#include <drawing/wireroute.h>
#include <libraries/blocklibraries.h>
#include <model/diagramcommands.h>
#include <plcopen/diagramdocument.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <utility>

// Builds the main window around one session and turns what the user does into commands on it.
// Canvas, palette, panel and search bar emit requests, which connectParts() leads to the session's
// editing controller; the signals of diagram and session bring the outcome back to the messages,
// the title and the menus. Actions on the selection follow the scene's selectionChanged. Dialogs
// run event loops of their own, in which endNow() may set m_ending, so code that goes on after a
// dialog looks at it before acting. The parts are made first, then connected, then given their
// menus.
EditorWindow::EditorWindow(const BlockLibraries *libraries, const QStringList &skipped, QWidget *parent)
    : SessionHolder(libraries)
    , QMainWindow(parent)
    , m_scene(new DiagramScene(m_session.diagram(), this))
    , m_view(new DiagramView(m_scene, this))
    , m_palette(new Palette(libraries, this))
    , m_panel(new PropertyPanel(m_session.diagram(), this))
    , m_inPlace(new InPlaceEditor(m_view, m_session.diagram()))
    , m_search(new SearchBar(m_session.diagram(), this))
    , m_messages(new QListWidget(this))
{
    // The canvas with its search bar above it.
    auto *canvas = new QWidget(this);
    auto *canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->setSpacing(0);
    canvasLayout->addWidget(m_search);
    canvasLayout->addWidget(m_view, 1);
    setCentralWidget(canvas);
    m_view->setAccessibleName(tr("Diagram"));
    m_messages->setAccessibleName(tr("Messages"));
    m_messages->setWordWrap(true);

    const auto dock = [this](const QString &title, const char *name, QWidget *content, Qt::DockWidgetArea area) {
        auto *widget = new QDockWidget(title, this);
        // QMainWindow tells docks apart by object name when it saves or restores a layout; unlike
        // the title, this name is not translated.
        widget->setObjectName(QLatin1String(name));
        widget->setWidget(content);
        addDockWidget(area, widget);
        return widget;
    };
    QDockWidget *paletteDock = dock(tr("Palette"), "palette", m_palette, Qt::LeftDockWidgetArea);
    QDockWidget *panelDock = dock(tr("Properties"), "properties", m_panel, Qt::RightDockWidgetArea);
    QDockWidget *messagesDock = dock(tr("Messages"), "messages", m_messages, Qt::BottomDockWidgetArea);
    m_variables = new VariablesTable(m_session.diagram(), m_session.editing(), this);
    QDockWidget *variablesDock = dock(tr("Variables"), "variables", m_variables, Qt::BottomDockWidgetArea);
    tabifyDockWidget(messagesDock, variablesDock);
    m_forced = new QListWidget(this);
    m_forced->setAccessibleName(tr("Forced values"));
    QDockWidget *forcedDock = dock(tr("Forced Values"), "forced", m_forced, Qt::BottomDockWidgetArea);
    tabifyDockWidget(variablesDock, forcedDock);
    // The variables and the forced values are tabbed onto the messages; raising brings the
    // messages to the front of the three.
    messagesDock->raise();
    resizeDocks({paletteDock, panelDock}, {200, 260}, Qt::Horizontal);
    resizeDocks({messagesDock}, {120}, Qt::Vertical);

    // Made before createActions(), because the Online menu connects to it and asks for its state.
    m_online = new OnlineMode(m_session.diagram(), libraries, this);
    connectParts();
    createActions();
    for (const QString &line : skipped)
        addMessage(tr("block libraries"), tr("skipped %1").arg(line));
    for (const QString &note : libraries->notes())
        addMessage(tr("block libraries"), note);
    if (libraries->types().empty())
        addMessage(tr("block libraries"), tr("no block types found"));
    // The zoom, always in sight.
    auto *zoom = new QLabel(this);
    zoom->setAccessibleName(tr("Zoom"));
    // Whole percents, and two digits below one: a fitted large diagram is
    // shown at a small fraction of a percent.
    const auto showZoom = [zoom](qreal factor) {
        // A factor of 1.256 is shown as "126 %", one of 0.0042 as "0.42 %", where whole percents
        // would say 0.
        const qreal percent = factor * 100;
        zoom->setText(
            tr("%1 %").arg(percent >= 1 ? QString::number(qRound(percent)) : QString::number(percent, 'g', 2)));
    };
    connect(m_view, &DiagramView::zoomChanged, zoom, showZoom);
    // zoomChanged tells of later changes only, so the first text is set by hand.
    showZoom(m_view->zoom());
    statusBar()->addPermanentWidget(zoom);
    m_zoomLabel = zoom;
    m_onlineLabel = new QLabel(m_online->statusText(), this);
    m_onlineLabel->setAccessibleName(tr("Run"));
    statusBar()->addPermanentWidget(m_onlineLabel);
    updateTitle();
    resize(1280, 800);
}

EditorWindow::~EditorWindow()
{
    // The scene goes first of the widgets; what it says as it empties
    // itself is for no one, nor what the diagram says while the widgets go.
    m_online->stop();
    m_online->disconnect(this);
    // The scene was given the values of the run to show. It lets go of them before the child
    // objects are deleted.
    m_scene->setOnline(nullptr);
    m_scene->disconnect();
    m_variables->detach();
    disconnect(diagram(), nullptr, this, nullptr);
    disconnect(&m_session, nullptr, this, nullptr);
    disconnect(undoStack(), nullptr, this, nullptr);
}

// What the palette, the canvas and the panel ask for becomes a command;
// what the diagram says goes to the messages and the title.
void EditorWindow::connectParts()
{
    EditingController *editing = m_session.editing();
    connect(m_palette, &Palette::placeRequested, this, &EditorWindow::placeAtCentre);
    connect(m_view, &DiagramView::placeRequested, this, &EditorWindow::place);
    // A click in the palette carries no position, unlike a request from the view, so the element
    // goes to the middle of what is visible.
    connect(m_palette, &Palette::placeElementRequested, this, [this](EditingController::NewElement what) {
        placeElement(what, m_view->mapToScene(m_view->viewport()->rect().center()));
    });
    connect(m_view, &DiagramView::placeElementRequested, this, &EditorWindow::placeElement);
    connect(m_view, &DiagramView::editRequested, this, &EditorWindow::editText);
    connect(m_scene, &DiagramScene::routeRequested, editing, &EditingController::setRoute);
    // Without this policy the view does not emit customContextMenuRequested.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The point is the viewport's, as for every scroll area.
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        QMenu *menu = contextMenuAt(point);
        // popup() returns at once, so the menu cannot live on the stack. It is made anew for each
        // right-click and deletes itself when closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_view->viewport()->mapToGlobal(point));
    });
    connect(m_inPlace, &InPlaceEditor::committed, editing, &EditingController::setText);
    // A hint only: the text has been set by now and stays. It runs after an undo or redo of a text
    // as well, since it follows the diagram and not the editor.
    connect(diagram(), &Diagram::textChanged, this, [this](ElementId id) {
        if (diagram()->namesUndeclared(id))
            addMessage(
                diagram()->label(id),
                tr("\"%1\" is not declared in the POU and is no literal").arg(diagram()->element(id)->expression));
    });
    connect(m_search, &SearchBar::matchChosen, this, [this](ElementId id) {
        m_scene->selectIds({id});
        // The match is selected by its id, and the view is centred if the scene has an item for
        // it.
        if (const ElementItem *item = m_scene->item(id))
            m_view->centerOn(item);
    });
    connect(m_search, &SearchBar::closed, this, [this] { m_view->setFocus(Qt::OtherFocusReason); });
    connect(m_view, &DiagramView::moveRequested, editing,
            [editing](const std::set<ElementId> &ids, const QPointF &offset) { editing->move(ids, offset); });
    connect(m_scene, &DiagramScene::moveRequested, editing, &EditingController::move);
    connect(m_scene, &DiagramScene::resizeRequested, editing, &EditingController::resize);
    connect(m_scene, &DiagramScene::connectRequested, editing, &EditingController::connectWire);
    connect(m_view, &DiagramView::connectRequested, editing, &EditingController::connectWire);
    connect(m_view, &DiagramView::refused, this, [this](const QString &text) { addMessage(tr("canvas"), text); });
    connect(m_panel, &PropertyPanel::connectRequested, editing, &EditingController::connectWire);
    connect(m_panel, &PropertyPanel::disconnectRequested, editing, &EditingController::disconnectWire);
    connect(m_panel, &PropertyPanel::writeRequested, editing, &EditingController::writeProperty);
    connect(m_panel, &PropertyPanel::orderRequested, editing, &EditingController::setExecutionOrder);
    connect(m_scene, &QGraphicsScene::selectionChanged, this,
            [this] { m_panel->showSelection(m_scene->selectedIds(), m_scene->selectedWires()); });
    connect(m_scene, &DiagramScene::pinClicked, this, [this](ElementId id, const QString &port, bool input) {
        // Selecting comes first: through selectionChanged the panel shows the element, and then it
        // has the pin that is to be chosen in it.
        m_scene->selectIds({id});
        m_panel->selectPin(port, input);
    });
    connect(diagram(), &Diagram::message, this,
            [this](ElementId id, const QString &text) { addMessage(diagram()->label(id), text); });
    connect(&m_session, &DocumentSession::message, this, &EditorWindow::addMessage);
    connect(&m_session, &DocumentSession::stateChanged, this, &EditorWindow::updateTitle);
    connect(&m_session, &DocumentSession::documentReplaced, this, &EditorWindow::rebuildPouMenu);
    connect(&m_session, &DocumentSession::recentFilesChanged, this, &EditorWindow::rebuildRecentMenu);
}

void EditorWindow::createActions()
{
    createFileMenu();
    createEditMenu();
    // The menu is made once and rebuildPouMenu() exchanges its entries, so it keeps its place
    // between Edit and View.
    m_pouMenu = menuBar()->addMenu(tr("&Diagram"));
    rebuildPouMenu();
    createViewMenu();
    createOnlineMenu();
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
    file->addAction(tr("&Export…"), this, &EditorWindow::exportPicture, QKeySequence(Qt::CTRL | Qt::Key_E));
    file->addAction(tr("&Print…"), this, &EditorWindow::print, QKeySequence::Print);
    file->addSeparator();
    file->addAction(tr("&Quit"), this, &QWidget::close, QKeySequence::Quit);
    // The first filling; later ones come with the session's recentFilesChanged.
    rebuildRecentMenu();
}

void EditorWindow::stepSelectingWhatReturns(bool back)
{
    std::set<ElementId> returned;
    // Listening for the length of one step collects the inserted elements without asking the
    // command what it did. The connection is direct, so the set is complete when undo() or redo()
    // returns.
    const QMetaObject::Connection noting = connect(diagram(), &Diagram::elementInserted, this,
                                                   [&returned](ElementId id) { returned.insert(id); });
    if (back)
        undoStack()->undo();
    else
        undoStack()->redo();
    // The lambda refers to a local set, so the connection must not outlive this function.
    disconnect(noting);
    // Those still there: a step may take back what it brought.
    for (auto it = returned.begin(); it != returned.end();)
        it = diagram()->element(*it) ? std::next(it) : returned.erase(it);
    // A step that brought nothing back, such as a move, leaves the selection alone. Undoing the
    // deletion of three blocks selects the three and the wires between them.
    if (!returned.empty())
        m_scene->selectIds(returned, diagram()->wiresAmong(returned));
}

void EditorWindow::createEditMenu()
{
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    QAction *undo = undoStack()->createUndoAction(this, tr("&Undo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction *redo = undoStack()->createRedoAction(this, tr("&Redo"));
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // Added where the platform's own keys for Redo do not include it, so it is not listed twice.
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    redo->setShortcuts(redoKeys);
    // What an undo or a redo brings back (a deleted element, a cut one) is
    // selected, as a paste's or a new element is: the user's next step is
    // on it, and it is where to look.
    for (QAction *step : {undo, redo}) {
        const bool back = step == undo;
        // The stack has connected the action to its own undo() or redo(). Left in place, that
        // connection would make one key press take two steps.
        disconnect(step, &QAction::triggered, nullptr, nullptr);
        connect(step, &QAction::triggered, this, [this, back] { stepSelectingWhatReturns(back); });
    }
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    QAction *cutAction = edit->addAction(tr("Cu&t"), this, &EditorWindow::cut, QKeySequence::Cut);
    QAction *copyAction = edit->addAction(tr("&Copy"), this, &EditorWindow::copy, QKeySequence::Copy);
    m_pasteAction = edit->addAction(tr("&Paste"), this, &EditorWindow::paste, QKeySequence::Paste);
    QAction *duplicateAction = edit->addAction(tr("D&uplicate"), this, &EditorWindow::duplicate,
                                               QKeySequence(Qt::CTRL | Qt::Key_D));
    QAction *deleteAction = edit->addAction(tr("&Delete"), this, &EditorWindow::deleteSelection);
    // The selected wires and those on the selected elements, routed around
    // every element in their way.
    QAction *rerouteAction = edit->addAction(
        tr("Re&route Wires"), this, [this] { reroute(m_scene->selectedIds(), m_scene->selectedWires()); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // Kept as a list because two places need it: followSelection below, and the context menu of an
    // element, which shows these same actions.
    m_selectionActions = {cutAction, copyAction, duplicateAction, deleteAction, rerouteAction};
    deleteAction->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    // Only the canvas's keys: Delete and Backspace in a text field are the field's.
    deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut of this context works while a widget that has the action, or a child of it, holds
    // the focus. Being in the menu bar alone would not make the key work on the canvas.
    m_view->addAction(deleteAction);
    // What acts on the selection is offered only when there is one.
    const auto followSelection = [this] {
        const bool any = m_scene->hasSelection();
        for (QAction *action : m_selectionActions)
            action->setEnabled(any);
    };
    connect(m_scene, &QGraphicsScene::selectionChanged, this, followSelection);
    // Sets the state at the start, when no selectionChanged has come yet.
    followSelection();
    edit->addSeparator();
    edit->addAction(tr("Select &All"), m_scene, &DiagramScene::selectAll, QKeySequence::SelectAll);
    m_arrangeMenu = edit->addMenu(tr("A&rrange"));
    createArrangeMenu(m_arrangeMenu);
    edit->addAction(
        tr("&Wire Selected Pin…"), this,
        [this] {
            // The panel's parent is its dock, which may have been closed; a hidden box cannot take
            // the focus.
            m_panel->parentWidget()->show();
            m_panel->pinBox()->setFocus(Qt::ShortcutFocusReason);
        },
        QKeySequence(Qt::CTRL | Qt::Key_L));
    createFindActions(edit);
}

void EditorWindow::createFindActions(QMenu *edit)
{
    // On the canvas Ctrl+F finds in the diagram; anywhere else it finds a
    // block type in the palette.
    edit->addAction(
        tr("&Find…"), this,
        [this] {
            // With no focus widget isAncestorOf() gets null and answers false, so the palette's
            // filter is chosen.
            if (m_view->hasFocus() || m_search->isAncestorOf(QApplication::focusWidget()))
                m_search->start();
            else
                m_palette->filterBox()->setFocus(Qt::ShortcutFocusReason);
        },
        QKeySequence::Find);
    edit->addAction(
        tr("Find &Next"), this, [this] { m_search->step(1); }, QKeySequence::FindNext);
    edit->addAction(
        tr("Find Pre&vious"), this, [this] { m_search->step(-1); }, QKeySequence::FindPrevious);
    edit->addAction(
        tr("Find &Block Type"), this, [this] { m_palette->filterBox()->setFocus(Qt::ShortcutFocusReason); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
}

void EditorWindow::createArrangeMenu(QMenu *menu)
{
    using How = Arrangement::How;
    const std::pair<How, QString> entries[] = {{How::Left, tr("Align &Left")},
                                               {How::Right, tr("Align &Right")},
                                               {How::Top, tr("Align &Top")},
                                               {How::Bottom, tr("Align &Bottom")},
                                               {How::HorizontalCentres, tr("Align &Horizontal Centres")},
                                               {How::VerticalCentres, tr("Align &Vertical Centres")},
                                               {How::DistributeHorizontally, tr("Distribute Hori&zontally")},
                                               {How::DistributeVertically, tr("Distribute Verti&cally")}};
    std::vector<std::pair<QAction *, int>> actions; // with the selection each needs
    for (const auto &entry : entries) {
        const How how = entry.first;
        // The entry's text without its mnemonic mark goes along with the new places: "Align &Left"
        // becomes "Align Left".
        const QString text = QString(entry.second).remove(QLatin1Char('&'));
        QAction *action = menu->addAction(entry.second, this, [this, how, text] {
            m_session.editing()->placeEach(Arrangement::arrange(*diagram(), m_scene->selectedIds(), how), text);
        });
        // Aligning has a meaning from two elements on. Distributing evens out gaps, and two
        // elements have just one gap between them, so it asks for a third.
        const bool distributes = how == How::DistributeHorizontally || how == How::DistributeVertically;
        actions.emplace_back(action, distributes ? 3 : 2);
        // The last of the aligning entries, so the line falls between them and the distributing
        // ones; a changed order of the table has to keep this true.
        if (how == How::VerticalCentres)
            menu->addSeparator();
    }
    // The list is captured by value, because the local one is gone when the selection changes
    // later.
    const auto follow = [this, actions] {
        const std::size_t selected = m_scene->selectedIdCount();
        for (const auto &action : actions)
            action.first->setEnabled(selected >= std::size_t(action.second));
    };
    connect(m_scene, &QGraphicsScene::selectionChanged, this, follow);
    follow();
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
        tr("Zoom to &Selection"), this,
        [this] {
            // The selection held far out as well as the one on the items.
            const std::vector<QGraphicsItem *> items = m_scene->itemsOf(m_scene->selectedIds(),
                                                                        m_scene->selectedWires());
            m_view->fitItems(QList<QGraphicsItem *>(items.begin(), items.end()));
        },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_9));
    view->addAction(
        tr("&Canvas"), this, [this] { m_view->setFocus(Qt::ShortcutFocusReason); }, QKeySequence(Qt::Key_F6));
    QAction *grid = view->addAction(tr("&Grid"));
    grid->setCheckable(true);
    // The state is set before the connection is made, so taking over the view's setting does not
    // write it back.
    grid->setChecked(m_view->showsGrid());
    connect(grid, &QAction::toggled, m_view, &DiagramView::setShowGrid);
    QAction *snap = view->addAction(tr("&Snap to Grid"));
    snap->setCheckable(true);
    snap->setChecked(m_scene->snapsToGrid());
    connect(snap, &QAction::toggled, m_scene, &DiagramScene::setSnapToGrid);
    QAction *order = view->addAction(tr("Execution &Order"));
    order->setCheckable(true);
    order->setChecked(m_scene->showsExecutionOrder());
    connect(order, &QAction::toggled, m_scene, &DiagramScene::setShowExecutionOrder);
    view->addSeparator();
    // Finds the docks because the constructor adds them before it calls createActions(). One added
    // after that would have no entry here.
    for (QDockWidget *dock : findChildren<QDockWidget *>())
        view->addAction(dock->toggleViewAction());
}

// Run, Pause, Single Cycle and Stop, with the cycle time beside them in a
// tool bar; forcing the selected variable.
void EditorWindow::createOnlineMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("&Online"));
    QToolBar *bar = addToolBar(tr("Online"));
    bar->setObjectName(QStringLiteral("online"));
    QAction *run = menu->addAction(tr("&Run"), m_online, &OnlineMode::run, QKeySequence(Qt::Key_F5));
    QAction *pause = menu->addAction(tr("&Pause"), m_online, &OnlineMode::pause, QKeySequence(Qt::Key_F7));
    QAction *single = menu->addAction(tr("Single &Cycle"), m_online, &OnlineMode::singleCycle,
                                      QKeySequence(Qt::Key_F8));
    QAction *stop = menu->addAction(tr("&Stop"), m_online, &OnlineMode::stop,
                                    QKeySequence(Qt::SHIFT | Qt::Key_F5));
    // The tool bar shows the same action objects as the menu, so enabling one below changes both.
    bar->addActions({run, pause, single, stop});
    auto *cycleTime = new QSpinBox(bar);
    cycleTime->setRange(1, 60000);
    cycleTime->setSuffix(tr(" ms"));
    // Set before valueChanged is connected, so showing the cycle time does not set it again.
    cycleTime->setValue(m_online->cycleTime());
    cycleTime->setAccessibleName(tr("Cycle time"));
    cycleTime->setToolTip(tr("Cycle time"));
    bar->addWidget(new QLabel(tr("Cycle time "), bar));
    bar->addWidget(cycleTime);
    connect(cycleTime, QOverload<int>::of(&QSpinBox::valueChanged), m_online, &OnlineMode::setCycleTime);
    menu->addSeparator();
    menu->addAction(tr("&Force Value…"), this, &EditorWindow::forceSelected,
                    QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    menu->addAction(tr("R&elease"), this, &EditorWindow::releaseSelected,
                    QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    menu->addAction(tr("Release &All"), m_online, &OnlineMode::releaseAll);
    // The forced list: Delete releases the value chosen there.
    auto *releaseChosen = new QAction(tr("Release"), m_forced);
    releaseChosen->setShortcut(QKeySequence::Delete);
    // Works just while the list itself has the focus, and so does not compete with the canvas's
    // Delete.
    releaseChosen->setShortcutContext(Qt::WidgetShortcut);
    m_forced->addAction(releaseChosen);
    m_forced->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(releaseChosen, &QAction::triggered, this, [this] {
        // There is no current item while nothing is forced or chosen.
        if (QListWidgetItem *item = m_forced->currentItem())
            m_online->release(item->data(Qt::UserRole).toString());
    });

    // Single Cycle is not among them and stays available in every state. A paused program can be
    // run on or stopped; a stopped one can be run.
    const auto enable = [=](OnlineMode::State state) {
        run->setEnabled(state != OnlineMode::Running);
        pause->setEnabled(state == OnlineMode::Running);
        stop->setEnabled(state != OnlineMode::Stopped);
    };
    enable(m_online->state());
    connect(m_online, &OnlineMode::stateChanged, this, enable);
    connect(m_online, &OnlineMode::refreshed, this, [this] {
        // The scene is given the values of the latest refresh, and the whole viewport is painted
        // again, as a change of value moves no item that would ask for it.
        m_scene->setOnline(m_online->shown());
        m_view->viewport()->update();
        // The label is made after createActions(), so a refresh could come before it exists.
        if (m_onlineLabel)
            m_onlineLabel->setText(m_online->statusText());
    });
    connect(m_online, &OnlineMode::forcedChanged, this, [this] {
        // The list is built anew on every change. Without a runtime there are no names, and it
        // stays empty.
        m_forced->clear();
        const Runtime *runtime = m_online->runtime();
        for (const QString &name : runtime ? runtime->forcedNames() : QStringList()) {
            auto *item = new QListWidgetItem(tr("%1 = %2 (F)").arg(name, runtime->variable(name).text()),
                                             m_forced);
            // The bare name is kept beside the shown text, which also holds the value; Release
            // needs the name alone.
            item->setData(Qt::UserRole, name);
        }
    });
    connect(m_online, &OnlineMode::message, this, [this](const QString &text) { addMessage(tr("run"), text); });
    // Another file or POU is another program: it starts from its own
    // initial values, with nothing of the last one forced.
    connect(&m_session, &DocumentSession::documentReplaced, m_online, [this] {
        m_online->stop();
        m_online->releaseAll();
    });
}

// The name Force and Release work on, or an empty string when they have nothing to work on: no or
// several elements selected, an element that is no variable, or a literal. Callers test for the
// empty string.
QString EditorWindow::selectedVariable() const
{
    const std::set<ElementId> ids = m_scene->selectedIds();
    const DiagramElement *element = ids.size() == 1 ? diagram()->element(*ids.begin()) : nullptr;
    if (!element || !element->isVariable() || Expression::isLiteral(element->expression))
        return QString();
    return Expression::variableName(element->expression);
}

void EditorWindow::forceSelected()
{
    const QString name = selectedVariable();
    if (name.isEmpty()) {
        addMessage(tr("run"), tr("select one variable box to force its value"));
        return;
    }
    const Runtime *runtime = m_online->runtime();
    // Without a runtime the value is of the Unknown type, and the dialog then starts with an empty
    // field instead of the present value.
    const Value now = runtime ? runtime->variable(name) : Value();
    bool given = false;
    // The dialog runs an event loop, in which this window may be destroyed. A QPointer turns null
    // then.
    const QPointer<EditorWindow> alive(this);
    const QString text = QInputDialog::getText(
        this, tr("Force Value"), tr("Value of %1, held every cycle until released:").arg(name), QLineEdit::Normal,
        now.type == Value::Unknown ? QString() : now.text(), &given);
    // The pointer is asked first, since m_ending is a member and may not be read in a window that
    // is gone.
    if (!alive || !given || m_ending)
        return;
    QString error;
    if (!m_online->force(name, text, error))
        addMessage(tr("run"), error);
}

void EditorWindow::releaseSelected()
{
    const QString name = selectedVariable();
    if (!name.isEmpty())
        m_online->release(name);
}

void EditorWindow::push(std::unique_ptr<DiagramCommand> command)
{
    m_session.push(std::move(command));
}

void EditorWindow::addMessage(const QString &source, const QString &text)
{
    const QString line =
        QStringLiteral("%1  %2: %3").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), source, text);
    m_messages->addItem(line);
    // Said at once by a screen reader, wherever the user is.
    if (CanvasAccessible::isHeard()) {
        QAccessibleEvent alert(m_messages, QAccessible::Alert);
        // The line just added is the last child: of three lines it has index 2.
        alert.setChild(m_messages->count() - 1);
        CanvasAccessible::tell(&alert);
    }
    // Once for a burst of messages (a file of thousands of blocks no
    // library provides): each scroll lays out every wrapped line.
    if (!std::exchange(m_scrollPending, true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The first message of a burst sets the flag and queues this call; the others find
                // the flag set. It is cleared here so that the next message queues a new one.
                m_scrollPending = false;
                m_messages->scrollToBottom();
            },
            Qt::QueuedConnection);
    statusBar()->showMessage(line, 5000);
}

void EditorWindow::placeAtCentre(const QString &typeName)
{
    // Each placement a little further, so blocks placed in a row stay visible.
    const QPointF centre = m_view->mapToScene(m_view->viewport()->rect().center());
    // The shift grows by two grid steps in both directions per element and starts over after
    // eight: with 3 elements it is 6 steps, with 7 it is 14, with 8 it is none.
    place(typeName, centre + QPointF(2, 2) * DiagramScene::GridStep * qreal(diagram()->elements().size() % 8));
}

void EditorWindow::place(const QString &typeName, const QPointF &position)
{
    // An id that tests false means nothing was placed; selection and focus then stay where they
    // are.
    if (const ElementId id = m_session.editing()->place(typeName, m_scene->placeAt(position))) {
        m_scene->selectIds({id});
        m_view->setFocus();
    }
}

// What a right-click offers: for a pin, wiring it; for an element, its
// text, its partner, and what acts on the selection; for a wire, deleting
// it; on the empty canvas, pasting and selecting.
void EditorWindow::addPinEntries(QMenu *menu, const PortRef &end, bool input)
{
    // The same order as for a click on a pin: the panel has to show the element before a pin of it
    // can be chosen. The target box opened below then belongs to this pin.
    m_scene->selectIds({end.element});
    m_panel->selectPin(end.port, input);
    // A variable's pin has no port name, so the entry shows the element's label instead.
    menu->addAction(tr("&Wire %1…").arg(end.port.isEmpty() ? diagram()->label(end.element) : end.port), this,
                    [this] {
                        m_panel->parentWidget()->show();
                        m_panel->targetBox()->setFocus(Qt::OtherFocusReason);
                    });
    std::vector<Wire> wires;
    for (const Wire &wire : diagram()->wiresOf(end.element)) {
        // wiresOf() gives the wires at all pins of the element. An input is where a wire ends and
        // an output where it starts, so the matching end is compared, element and port together.
        if (input ? wire.to == end : wire.from == end)
            wires.push_back(wire);
    }
    // The wires are captured by value, as the menu is used after this function has returned.
    QAction *disconnect = menu->addAction(tr("&Disconnect"), this,
                                          [this, wires] { m_session.editing()->remove({}, wires); });
    disconnect->setEnabled(!wires.empty());
    // What Enter does on the pin, from the keyboard.
    const DiagramView::PinFocus pin{end, input};
    // The same entry begins a wire or ends one, depending on whether the view has a wire started.
    // The text is chosen when the menu is made.
    menu->addAction(m_view->wireStart() ? tr("&Finish the Wire Here") : tr("&Start a Wire Here"), this,
                    [this, pin] { m_view->activatePin(pin); })
        ->setShortcut(Qt::Key_Return);
}

QMenu *EditorWindow::contextMenuAt(const QPoint &viewportPoint)
{
    auto *menu = new QMenu(this);
    const QPointF at = m_view->mapToScene(viewportPoint);
    QString port;
    bool input = false;
    // A block's pin has a menu of its own; a variable's pin is the
    // variable's, whose menu starts with it.
    const ElementItem *pin = m_scene->pinUnder(at, &port, &input);
    if (pin) {
        addPinEntries(menu, {pin->id(), port}, input);
        // An empty port name marks a variable's pin. There the entries of the element follow after
        // a separator, while a block's pin ends the menu here.
        if (!port.isEmpty())
            return menu;
        menu->addSeparator();
    }
    // Starting from the pin's element keeps the loop below from choosing another one that lies on
    // top of it.
    const ElementItem *element = pin;
    const WireItem *wire = nullptr;
    // The view lists its items from the top down, so the first hit of each kind is the topmost. An
    // element is served before a wire, even where the wire lies above it.
    for (QGraphicsItem *under : m_view->items(viewportPoint)) {
        element = element ? element : dynamic_cast<const ElementItem *>(under);
        wire = wire ? wire : dynamic_cast<const WireItem *>(under);
    }
    if (element) {
        // A right-click inside a selection keeps it, so Cut or Delete takes all of it. On an
        // element outside, that element becomes the selection.
        if (!element->isSelected())
            m_scene->selectIds({element->id()});
        const ElementId id = element->id();
        const DiagramElement *shown = diagram()->element(id);
        if (shown->hasEditableText())
            menu->addAction(tr("Edit &Text"), this, [this, id] { editText(id); })->setShortcut(Qt::Key_F2);
        // This reads the selection, which the lines above have settled. With several elements
        // selected it is empty, and forcing is not offered.
        if (!selectedVariable().isEmpty()) {
            menu->addAction(tr("&Force Value…"), this, &EditorWindow::forceSelected)
                ->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
            if (m_online->runtime() && m_online->runtime()->isForced(selectedVariable()))
                menu->addAction(tr("R&elease"), this, &EditorWindow::releaseSelected);
        }
        const std::vector<ElementId> partners = diagram()->partnersOf(id);
        if (!partners.empty())
            menu->addAction(tr("Go to &Partner"), this, [this, partners] {
                // Of several partners, the first one is gone to.
                m_scene->selectIds({partners.front()});
                m_view->centerOn(m_scene->item(partners.front()));
            });
        menu->addSeparator();
        // The Edit menu's own actions, so their shortcuts and their enabled state are the same in
        // both places.
        for (QAction *action : m_selectionActions)
            menu->addAction(action);
        // addMenu() does not take over a menu it is given, so the submenu shared with Edit
        // survives this menu's deletion.
        menu->addMenu(m_arrangeMenu);
        return menu;
    }
    if (wire) {
        // A copy, because the item under the pointer may be gone by the time an entry is chosen.
        const Wire chosen = wire->wire();
        menu->addAction(tr("Add &Bend Point"), this, [this, chosen, at] { m_scene->addBend(chosen, at); });
        // Offered just where the click hit a bend point of this wire.
        menu->addAction(tr("&Remove Bend Point"), this, [this, chosen, at] { m_scene->removeBend(chosen, at); })
            ->setEnabled(m_scene->hasBendAt(chosen, at));
        menu->addAction(tr("Re&route"), this, [this, chosen] { reroute({}, {chosen}); });
        menu->addSeparator();
        menu->addAction(tr("&Delete Wire"), this, [this, chosen] { m_session.editing()->remove({}, {chosen}); });
        return menu;
    }
    menu->addAction(m_pasteAction);
    menu->addAction(tr("Select &All"), m_scene, &DiagramScene::selectAll);
    menu->addAction(tr("&Fit All"), m_view, &DiagramView::fitAll);
    return menu;
}

void EditorWindow::placeElement(EditingController::NewElement what, const QPointF &position)
{
    const std::vector<ElementId> ids = m_session.editing()->placeElement(what, m_scene->placeAt(position));
    // What was placed becomes the selection: both ends of a pair, or the single element that
    // editText() then opens.
    m_scene->selectIds(std::set<ElementId>(ids.begin(), ids.end()));
    m_view->setFocus();
    // A variable or a comment is named as it lands; a pair keeps the name
    // that pairs it.
    if (ids.size() == 1)
        editText(ids.front());
}

void EditorWindow::editText(ElementId id)
{
    // The names declared now, the variables table's edits included.
    QStringList names;
    for (const Declaration &declaration : diagram()->declarations())
        names << declaration.name;
    m_inPlace->open(id, names);
}

void EditorWindow::reroute(const std::set<ElementId> &ids, const std::vector<Wire> &wires)
{
    const Diagram *shown = diagram();
    // The controller is told what to route and handed the way to do it: it passes the wires in
    // question to the function, which finds their routes around the elements of this diagram.
    m_session.editing()->reroute(ids, wires,
                                 [shown](const std::vector<Wire> &all) { return WireRoute::around(*shown, all); });
}

void EditorWindow::deleteSelection()
{
    // On a pin, the keyboard deletes the pin's wires, not its block.
    if (const std::optional<DiagramView::PinFocus> pin = m_view->hasFocus() ? m_view->focusedPin()
                                                                            : std::nullopt) {
        std::vector<Wire> wires;
        for (const Wire &wire : m_session.diagram()->wiresOf(pin->pin.element)) {
            // The end to compare depends on the side: an input is found at the end of a wire, an
            // output at its start.
            if ((pin->input ? wire.to : wire.from) == pin->pin)
                wires.push_back(wire);
        }
        if (wires.empty())
            addMessage(tr("canvas"), tr("%1 is not wired").arg(m_session.diagram()->describe(pin->pin)));
        else
            m_session.editing()->remove({}, wires);
        // Left here in both cases: a focused pin without wires gives a message, and the selected
        // block is not deleted in its place.
        return;
    }
    m_session.editing()->remove(m_scene->selectedIds(), m_scene->selectedWires());
}

// A copy of a whole diagram writes as many elements as saving it does, and
// a paste reads as many as opening it: they say so as an open and a save do.
void EditorWindow::copy()
{
    // The notice lasts until the function returns, so it covers the whole copy.
    const BusyNotice busy(statusBar(), tr("Copying"));
    m_session.editing()->copy(m_scene->selectedIds());
}

void EditorWindow::cut()
{
    const BusyNotice busy(statusBar(), tr("Cutting"));
    m_session.editing()->cut(m_scene->selectedIds(), m_scene->selectedWires());
}

void EditorWindow::paste()
{
    const BusyNotice busy(statusBar(), tr("Pasting"));
    // The notice is still up while the new elements are selected.
    selectNew(m_session.editing()->paste());
}

void EditorWindow::duplicate()
{
    const BusyNotice busy(statusBar(), tr("Duplicating"));
    selectNew(m_session.editing()->duplicate(m_scene->selectedIds()));
}

// With the wires among them, as Select All and an undo select them: what
// is pasted is what the next step (a move, a delete, a copy) takes.
void EditorWindow::selectNew(const std::set<ElementId> &ids)
{
    // Nothing pasted or duplicated leaves the previous selection in place.
    if (!ids.empty())
        m_scene->selectIds(ids, diagram()->wiresAmong(ids));
}

QString EditorWindow::programName()
{
    return tr("FBD Editor");
}

// Asks about each library in turn and returns those to start without. Whatever is not a clear Yes
// keeps the library. The boxes have no parent, so no editor window is needed to ask.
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
    const QString name = !fileName().isEmpty() ? QFileInfo(fileName()).fileName()
        : m_session.isRecovered()              ? tr("Untitled (recovered)")
                                               : tr("Untitled");
    setWindowFilePath(fileName());
    // Qt replaces the "[*]" with the mark for unsaved changes, or with nothing, according to
    // setWindowModified() below.
    setWindowTitle(tr("%1[*] — FBD Editor").arg(name));
    // Recovered work is marked too, because recover() leaves the undo stack not clean.
    setWindowModified(!undoStack()->isClean());
}

// Tells whether the caller may replace or close the diagram: true when nothing is unsaved, when
// saving worked or when the changes are discarded; false on Cancel, on a save that failed or was
// called off, and when the editor is being ended.
bool EditorWindow::maybeSave()
{
    if (!m_session.hasUnsavedWork())
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, tr("Unsaved changes"), tr("The diagram has changes that are not saved. Save them first?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // A box closed by endNow() has not been answered by the user, so its result does not count.
    if (m_ending)
        return false;
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

void EditorWindow::newDiagram()
{
    if (maybeSave())
        m_session.newDiagram();
}

void EditorWindow::open()
{
    if (!maybeSave())
        return;
    const QString name = QFileDialog::getOpenFileName(this, tr("Open Diagram"), QFileInfo(fileName()).path(),
                                                      tr("PLCopen XML (*.xml);;All files (*)"));
    if (name.isEmpty())
        return;
    QString error;
    if (!openFile(name, error)) {
        addMessage(QFileInfo(name).fileName(), error);
        QMessageBox::warning(this, tr("Cannot open"), error);
    }
}

bool EditorWindow::openFile(const QString &name, QString &error)
{
    QStringList messages;
    {
        // The inner block takes the notice away before the messages are listed and the view is
        // fitted.
        const BusyNotice busy(statusBar(), tr("Opening %1").arg(QFileInfo(name).fileName()));
        if (!m_session.open(name, &messages, error))
            return false;
    }
    showMessages(QFileInfo(name).fileName(), messages);
    fitDiagram();
    return true;
}

void EditorWindow::showMessages(const QString &source, const QStringList &messages)
{
    for (const QString &message : messages)
        addMessage(source, message);
}

void EditorWindow::fitDiagram()
{
    m_view->fitAll();
    // Fitting would blow up a small diagram: a fit at 2.5 is brought back to 1, one at 0.4 stays.
    if (m_view->zoom() > 1)
        m_view->setZoom(1);
}

void EditorWindow::rebuildPouMenu()
{
    // The session's signal is connected before the menu is made, so a call may come too early.
    if (!m_pouMenu)
        return;
    m_pouMenu->clear();
    for (const DiagramDocument::Pou &pou : m_session.pous()) {
        const bool fbd = pou.language == QLatin1String("FBD");
        QAction *action = m_pouMenu->addAction(fbd ? pou.name
                                                   : tr("%1 (%2, not editable here)").arg(pou.name, pou.language));
        // A click on a checkable entry switches its mark at once, whether or not the POU is
        // opened. openPou() therefore has the menu rebuilt when the document stays the same.
        action->setCheckable(true);
        action->setChecked(pou.name == m_session.editedPou());
        action->setEnabled(fbd);
        // The action runs long after the list of POUs is gone, so it keeps a name of its own.
        const QString name = pou.name;
        connect(action, &QAction::triggered, this, [this, name] { openPou(name); });
    }
    m_pouMenu->addSeparator();
    m_pouMenu->addAction(tr("Order by &Data Flow"), m_session.editing(), &EditingController::orderByDataFlow);
}

void EditorWindow::openPou(const QString &pou)
{
    QStringList messages;
    QString error;
    // Asked before the switch, after which the edited POU would be this one in either case.
    const bool other = pou != m_session.editedPou();
    if (!m_session.openPou(pou, &messages, error)) {
        addMessage(pou, error);
        // The click has moved the check mark although the edited POU is the old one; rebuilding
        // sets it right. After a successful switch documentReplaced does that.
        rebuildPouMenu();
        return;
    }
    if (!other) {
        rebuildPouMenu();
        return;
    }
    showMessages(pou, messages);
    fitDiagram();
}

bool EditorWindow::save()
{
    if (fileName().isEmpty())
        return saveAs();
    // Written by someone else since it was opened here: saving over it
    // would silently lose their work.
    if (m_session.changedOnDisk()) {
        // Cancel is the default, so a hasty Enter does not write over the other program's work.
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, tr("File changed on disk"),
            tr("\"%1\" was changed on disk by another program since it was opened or saved here. Save over it?")
                .arg(QDir::toNativeSeparators(fileName())),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save || m_ending)
            return false;
    }
    QString error;
    if (saveFile(fileName(), error))
        return true;
    addMessage(QFileInfo(fileName()).fileName(), error);
    QMessageBox::warning(this, tr("Cannot save"), error);
    return false;
}

bool EditorWindow::saveAs()
{
    // The current file comes first, then the file recovered work came from, then the home folder.
    // Recovered work has no file name, so its origin is offered here and not written to unasked.
    const QString suggested = !fileName().isEmpty() ? fileName()
        : !m_session.recoveredFrom().isEmpty()      ? m_session.recoveredFrom()
                                                    : QDir::homePath();
    // A name such as "plant" becomes "plant.xml" below, unless a file called "plant" exists and
    // was picked as it is.
    QString name = QFileDialog::getSaveFileName(this, tr("Save Diagram"), suggested, tr("PLCopen XML (*.xml)"));
    if (name.isEmpty())
        return false;
    // A name typed without a suffix gets the one the dialog offers.
    if (QFileInfo(name).suffix().isEmpty() && !QFileInfo::exists(name))
        name += QStringLiteral(".xml");
    QString error;
    if (saveFile(name, error))
        return true;
    addMessage(QFileInfo(name).fileName(), error);
    QMessageBox::warning(this, tr("Cannot save"), error);
    return false;
}

void EditorWindow::exportPicture()
{
    // Only the last suffix is cut off: "plant.v2.xml" gives "plant.v2" and the suggestion
    // "plant.v2.svg".
    const QString base =
        QFileInfo(!fileName().isEmpty() ? fileName() : QDir::home().filePath(tr("diagram"))).completeBaseName();
    const QString folder = !fileName().isEmpty() ? QFileInfo(fileName()).path() : QDir::homePath();
    QString filter;
    // The dialog returns the chosen filter as well, which decides the suffix of a name typed
    // without one; anything but PDF and PNG becomes SVG.
    QString name = QFileDialog::getSaveFileName(
        this, tr("Export the Diagram"), QDir(folder).filePath(base + QStringLiteral(".svg")),
        tr("SVG drawing (*.svg);;PDF document (*.pdf);;PNG image (*.png)"), &filter);
    if (name.isEmpty())
        return;
    // A name typed without a suffix gets the one of the chosen filter.
    if (QFileInfo(name).suffix().isEmpty())
        name += filter.contains(QLatin1String("*.pdf")) ? QStringLiteral(".pdf")
            : filter.contains(QLatin1String("*.png"))   ? QStringLiteral(".png")
                                                        : QStringLiteral(".svg");
    QString error;
    if (exportTo(name, error)) {
        statusBar()->showMessage(tr("Exported %1").arg(QDir::toNativeSeparators(name)), 3000);
        return;
    }
    addMessage(QFileInfo(name).fileName(), error);
    QMessageBox::warning(this, tr("Cannot export"), error);
}

bool EditorWindow::exportTo(const QString &name, QString &error) const
{
    // The format follows from the name, which is why exportPicture() completes a missing suffix
    // first.
    const QByteArray bytes = DiagramPicture::encode(*diagram(), DiagramPicture::formatOf(name));
    // Stands when no picture came out and nothing was written. If the writing fails, its own
    // reason can take this one's place.
    QString reason = tr("the picture could not be made");
    if (!bytes.isEmpty() && AtomicFile::write(name, bytes, &reason))
        return true;
    error = tr("cannot export to %1: %2").arg(QDir::toNativeSeparators(name), reason);
    return false;
}

void EditorWindow::print()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print the Diagram"));
    // The dialog may have been closed by endNow(), so m_ending is looked at besides the answer.
    if (dialog.exec() != QDialog::Accepted || m_ending)
        return;
    printTo(printer);
}

void EditorWindow::printTo(QPrinter &printer) const
{
    // The whole diagram on one page, as large as the page takes it.
    QPainter painter;
    // Without a printer that can be drawn on, nothing is printed.
    if (!painter.begin(&printer))
        return;
    const QRectF area = DiagramPicture::bounds(*diagram());
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The smaller ratio makes both sides fit: a drawing of 2000 by 1000 on a page of 4000 by 6000
    // pixels gets min(2, 6) = 2 and fills the width.
    const qreal scale = qMin(page.width() / area.width(), page.height() / area.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    // Called after scale(), so the shift is in units of the diagram: a point is moved by the
    // drawing's corner first and scaled then, and the corner lands on the page's origin.
    painter.translate(-area.topLeft());
    DiagramPicture::paint(painter, *diagram());
    painter.end();
}

bool EditorWindow::saveFile(const QString &name, QString &error)
{
    {
        // The block ends the notice before the status bar says that the file is saved.
        const BusyNotice busy(statusBar(), tr("Saving %1").arg(QFileInfo(name).fileName()));
        if (!m_session.save(name, error))
            return false;
    }
    statusBar()->showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(fileName())), 3000);
    return true;
}

void EditorWindow::saveRecoveryNow()
{
    m_session.saveRecoveryNow();
}

void EditorWindow::endNow()
{
    if (m_ending)
        return;
    // Set before anything else, so that code returning from a dialog and closeEvent() already see
    // it.
    m_ending = true;
    saveRecoveryNow();
    // Ends the main loop and those of every dialog open now; their
    // callers see m_ending and change nothing.
    QCoreApplication::exit(0);
}

void EditorWindow::offerRecovery()
{
    // Goes through the left work until one piece is recovered: a discarded one is deleted, one put
    // off is kept, and one that fails is reported and passed over.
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
        // Escape and closing the box mean Later, so no work is thrown away without the Discard
        // button.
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
        // Recovering replaces the diagram, so edits made here are asked about first. Cancelling
        // that question ends the offer, and the left files stay.
        if (!undoStack()->isClean() && !maybeSave())
            return;
        QStringList messages;
        QString error;
        if (!m_session.recover(left, &messages, error)) {
            addMessage(tr("recovery"), error);
            // recover() deletes the left files only after loading them, so what failed here is
            // still there for another try.
            continue;
        }
        showMessages(QFileInfo(left.fileName).fileName(), messages);
        fitDiagram();
        addMessage(tr("recovery"), tr("recovered the unsaved work on %1").arg(from));
        // The window holds one diagram, so whatever else was left waits for a later start.
        return;
    }
}

void EditorWindow::rebuildRecentMenu()
{
    m_recentMenu->clear();
    const QStringList recent = DocumentSession::recentFiles();
    for (const QString &name : recent) {
        // The name is captured by value: the entry outlives the list, and opening a file rebuilds
        // this menu.
        m_recentMenu->addAction(QDir::toNativeSeparators(name), this, [this, name] {
            if (!maybeSave())
                return;
            QString error;
            if (!openFile(name, error))
                addMessage(QFileInfo(name).fileName(), error);
        });
    }
    // With no recent files the submenu is greyed out instead of opening empty.
    m_recentMenu->setEnabled(!recent.isEmpty());
}

void EditorWindow::closeEvent(QCloseEvent *event)
{
    // endNow() has written the recovery file by now or is about to, so nothing is asked and the
    // file is not removed.
    if (m_ending) {
        event->accept();
        return;
    }
    // Both are looked at, because the editor may have been ended while a question was open, and
    // then the recovery file must stay.
    if (!maybeSave() || m_ending) {
        event->ignore();
        return;
    }
    // Reached when the work is saved or given up on purpose, so nothing is left to be offered at
    // the next start.
    m_session.removeRecovery();
    event->accept();
}
