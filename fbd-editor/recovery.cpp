// SPDX-License-Identifier: BSD-3-Clause
#include "recovery.h"

#include <atomicfile.h>
#include <librarycall.h>
#include <plcopen/diagramdocument.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace {

QString pathOf(const QString &id, const char *suffix)
{
    return Recovery::folder() + QLatin1Char('/') + id + QLatin1String(suffix);
}

} // namespace

Recovery::Recovery()
    : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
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
    if (!document.save(fileName(), diagram, error))
        return false;
    const QString sourceFile = pathOf(m_id, ".source");
    if (QString reason; !AtomicFile::write(sourceFile, source.toUtf8(), &reason)) {
        error = tr("cannot write \"%1\": %2").arg(sourceFile, reason);
        return false;
    }
    return true;
}

void Recovery::remove()
{
    QFile::remove(fileName());
    QFile::remove(pathOf(m_id, ".source"));
}

void Recovery::Left::discard()
{
    QFile::remove(fileName);
    QFile::remove(fileName.chopped(4) + QStringLiteral(".source"));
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
        entry.source = source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
        entry.modified = file.lastModified();
        entry.claim = std::move(claim);
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(), [](const Left &a, const Left &b) { return a.modified > b.modified; });
    return found;
}

bool Recovery::recordLibraryCalls()
{
    static std::unique_ptr<QLockFile> held;
    if (held)
        return true;
    if (!QDir().mkpath(folder()))
        return false;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto lock = std::make_unique<QLockFile>(pathOf(id, ".calls.lock"));
    lock->setStaleLockTime(0);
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
        const QString library = LibraryCall::readRecord(record.absoluteFilePath());
        if (!library.isEmpty() && !libraries.contains(library))
            libraries << library;
        QFile::remove(record.absoluteFilePath());
    }
    return libraries;
}
