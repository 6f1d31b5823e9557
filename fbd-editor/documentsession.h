// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "recovery.h"

#include <model/diagram.h>
#include <model/editingcontroller.h>
#include <plcopen/diagramdocument.h>

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUndoStack>

#include <memory>
#include <vector>

class BlockLibraries;

// One open diagram and everything about its file, without a window: the
// diagram model and the document it came from, the undo stack, the editing
// controller, the file name and what is on disk, the POUs, the recovery
// file and the recent files. A window shows it and asks the user; a test
// drives it alone.
class DocumentSession : public QObject
{
    Q_OBJECT

public:
    explicit DocumentSession(const BlockLibraries *libraries, QObject *parent = nullptr);
    ~DocumentSession() override;

    Diagram *diagram() const { return m_diagram.get(); }
    const DiagramDocument *document() const { return m_document.get(); }
    QUndoStack *undoStack() { return &m_undo; }
    EditingController *editing() { return &m_editing; }
    // Hands the command to the undo stack, which runs it.
    void push(std::unique_ptr<DiagramCommand> command);

    // The file the diagram is saved to; empty for a new diagram and for
    // recovered work, saved under a name only when the user gives one.
    QString fileName() const { return m_fileName; }
    bool isRecovered() const { return m_recovered; }
    // The file recovered work came from, offered when it is saved.
    QString recoveredFrom() const { return m_recoveredFrom; }
    // Edited since it was opened or saved, or recovered and not yet saved.
    bool hasUnsavedWork() const { return !m_undo.isClean() || m_recovered; }

    void newDiagram();
    // On failure the diagram stays as it was and `error` names the file,
    // line and column. `messages` gets what was said on the way (a block's
    // refusal, what was kept without being understood).
    bool open(const QString &fileName, QStringList *messages, QString &error);
    bool save(const QString &fileName, QString &error);
    // Another program (another editor) wrote the file since it was read or
    // written here.
    bool changedOnDisk() const;

    std::vector<DiagramDocument::Pou> pous() const { return m_document->pous(); }
    QString editedPou() const { return m_document->editedPou(); }
    // Another FBD POU of the project; unsaved edits stay unsaved, not lost.
    bool openPou(const QString &pou, QStringList *messages, QString &error);

    QString recoveryFileName() const { return m_recovery.fileName(); }
    // The recovery file is being made or written, in steps and in the
    // background after an edit.
    bool isKeepingWork() const { return m_writing || m_recovery.isWriting(); }
    // How long a step of making it may keep the window (at least one
    // element is made in each).
    void setKeepingStep(int milliseconds) { m_keepingStep = milliseconds; }
    // The unsaved work into the recovery file now, as before being ended;
    // a failure is said in message().
    void saveRecoveryNow();
    void removeRecovery();
    // Takes over the work an ended editor left: the diagram becomes it,
    // unsaved, and the old files go once this session keeps it.
    bool recover(Recovery::Left &left, QStringList *messages, QString &error);

    static QStringList recentFiles();

Q_SIGNALS:
    // Another document: a file opened, a new diagram, another POU.
    void documentReplaced();
    // The file name, the saved state or recovered work changed.
    void stateChanged();
    void recentFilesChanged();
    void message(const QString &source, const QString &text);

private:
    bool load(const QString &fileName, QStringList *messages, QString &error);
    void setDocument(std::unique_ptr<DiagramDocument> document, const QString &fileName);
    void writeRecovery();
    void writeRecoveryStep();
    // The recovery file being made is given up: the diagram or the
    // document changes under it.
    void dropWriting();
    void remember(const QString &fileName);

    const BlockLibraries *m_libraries;
    // In the order of their lives: the diagram outlives the commands that
    // hold its blocks, and everything here outlives the window's views.
    std::unique_ptr<Diagram> m_diagram;
    std::unique_ptr<DiagramDocument> m_document;
    QUndoStack m_undo;
    EditingController m_editing;
    QTimer m_autosave;
    // The recovery file is made a few milliseconds at a time, so that the
    // window answers while a large diagram is kept; an edit meanwhile
    // starts it again.
    std::unique_ptr<DiagramDocument::Writing> m_writing;
    QTimer m_writingStep;
    int m_keepingStep = 10;
    Recovery m_recovery;
    QString m_fileName;
    // The file as this session last read or wrote it.
    QByteArray m_diskStamp;
    QString m_recoveredFrom;
    bool m_recovered = false;
};
