// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <set>

class BlockLibraries;
class DiagramCommand;
class DiagramDocument;
class DiagramScene;
class DiagramView;
class Palette;
class PropertyPanel;
class QListWidget;
class QMenu;
class QTimer;
class QUndoStack;
class Recovery;

// The editor's window: the palette, the canvas, the property panel and the
// messages, with standard menus and shortcuts. Every change is a command
// on the undo stack.
class EditorWindow : public QMainWindow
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

    Diagram *diagram() const { return m_diagram.get(); }
    DiagramScene *scene() const { return m_scene; }
    DiagramView *view() const { return m_view; }
    Palette *palette() const { return m_palette; }
    PropertyPanel *propertyPanel() const { return m_panel; }
    QListWidget *messages() const { return m_messages; }
    QUndoStack *undoStack() const { return m_undo; }
    QString fileName() const { return m_fileName; }

    // Opens a diagram file; on failure the diagram shown stays as it was
    // and `error` names the file, line and column.
    bool openFile(const QString &fileName, QString &error);
    bool saveFile(const QString &fileName, QString &error);
    // Where this window keeps its work between saves, so a crash loses nothing.
    QString recoveryFileName() const;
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
    void copy();
    void cut();
    void paste();
    void duplicate();
    void deleteSelection();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void connectParts();
    void createActions();
    void createFileMenu();
    void createEditMenu();
    void createViewMenu();
    void updateTitle();
    void updateRecent(const QString &fileName);
    void rebuildRecentMenu();
    // The POUs of the project; those with an FBD body open for editing.
    void rebuildPouMenu();
    void openPou(const QString &pou);
    // False when the user chose to keep the current diagram.
    bool maybeSave();
    void setDocument(std::unique_ptr<DiagramDocument> document, const QString &fileName);
    // `remember`: into the recent files (never recovered work).
    bool loadFile(const QString &fileName, bool remember, QString &error);
    void writeRecovery();
    void removeRecovery();
    void pasteData(const QByteArray &data, const QPointF &offset, const QString &text);

    const BlockLibraries *m_libraries;
    std::unique_ptr<Diagram> m_diagram;
    std::unique_ptr<DiagramDocument> m_document;
    DiagramScene *m_scene;
    DiagramView *m_view;
    Palette *m_palette;
    PropertyPanel *m_panel;
    QListWidget *m_messages;
    QUndoStack *m_undo;
    QMenu *m_recentMenu = nullptr;
    QMenu *m_pouMenu = nullptr;
    QTimer *m_autosave;
    QString m_fileName;
    // The file as this window last read or wrote it, to notice another
    // program (another editor) writing it meanwhile.
    QByteArray m_diskStamp;
    std::unique_ptr<Recovery> m_recovery;
    // The file recovered work came from, offered when it is saved.
    QString m_recoveredFrom;
    bool m_recovered = false;
    bool m_ending = false;
    int m_pasteCount = 0;
};
