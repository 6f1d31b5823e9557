// SPDX-License-Identifier: BSD-3-Clause
#include "atomicfile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace AtomicFile {

// Replaces a file whole or leaves it alone; write() opens the file and hands it to commit().
bool commit(QSaveFile &file, const QByteArray &bytes, QString *reason)
{
    // Cleared so that a stale errno is not reported; if it is still zero after a failure,
    // errorString() gives the reason.
    errno = 0;
    if (file.write(bytes) == bytes.size() && file.commit())
        return true;
    *reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
    file.cancelWriting();
    return false;
}

bool write(const QString &fileName, const QByteArray &bytes, QString *reason)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return false;
    }
    return commit(file, bytes, reason);
}

} // namespace AtomicFile
