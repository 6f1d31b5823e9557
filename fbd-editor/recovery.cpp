// SPDX-License-Identifier: BSD-3-Clause
#include "recovery.h"

#include <atomicfile.h>
#include <librarycall.h>
#include <plcopen/diagramdocument.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// One id names a group of files that differ only in suffix; the lock beside them tells whether
// their editor still runs.
QString pathOf(const QString &id, const char *suffix)
{
    return Recovery::folder() + QLatin1Char('/') + id + QLatin1String(suffix);
}

} // namespace

// Writes snapshots one at a time, in the order given, on a thread of its
// own; only the newest of those waiting is written.
class Recovery::Writer
{
public:
    // Holds all that a write needs, so the thread does not reach back into the Recovery object or
    // the open diagram.
    struct Job {
        ProjectWriting::Snapshot snapshot;
        QString fileName;
        QString sourceFile;
        QByteArray source;
    };

    Writer(QObject *context, std::function<void(const QString &)> failed)
        : m_context(context)
        , m_failed(std::move(failed))
        , m_thread([this] { run(); })
    {
    }

    // Quits without cancelling: a write under way is finished and a waiting one still made. The
    // join must come before the members go, as the thread uses them.
    ~Writer()
    {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void post(Job job)
    {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            // Replaces a job that still waits: with A being written, posting B and then C leaves B
            // unwritten.
            m_next = std::move(job);
        }
        m_wake.notify_all();
    }

    bool busy() const
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        // A job moves from waiting to busy under one hold of the mutex, so it cannot be missed in
        // between.
        return m_busy || m_next;
    }

    // Drops what waits, gives up what is under way, and returns once
    // nothing is being written.
    void stop()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_next.reset();
        // Atomic because the serializer reads it while the mutex is free.
        m_cancel = true;
        // The wait gives up the mutex, which the thread needs to report that it is done. With the
        // waiting job dropped, it has nothing new to begin.
        m_idle.wait(hold, [this] { return !m_busy; });
        // Lowered again, or the next job would be cancelled as it starts.
        m_cancel = false;
    }

private:
    void run()
    {
        for (;;) {
            std::unique_lock<std::mutex> hold(m_mutex);
            // At the end, what waits is still written.
            m_wake.wait(hold, [this] { return m_next || m_quit; });
            // Quitting alone does not end the loop; it ends once nothing waits.
            if (!m_next)
                return;
            const Job job = std::move(*m_next);
            m_next.reset();
            m_busy = true;
            // Writing may take long, and post() and busy() must not wait for the disk meanwhile.
            hold.unlock();
            const QString error = perform(job);
            hold.lock();
            m_busy = false;
            // Read under the same hold that clears m_busy, before stop() can wake and lower the
            // flag. An error from a cancelled write is thus kept quiet.
            const bool cancelled = m_cancel;
            hold.unlock();
            m_idle.notify_all();
            if (!error.isEmpty() && !cancelled && m_context) {
                // A copy, since the queued call may run after this writer has been destroyed.
                const std::function<void(const QString &)> failed = m_failed;
                QMetaObject::invokeMethod(
                    m_context, [failed, error] { failed(error); }, Qt::QueuedConnection);
            }
        }
    }

    QString perform(const Job &job)
    {
        const QByteArray bytes = ProjectWriting::serialize(job.snapshot, &m_cancel);
        // Nothing to write, as after a cancel: the files on disk stay as they were, and the empty
        // result reports no error.
        if (bytes.isEmpty())
            return QString();
        QString reason;
        if (!AtomicFile::write(job.fileName, bytes, &reason))
            return tr("cannot write \"%1\": %2").arg(job.fileName, reason);
        if (!AtomicFile::write(job.sourceFile, job.source, &reason))
            return tr("cannot write \"%1\": %2").arg(job.sourceFile, reason);
        return QString();
    }

    QObject *m_context; // outlives the writer
    std::function<void(const QString &)> m_failed;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_next;
    bool m_busy = false;
    bool m_quit = false;
    std::atomic<bool> m_cancel{false};
    // Declared last so that it starts after the members run() uses have been made.
    std::thread m_thread;
};

// Each object gets an id of its own, so editors running side by side do not write to the same
// files. Failures of later writes are reported in the thread of the context.
Recovery::Recovery(QObject *context, std::function<void(const QString &)> failed)
    : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_writer(std::make_unique<Writer>(context, std::move(failed)))
{
}

// The files stay: work not removed on purpose is found by the next editor.
Recovery::~Recovery() = default;

