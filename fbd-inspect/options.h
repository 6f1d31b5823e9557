// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

#include <utility>
#include <vector>

// The command line of fbd-inspect, parsed and checked before any library
// is looked at.
struct Options {
    enum class Command { List, Show, Diagram, Check, Help, Version };

    Command command = Command::List;
    QString type;    // show TYPE, check [TYPE]
    QString diagram; // diagram FILE
    QString pou;     // --pou NAME
    bool save = false;
    QString saveFile;
    QString helpText;
    QString version;
    QString pluginsDir;
    // Given with --translations, or the default beside the plug-ins.
    QString translationsDir;
    QString language;                                // empty: the source texts
    bool languageGiven = false;                      // by --lang, not the system's
    std::vector<std::pair<QString, QString>> writes; // --set NAME=VALUE, in order
    bool json = false;
    bool render = false;
    QString renderFile;
    double timeoutSeconds = 10;
    qint64 memoryLimitMiB = 4096; // for each child; 0: none

    // Returns false with `error` set on a usage error. `defaultPlugins` and
    // `defaultTranslations` are the host tree's folders beside the program.
    bool parse(const QStringList &arguments, const QString &defaultPlugins, const QString &defaultTranslations,
               QString &error);

private:
    struct Declared;
    bool readCommand(const QStringList &positional, QString &error);
    bool readFlags(const QCommandLineParser &parser, const Declared &declared, QString &error);
    bool readValues(const QCommandLineParser &parser, const Declared &declared, const QString &defaultTranslations,
                    QString &error);
};
