// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <programstart.h>

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QTextStream>

#include <memory>

// What fbd-inspect prints and writes: every failure one line on stderr,
// every byte for stdout checked, every file replaced only when complete.
namespace Output {

// Exit statuses: 1 when the block refused a --set value, or when a block
// breaks a rule of the checker.
enum ExitCode {
    Done = ProgramStart::Done,
    WriteRefused = ProgramStart::Refused,
    RuleBroken = ProgramStart::Refused,
    Failed = ProgramStart::Failed
};

QTextStream &err();
// Prints "fbd-inspect: message" on stderr; returns Failed.
int fail(const QString &message);
// Everything for stdout goes through here, so that a full disk or a
// closed pipe is an error, not a silent success.
bool writeOut(const QString &text);
int print(const QString &text, int status);

// Opened before anything is printed, so an unwritable target fails the run
// at once; `what` is "picture" or "diagram", `example` a file name for the
// message when none was given.
std::unique_ptr<QSaveFile> openOutput(const QString &file, const QString &what, const QString &example,
                                      QString &error);
std::unique_ptr<QSaveFile> openPicture(const QString &file, QString &error);
int saveOutput(QSaveFile &output, const QByteArray &bytes, const QString &what);
int savePicture(QSaveFile &picture, const QByteArray &png);

} // namespace Output
