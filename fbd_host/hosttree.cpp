// SPDX-License-Identifier: BSD-3-Clause
#include "hosttree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace HostTree {

QString dir(const QString &name)
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString sibling = QDir::cleanPath(bin + QStringLiteral("/../") + name);
    if (QFileInfo(sibling).isDir())
        return sibling;
    const QString installed = name == QLatin1String("plugins") ? QStringLiteral(FBD_PLUGINS_FROM_BIN)
                                                               : QStringLiteral(FBD_TRANSLATIONS_FROM_BIN);
    return QDir::cleanPath(bin + QLatin1Char('/') + installed);
}

QStringList translationFiles(const QString &folder, const QString &language)
{
    const QDir dir(folder);
    QStringList files;
    for (const QString &name : dir.entryList({QStringLiteral("*_") + language + QStringLiteral(".qm")},
                                             QDir::Files | QDir::Readable, QDir::Name))
        files << dir.filePath(name);
    return files;
}

} // namespace HostTree
