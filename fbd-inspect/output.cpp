// SPDX-License-Identifier: BSD-3-Clause
#include "output.h"

#include <atomicfile.h>
#include <printable.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Output {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &message)
{
    // Whatever err() holds goes first: each of its lines ends with endl.
    return ProgramStart::fail(message);
}

// Everything for stdout goes through here, so that a full disk or a closed
// pipe is an error, not a silent success.
bool writeOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0) {
        return true;
    }
    const int code = errno;
    std::clearerr(stdout);
    fail(QStringLiteral("cannot write to standard output: %1")
             .arg(code ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("write failed")));
    return false;
}

int print(const QString &text, int status)
{
    return writeOut(text) ? status : Failed;
}

// Opened before anything is printed, so an unwritable target fails the run
// at once; the file replaces an older one only once it is complete.
// `what` is "picture" or "diagram".
std::unique_ptr<QSaveFile> openOutput(const QString &file, const QString &what, const QString &example,
                                      QString &error)
{
    if (file.isEmpty()) {
        error = QStringLiteral("%1 needs a file name, as in %1 %2")
                    .arg(what == QLatin1String("picture") ? QStringLiteral("--render") : QStringLiteral("--save"),
                         example);
        return nullptr;
    }
    const QFileInfo info(file);
    if (info.isDir()) {
        error = QStringLiteral("cannot write the %1 to \"%2\": it is a folder").arg(what, printable(file));
        return nullptr;
    }
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("cannot write the %1 to \"%2\": not a regular file").arg(what, printable(file));
        return nullptr;
    }
    auto output = std::make_unique<QSaveFile>(file);
    if (!output->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot write the %1 to \"%2\": %3")
                    .arg(what, printable(file), printable(output->errorString()));
        return nullptr;
    }
    return output;
}

std::unique_ptr<QSaveFile> openPicture(const QString &file, QString &error)
{
    return openOutput(file, QStringLiteral("picture"), QStringLiteral("divf.png"), error);
}

// Unbuffered, so a short write (a full disk, the file-size limit) shows
// here with its errno, not in a flush commit() overlooks.
int saveOutput(QSaveFile &output, const QByteArray &bytes, const QString &what)
{
    const QString file = output.fileName();
    QString reason = QStringLiteral("encoding failed");
    if (bytes.isEmpty() || !AtomicFile::commit(output, bytes, &reason)) {
        if (bytes.isEmpty())
            output.cancelWriting();
        return fail(
            QStringLiteral("cannot write the %1 to \"%2\": %3").arg(what, printable(file), printable(reason)));
    }
    err() << what << " written to " << printable(QFileInfo(file).absoluteFilePath()) << Qt::endl;
    return Done;
}

int savePicture(QSaveFile &picture, const QByteArray &png)
{
    return saveOutput(picture, png, QStringLiteral("picture"));
}

} // namespace Output
