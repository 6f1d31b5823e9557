// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <plcopen/projectwriter.h>

class Diagram;
class DiagramDocument;
class QObject;

// Where one editor window keeps its unsaved work between saves, so that a
// crash or a signal loses nothing. Every window has files of its own in
// one folder, "<id>.xml" with "<id>.source" naming the file the work came
// from, and holds "<id>.lock" while it runs: another editor, of either Qt
// major, never touches work whose owner is alive, and finds that of one
// that ended without closing because nobody holds its lock any more.
class Recovery
{
    Q_DECLARE_TR_FUNCTIONS(Recovery)

public:
    // A failure of a write in the background is given to `failed`, on
    // `context`'s thread.
    Recovery(QObject *context = nullptr, std::function<void(const QString &)> failed = {});
    // A write waiting in the background is done first: work is kept.
    ~Recovery();
    Recovery(const Recovery &) = delete;
    Recovery &operator=(const Recovery &) = delete;

    static QString folder();
    QString fileName() const;

    // Now, after what was being written in the background.
    bool write(const DiagramDocument &document, const Diagram &diagram, const QString &source, QString &error);
    // On a thread of its own, so that the window answers meanwhile; a
    // newer snapshot replaces one not yet begun. False, with `error`, when
    // the folder cannot be used.
    bool writeLater(ProjectWriting::Snapshot snapshot, const QString &source, QString &error);
    // A write in the background is waiting or under way.
    bool isWriting() const;
    // What is being written is given up first: nothing comes back.
    void remove();

    // Work an editor left behind, claimed (locked) by this one until it is
    // dropped: released, or discarded for good.
    struct Left {
        QString fileName;
        QString source; // the file it was the unsaved work of; empty for a new diagram
        QDateTime modified;
        std::unique_ptr<QLockFile> claim;

        void discard();
    };
    // Newest first.
    static std::vector<Left> left();

    // Names, in the record this process keeps (LibraryCall), the block
    // library it is calling; held until the process ends. A normal end
    // removes the record.
    static bool recordLibraryCalls();
    // The libraries editors were calling when they ended, from the records
    // of those no longer running; the records are removed once read.
    static QStringList librariesThatEndedEditors();

private:
    class Writer;

    bool takeLock();

    QString m_id;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<Writer> m_writer;
};
