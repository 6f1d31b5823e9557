// SPDX-License-Identifier: BSD-3-Clause
#include "hosttree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace HostTree {

// A directory of that name beside the program's own directory wins. Failing that, the answer is a
// relative path fixed at build time, which is returned without checking that it exists, so callers
// must cope with a missing folder.
QString dir(const QString &name)
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString sibling = QDir::cleanPath(bin + QStringLiteral("/../") + name);
    if (QFileInfo(sibling).isDir())
        return sibling;
    // A name that is neither "plugins" nor "runtime" ends up at the translations path.
    const QString installed = name == QLatin1String("plugins") ? QStringLiteral(FBD_PLUGINS_FROM_BIN)
        : name == QLatin1String("runtime")                     ? QStringLiteral(FBD_RUNTIME_FROM_BIN)
                                                               : QStringLiteral(FBD_TRANSLATIONS_FROM_BIN);
    return QDir::cleanPath(bin + QLatin1Char('/') + installed);
}

QStringList translationFiles(const QString &folder, const QString &language)
{
    // As QTranslator::load(QLocale, ...) looks: "en_US", then "en", for
    // each library on its own.
    QStringList codes{QString(language).replace(QLatin1Char('-'), QLatin1Char('_'))};
    // Each pass drops the last part, so "zh_Hant_TW" yields zh_Hant_TW, zh_Hant and zh, and the
    // loop ends when no underscore is left.
    while (codes.last().contains(QLatin1Char('_')))
        codes << codes.last().section(QLatin1Char('_'), 0, -2);
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.qm")}, QDir::Files | QDir::Readable, QDir::Name);
    QMap<QString, QString> chosen; // library -> file, in library order
    for (const QString &code : codes) {
        const QString suffix = QLatin1Char('_') + code + QStringLiteral(".qm");
        for (const QString &name : names) {
            // The size test passes over a file called just "_en.qm", which would give an empty
            // library name.
            if (!name.endsWith(suffix) || name.size() == suffix.size())
                continue;
            const QString library = name.chopped(suffix.size());
            // The codes run from the most specific to the most general, so the first file found
            // for a library is its best one and must not be replaced.
            if (!chosen.contains(library))
                chosen.insert(library, dir.filePath(name));
        }
    }
    return chosen.values();
}

} // namespace HostTree