QString Recovery::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
}

QString Recovery::fileName() const
{
    return pathOf(m_id, ".xml");
}

// Taken at the first write and then held for the life of the object. Later calls return at once,
// and a failed one leaves m_lock empty, so the next write tries again.
bool Recovery::takeLock()
{
    if (m_lock)
        return true;
    if (!QDir().mkpath(folder()))
        return false;
    auto lock = std::make_unique<QLockFile>(pathOf(m_id, ".lock"));
    // Only a dead owner makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    return true;
}

bool Recovery::write(const DiagramDocument &document, const Diagram &diagram, const QString &source,
                     QString &error)
{
    if (!takeLock()) {
        error = tr("cannot keep unsaved work in \"%1\"").arg(folder());
        return false;
    }
    // An older snapshot still being written could otherwise land on top of this newer one.
    m_writer->stop();
    if (!document.save(fileName(), diagram, error))
        return false;
    const QString sourceFile = pathOf(m_id, ".source");
    if (QString reason; !AtomicFile::write(sourceFile, source.toUtf8(), &reason)) {
        error = tr("cannot write \"%1\": %2").arg(sourceFile, reason);
        return false;
    }
    return true;
}

bool Recovery::writeLater(ProjectWriting::Snapshot snapshot, const QString &source, QString &error)
{
    if (!takeLock()) {
        error = tr("cannot keep unsaved work in \"%1\"").arg(folder());
        return false;
    }
    // True means only that the job is queued; a failure to write it arrives later through the
    // callback.
    m_writer->post({std::move(snapshot), fileName(), pathOf(m_id, ".source"), source.toUtf8()});
    return true;
}

bool Recovery::isWriting() const
{
    return m_writer->busy();
}

void Recovery::remove()
{
    // Without this, a write under way could put the files back after their removal.
    m_writer->stop();
    QFile::remove(fileName());
    QFile::remove(pathOf(m_id, ".source"));
}

void Recovery::Left::discard()
{
    QFile::remove(fileName);
    // Takes off the four characters of ".xml": "a/b.xml" becomes "a/b.source".
    QFile::remove(fileName.chopped(4) + QStringLiteral(".source"));
    // Released last, so that no other editor can claim the work while only half of it is gone.
    claim.reset();
}

std::vector<Recovery::Left> Recovery::left()
{
    std::vector<Left> found;
    const QFileInfoList files = QDir(folder()).entryInfoList({QStringLiteral("*.xml")},
                                                             QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        const QString base = file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
        auto claim = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
        claim->setStaleLockTime(0);
        // Held: its editor is running.
        if (!claim->tryLock(0))
            continue;
        QFile source(base + QStringLiteral(".source"));
        Left entry;
        entry.fileName = file.absoluteFilePath();
        // A source that cannot be read leaves the text empty; the work is offered all the same.
        entry.source = source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
        entry.modified = file.lastModified();
        // The lock travels with the entry, so while the caller keeps it no second editor offers
        // the same work.
        entry.claim = std::move(claim);
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(), [](const Left &a, const Left &b) { return a.modified > b.modified; });
    return found;
}

bool Recovery::recordLibraryCalls()
{
    // Static, so the process records into one file and holds its lock until it ends; further calls
    // change nothing.
    static std::unique_ptr<QLockFile> held;
    if (held)
        return true;
    if (!QDir().mkpath(folder()))
        return false;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto lock = std::make_unique<QLockFile>(pathOf(id, ".calls.lock"));
    lock->setStaleLockTime(0);
    // The lock comes first, so another editor does not take the new record for one left behind. If
    // recording fails, the lock is released on return.
    if (!lock->tryLock(0) || !LibraryCall::recordInto(pathOf(id, ".calls")))
        return false;
    held = std::move(lock);
    return true;
}

QStringList Recovery::librariesThatEndedEditors()
{
    QStringList libraries;
    const QFileInfoList records = QDir(folder()).entryInfoList({QStringLiteral("*.calls")},
                                                               QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &record : records) {
        QLockFile lock(record.absoluteFilePath() + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue; // its editor is running
        // Reached only for records whose editor has ended. An empty name adds nothing, and a
        // library found in several records is listed once.
        const QString library = LibraryCall::readRecord(record.absoluteFilePath());
        if (!library.isEmpty() && !libraries.contains(library))
            libraries << library;
        // Removed while the lock is held, so each record is reported to one editor and not again
        // at the next start.
        QFile::remove(record.absoluteFilePath());
    }
    return libraries;
}
