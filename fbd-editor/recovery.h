// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QLockFile>
#include <QString>

#include <memory>
#include <vector>

class Diagram;
class DiagramDocument;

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
    Recovery();
    ~Recovery();
    Recovery(const Recovery &) = delete;
    Recovery &operator=(const Recovery &) = delete;

    static QString folder();
    QString fileName() const;

    bool write(const DiagramDocument &document, const Diagram &diagram, const QString &source, QString &error);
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
    bool takeLock();

    QString m_id;
    std::unique_ptr<QLockFile> m_lock;
};
