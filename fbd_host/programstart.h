// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QCommandLineParser;
class QTranslator;

// What fbd-inspect and fbd-editor do alike as they start: the options they
// share (the plug-ins and translations folders, the language, the time a
// block library may take), the language rule, the translations, Qt's
// message filter, the failure line and the exit statuses.
namespace ProgramStart {

// Exit statuses: 1 when a block refused a value or broke a rule of the
// checker (fbd-inspect), 2 for every failure.
enum ExitCode { Done = 0, Refused = 1, Failed = 2 };

// What a block library may take in its isolated probe.
constexpr double DefaultTimeoutSeconds = 10;

// Prints "PROGRAM: message" on standard error; returns Failed.
int fail(const QString &message);

// Drops the lines Qt prints on every start in ordinary settings (no
// private runtime folder, the offscreen platform), which say nothing to a
// user; every other message passes.
void installMessageFilter();

// A language code, never a pattern or a path: it becomes part of file names.
bool isLanguageCode(const QString &text);

// The options both programs take, declared once.
struct CommonOptions {
    QCommandLineOption plugins;
    QCommandLineOption translations;
    QCommandLineOption lang;
    QCommandLineOption timeout;

    CommonOptions(const QString &defaultPlugins, const QString &defaultTranslations);
    void addTo(QCommandLineParser &parser) const;
};

// What they say, checked.
struct CommonValues {
    QString pluginsDir;
    QString translationsDir;
    // The language asked for with --lang, else the system's; empty for the
    // source texts ("C" and the like).
    QString language;
    bool languageGiven = false;
    double timeoutSeconds = DefaultTimeoutSeconds;

    bool read(const QCommandLineParser &parser, const CommonOptions &options, const QString &defaultTranslations,
              QString &error);
};

// The host's catalogues for the language, each read once so that a damaged
// one is named before any library runs. Only a language asked for by name
// must be there; the system's is a wish.
bool findTranslations(const CommonValues &values, QStringList &files, QString &error);

// Installs the catalogues, and Qt's own (the standard buttons) when
// `withQt`, for as long as the translators live.
std::vector<std::unique_ptr<QTranslator>> installTranslations(const QStringList &files, const QString &language,
                                                              bool withQt);

} // namespace ProgramStart
