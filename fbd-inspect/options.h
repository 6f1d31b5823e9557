// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <programstart.h>

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QCommandLineParser;

// The command line of fbd-inspect, parsed and checked before any library
// is looked at.
// The folders, the language and the time limit are ProgramStart's, as the
// editor has them.
struct Options : ProgramStart::CommonValues {
    enum class Command { List, Show, Diagram, Check, Help, Version };

    Command command = Command::List;
    QString type;    // show TYPE, check [TYPE]
    QString diagram; // diagram FILE
    QString pou;     // --pou NAME
    bool save = false;
    QString saveFile;
    QString helpText;
    QString version;
    std::vector<std::pair<QString, QString>> writes; // --set NAME=VALUE, in order
    bool json = false;
    bool render = false;
    QString renderFile;
    qint64 memoryLimitMiB = 4096;                    // for each child; 0: none
    qint64 runCycles = 0;                            // --run N
    std::vector<std::pair<QString, QString>> forces; // --force NAME=VALUE, in order
    QString runtimeDir;                              // --runtime DIR

    // Returns false with `error` set on a usage error. `defaultPlugins` and
    // `defaultTranslations` are the host tree's folders beside the program.
    bool parse(const QStringList &arguments, const QString &defaultPlugins, const QString &defaultTranslations,
               QString &error, const QString &defaultRuntime = QString());

private:
    struct Declared;
    bool readCommand(const QStringList &positional, QString &error);
    bool readFlags(const QCommandLineParser &parser, const Declared &declared, QString &error);
    bool readValues(const QCommandLineParser &parser, const Declared &declared, const QString &defaultTranslations,
                    QString &error);
    bool readRun(const QCommandLineParser &parser, const Declared &declared, const QString &defaultRuntime,
                 QString &error);
};
