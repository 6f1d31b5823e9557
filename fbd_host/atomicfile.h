// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Files replaced only by a complete new one, with the reason a write
// failed in the system's words: a full disk, the file-size limit.
namespace AtomicFile {

// Writes `bytes` into `file`, opened unbuffered so that a short write shows
// with its errno, then commits; on failure the old file stays, the new one
// is dropped and `reason` says why.
bool commit(QSaveFile &file, const QByteArray &bytes, QString *reason);

// Opens `fileName` unbuffered through QSaveFile, writes and commits.
bool write(const QString &fileName, const QByteArray &bytes, QString *reason);

} // namespace AtomicFile
