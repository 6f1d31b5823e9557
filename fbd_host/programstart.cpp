// SPDX-License-Identifier: BSD-3-Clause
#include "programstart.h"

#include <hosttree.h>
#include <printable.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>
#include <QTranslator>

#include <cmath>

namespace ProgramStart {

// Carries start-up from the command line to installed translators in steps that feed each other.
// CommonOptions goes into the parser, CommonValues::read() checks what was parsed,
// findTranslations() turns the resulting language and folder into a file list, and
// installTranslations() loads that list into the application. Checks that fail return false with a
// text in `error` and print nothing, so the caller chooses when to hand it to fail(). The message
// filter stands apart and keeps the one mutable global, the handler it replaced.
int fail(const QString &message)
{
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << message << Qt::endl;
    return Failed;
}

namespace {

// Non-null also marks the filter as installed; see installMessageFilter().
QtMessageHandler previousHandler = nullptr;

void messageFilter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The prefix and one of the two phrases must both be there, so other QStandardPaths warnings
    // still get through.
    const bool runtimeFolder = message.startsWith(QLatin1String("QStandardPaths: "))
        && (message.contains(QLatin1String("XDG_RUNTIME_DIR"))
            || message.contains(QLatin1String("runtime directory")));
    if (runtimeFolder || message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void installMessageFilter()
{
    // A second installation would get messageFilter back as the previous handler, and the first
    // message it passed on would then call itself without end.
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(messageFilter);
}

bool isLanguageCode(const QString &text)
{
    // Two or three letters, then groups of a separator and one to eight letters or digits: "zh_CN"
    // and "zh-Hans-CN" match, while "C", "en_" and "../en" do not.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{1,8})*$"));
    return code.match(text).hasMatch();
}

// --translations and --lang carry no default value, because read() picks their fallbacks itself.
CommonOptions::CommonOptions(const QString &defaultPlugins, const QString &defaultTranslations)
    : plugins(QStringLiteral("plugins"),
              QStringLiteral("Plug-ins directory (default: %1).").arg(QDir::toNativeSeparators(defaultPlugins)),
              QStringLiteral("DIR"), defaultPlugins)
    , translations(QStringLiteral("translations"),
                   QStringLiteral("Translations directory (default: the translations folder beside the plug-ins "
                                  "directory, else %1).")
                       .arg(QDir::toNativeSeparators(defaultTranslations)),
                   QStringLiteral("DIR"))
    , lang(QStringLiteral("lang"),
           QStringLiteral("Language of the texts, as in fbd/translations/*_LANG.qm (default: the system's "
                          "language, where there are any)."),
           QStringLiteral("LANG"))
    , timeout(QStringLiteral("timeout"),
              QStringLiteral("Time each block library may take in its child process (default: %1).")
                  .arg(DefaultTimeoutSeconds),
              QStringLiteral("SECONDS"), QString::number(DefaultTimeoutSeconds))
{
}

void CommonOptions::addTo(QCommandLineParser &parser) const
{
    parser.addOptions({plugins, translations, lang, timeout});
}

// Checks run in order and stop at the first failure. Members are assigned before they are checked,
// so after false they may hold refused values and must not be used.
bool CommonValues::read(const QCommandLineParser &parser, const CommonOptions &options,
                        const QString &defaultTranslations, QString &error)
{
    bool isNumber = false;
    timeoutSeconds = parser.value(options.timeout).toDouble(&isNumber);
    if (!isNumber || !std::isfinite(timeoutSeconds) || timeoutSeconds <= 0 || timeoutSeconds > 86400) {
        error = QStringLiteral("--timeout takes a number of seconds above 0 and up to 86400, not \"%1\"")
                    .arg(printable(parser.value(options.timeout)));
        return false;
    }
    languageGiven = parser.isSet(options.lang);
    language = languageGiven ? parser.value(options.lang) : QLocale::system().name();
    if (!isLanguageCode(language)) {
        if (languageGiven) {
            error = QStringLiteral("--lang takes a language code such as en or zh_CN, not \"%1\"")
                        .arg(printable(language));
            return false;
        }
        // A system locale such as "C" is no error: the empty language makes findTranslations()
        // succeed with no files.
        language.clear();
    }
    pluginsDir = parser.value(options.plugins);
    const QFileInfo pluginsInfo(pluginsDir);
    if (!pluginsInfo.isDir()) {
        error = QStringLiteral("plug-ins directory \"%1\" %2; pass one with --plugins DIR")
                    .arg(printable(pluginsDir),
                         QLatin1String(pluginsInfo.exists() ? "is not a folder" : "does not exist"));
        return false;
    }
    // Beside the plug-ins first, as a host tree has them, then beside the
    // program.
    const QString beside = QDir::cleanPath(pluginsDir + QStringLiteral("/../translations"));
    // With plug-ins in /opt/host/plugins the folder tried is /opt/host/translations. cleanPath()
    // removes the ".." as text, without following symbolic links.
    translationsDir = parser.isSet(options.translations) ? parser.value(options.translations)
        : QFileInfo(beside).isDir()                      ? beside
                                                         : defaultTranslations;
    // Only a folder named by the user has to exist; the default may be missing, and then simply
    // yields no files.
    if (parser.isSet(options.translations) && !QFileInfo(translationsDir).isDir()) {
        error = QStringLiteral("translations directory \"%1\" is not a folder; pass one with --translations DIR")
                    .arg(printable(translationsDir));
        return false;
    }
    return true;
}

// Appends to `files` without clearing it, and on failure leaves the entries added so far.
bool findTranslations(const CommonValues &values, QStringList &files, QString &error)
{
    if (values.language.isEmpty())
        return true;
    for (const QString &file : HostTree::translationFiles(values.translationsDir, values.language)) {
        // Loaded only as a test and dropped at the end of the round; installTranslations() loads
        // the file again.
        QTranslator translator;
        if (!translator.load(file)) {
            error = QStringLiteral("cannot read the translation \"%1\"; it is damaged or not a .qm file")
                        .arg(printable(file));
            return false;
        }
        files << file;
    }
    if (files.isEmpty() && values.languageGiven) {
        error = QStringLiteral("no translations for \"%1\" in %2; leave out --lang for the source texts")
                    .arg(values.language, printable(values.translationsDir));
        return false;
    }
    return true;
}

// The caller must keep the returned vector: a QTranslator takes itself out of the application when
// destroyed.
std::vector<std::unique_ptr<QTranslator>> installTranslations(const QStringList &files, const QString &language,
                                                              bool withQt)
{
    std::vector<std::unique_ptr<QTranslator>> translators;
    for (const QString &file : files) {
        auto translator = std::make_unique<QTranslator>();
        // A file that no longer loads is skipped without a word; findTranslations() is where a bad
        // one gets reported.
        if (translator->load(file) && QCoreApplication::installTranslator(translator.get()))
            translators.push_back(std::move(translator));
    }
    if (!withQt || language.isEmpty())
        return translators;
    auto qt = std::make_unique<QTranslator>();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString qtTranslations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    // QTranslator::load() shortens the name when there is no exact match, so "qtbase_de_DE" can
    // end up loading qtbase_de.qm. Finding nothing is no failure; the texts of Qt stay
    // untranslated.
    if (qt->load(QStringLiteral("qtbase_") + language, qtTranslations)
        && QCoreApplication::installTranslator(qt.get()))
        translators.push_back(std::move(qt));
    return translators;
}

} // namespace ProgramStart
