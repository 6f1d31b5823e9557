// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "documentsession.h"

#include <model/diagram.h>

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <set>

class BlockLibraries;
class DiagramCommand;
class DiagramScene;
class DiagramView;
class InPlaceEditor;
class OnlineMode;
class Palette;
class PropertyPanel;
class QListWidget;
class QAction;
class QLabel;
class QMenu;
class SearchBar;
class VariablesTable;
class QPrinter;
class QTimer;
class QUndoStack;

namespace EditorWindowParts {
// The session is a virtual base, made before the window and its widgets and
// gone after them: every view of the diagram goes before the diagram.
struct SessionHolder {
    explicit SessionHolder(const BlockLibraries *libraries)
        : m_session(libraries)
    {
    }
    DocumentSession m_session;
};
} // namespace EditorWindowParts

// The editor's window: the palette, the canvas, the property panel and the
// messages, with standard menus and shortcuts, around a DocumentSession
// that holds the diagram and its file; every change is a command of the
// session's editing controller. The window only shows and asks.
class EditorWindow : public QMainWindow, private virtual EditorWindowParts::SessionHolder
{
    Q_OBJECT

public:
    // `skipped`: the libraries not loaded, with their reasons, for the
    // message pane.
    EditorWindow(const BlockLibraries *libraries, const QStringList &skipped, QWidget *parent = nullptr);
    ~EditorWindow() override;

    // "FBD Editor", translated: the end of every window title.
    static QString programName();
    // Asks, for each library an editor was running when it ended, whether
    // to start without it; returns those to leave out.
    static QStringList askToLeaveOut(const QStringList &libraries);

    DocumentSession *session() { return &m_session; }
    Diagram *diagram() const { return m_session.diagram(); }
    DiagramScene *scene() const { return m_scene; }
    DiagramView *view() const { return m_view; }
    Palette *palette() const { return m_palette; }
    PropertyPanel *propertyPanel() const { return m_panel; }
    InPlaceEditor *inPlaceEditor() const { return m_inPlace; }
    SearchBar *searchBar() const { return m_search; }
    VariablesTable *variablesTable() const { return m_variables; }
    // The menu a right-click at that point of the canvas's viewport opens;
    // the caller owns it.
    QMenu *contextMenuAt(const QPoint &viewportPoint);
    QLabel *zoomLabel() const { return m_zoomLabel; }
    QListWidget *messages() const { return m_messages; }
    OnlineMode *online() const { return m_online; }
    // "Running · cycle 42 · scan 0.12 ms", always in sight.
    QLabel *onlineLabel() const { return m_onlineLabel; }
    // The forced values, one line each ("x1 = 7.5").
    QListWidget *forcedList() const { return m_forced; }
    QUndoStack *undoStack() { return m_session.undoStack(); }
    QString fileName() const { return m_session.fileName(); }

    // Opens a diagram file; on failure the diagram shown stays as it was
    // and `error` names the file, line and column.
    bool openFile(const QString &fileName, QString &error);
    bool saveFile(const QString &fileName, QString &error);
    // The open POU as a picture: SVG, PDF or PNG by the name's suffix.
    bool exportTo(const QString &name, QString &error) const;
    void printTo(QPrinter &printer) const;
    // Where this window keeps its work between saves, so a crash loses nothing.
    QString recoveryFileName() const { return m_session.recoveryFileName(); }
    // Offers back what editors that ended without closing left behind.
    void offerRecovery();
    // Keeps unsaved work in the recovery file now, as before being ended.
    void saveRecoveryNow();
    // Ended from outside (a signal): the unsaved work is kept for the next
    // start, every question open is left unanswered, the event loops end.
    void endNow();
    bool isEnding() const { return m_ending; }

    // The whole diagram in view, never larger than its actual size.
    void fitDiagram();
    void addMessage(const QString &source, const QString &text);
    void push(std::unique_ptr<DiagramCommand> command);

public Q_SLOTS:
    void newDiagram();
    void open();
    bool save();
    bool saveAs();
    void placeAtCentre(const QString &typeName);
    void place(const QString &typeName, const QPointF &position);
    void placeElement(EditingController::NewElement what, const QPointF &position);
    void exportPicture();
    void print();
    void editText(ElementId id);
    void copy();
    void cut();
    void paste();
    void duplicate();
    void deleteSelection();
    void reroute(const std::set<ElementId> &ids, const std::vector<Wire> &wires);
    // The selected variable box's value held, as the user types it.
    void forceSelected();
    void releaseSelected();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void connectParts();
    void createActions();
    void createFileMenu();
    void createEditMenu();
    // Undo or redo (`back`: undo), selecting the elements it brings back.
    void stepSelectingWhatReturns(bool back);
    void createFindActions(QMenu *edit);
    void createArrangeMenu(QMenu *menu);
    void addPinEntries(QMenu *menu, const PortRef &end, bool input);
    void createViewMenu();
    void createOnlineMenu();
    // The variable the one selected box names; empty for none.
    QString selectedVariable() const;
    void updateTitle();
    void rebuildRecentMenu();
    // The POUs of the project; those with an FBD body open for editing.
    void rebuildPouMenu();
    void openPou(const QString &pou);
    // False when the user chose to keep the current diagram.
    bool maybeSave();
    void showMessages(const QString &source, const QStringList &messages);
    void selectNew(const std::set<ElementId> &ids);

    DiagramScene *m_scene;
    DiagramView *m_view;
    Palette *m_palette;
    PropertyPanel *m_panel;
    InPlaceEditor *m_inPlace;
    SearchBar *m_search;
    VariablesTable *m_variables = nullptr;
    QMenu *m_arrangeMenu = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QAction *m_pasteAction = nullptr;
    std::vector<QAction *> m_selectionActions; // cut, copy, duplicate, delete, reroute
    QListWidget *m_messages;
    OnlineMode *m_online = nullptr;
    QLabel *m_onlineLabel = nullptr;
    QListWidget *m_forced = nullptr;
    bool m_scrollPending = false;
    QMenu *m_recentMenu = nullptr;
    QMenu *m_pouMenu = nullptr;
    bool m_ending = false;
};
