// SPDX-License-Identifier: BSD-3-Clause
#include "blockcatalog.h"

#include "libraryprobe.h"
#include "printable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QRegularExpression>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code)).toLower();
}

// dlopen's "libx.so.1: cannot open shared object file: ..." inside Qt's
// "Cannot load library ...: (...)" says which dependency is missing.
QString loadError(const QString &qtError)
{
    static const QRegularExpression missing(QStringLiteral("\\(([^():]+): cannot open shared object file"));
    const QRegularExpressionMatch match = missing.match(qtError);
    if (match.hasMatch())
        return QStringLiteral("needs %1, which was not found").arg(printable(match.captured(1)));
    return QStringLiteral("failed to load (%1)").arg(printable(qtError));
}

// A Qt 5 loader cannot read a Qt 6 plug-in's metadata, nor the other way
// round, and each says so in words of its own. Both majors put the same
// header in front of the metadata, behind a marker of their own: "QTMETADATA !"
// (Qt 5) or the ELF note name "qt-project!" (Qt 6), then a format version,
// the Qt major and minor. Returns "6.4", say, or an empty string.
QString qtVersionBuiltFor(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return QString();
    const uchar *data = file.map(0, file.size());
    if (!data)
        return QString();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     int(qMin<qint64>(file.size(), INT_MAX)));
    // The marker alone may also stand in a string table; the real one is
    // followed by the header and the CBOR map that opens the metadata, and
    // Qt 6's note sits behind its ELF note header (name size 12, type "Qt").
    const auto header = [&bytes](int at) { return at + 17 <= bytes.size() && uchar(bytes.at(at + 16)) == 0xbf; };
    const QByteArray qt5 = QByteArrayLiteral("QTMETADATA !");
    const QByteArray qt6 = QByteArrayLiteral("qt-project!\0");
    for (int at = bytes.indexOf(qt5); at >= 0; at = bytes.indexOf(qt5, at + 1)) {
        if (header(at + qt5.size() - 12) && bytes.at(at + 12) == 0)
            return QStringLiteral("%1.%2").arg(uchar(bytes.at(at + 13))).arg(uchar(bytes.at(at + 14)));
    }
    for (int at = bytes.indexOf(qt6); at >= 12; at = bytes.indexOf(qt6, at + 1)) {
        const bool note = qFromLittleEndian<quint32>(bytes.constData() + at - 12) == 12
            && qFromLittleEndian<quint32>(bytes.constData() + at - 4) == 0x74510001u;
        if (note && header(at))
            return QStringLiteral("%1.%2").arg(uchar(bytes.at(at + 13))).arg(uchar(bytes.at(at + 14)));
    }
    return QString();
}

} // namespace

bool BlockCatalog::load(const QString &directory, QString &error)
{
    const QByteArray encoded = QFile::encodeName(directory);
    if (::access(encoded.constData(), R_OK | X_OK) != 0) {
        error = QStringLiteral("plug-ins directory \"%1\" cannot be read: %2")
                    .arg(printable(directory), systemError(errno));
        return false;
    }
    const QFileInfoList files = QDir(directory).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        if (!QLibrary::isLibrary(file.fileName())) {
            skip(file.fileName(), QStringLiteral("not a shared library"));
            continue;
        }
        loadFile(file.absoluteFilePath());
    }
    return true;
}

void BlockCatalog::loadFile(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    // Qt would call an unreadable file "not found".
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0) {
        skip(fileName, QStringLiteral("cannot be read (%1)").arg(systemError(errno)));
        return;
    }

    const QString builtFor = qtVersionBuiltFor(path);
    if (!builtFor.isEmpty() && builtFor.section(QLatin1Char('.'), 0, 0) != QString::number(QT_VERSION_MAJOR)) {
        skip(fileName,
             QStringLiteral("built for Qt %1; this tool runs on Qt %2")
                 .arg(builtFor, QString::fromLatin1(qVersion()).section(QLatin1Char('.'), 0, 1)));
        return;
    }

    auto loader = std::make_unique<QPluginLoader>(path);

    // The metadata tells block plug-ins apart before anything is loaded.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty()) {
        skip(fileName, QStringLiteral("not a Qt plug-in (%1)").arg(printable(loader->errorString())));
        return;
    }
    const QString iid = meta.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(CBlock_iid)) {
        skip(fileName,
             QStringLiteral("interface \"%1\", not \"%2\"").arg(printable(iid), QLatin1String(CBlock_iid)));
        return;
    }

    const QString probed = LibraryProbe::check(path);
    if (!probed.isEmpty()) {
        skip(fileName, probed);
        return;
    }

    QObject *object = loader->instance();
    if (!object) {
        skip(fileName, loadError(loader->errorString()));
        return;
    }
    CBlock *block = qobject_cast<CBlock *>(object);
    if (!block) {
        skip(fileName, QStringLiteral("its instance is not a block"));
        return;
    }
    const QString typeName = block->blockName();
    if (find(typeName)) {
        skip(fileName,
             QStringLiteral("block type \"%1\" is already provided by %2")
                 .arg(printable(typeName), printable(find(typeName)->fileName)));
        return;
    }

    Entry entry;
    entry.typeName = typeName;
    entry.fileName = fileName;
    entry.instance = block;
    entry.loader = std::move(loader);
    m_entries.push_back(std::move(entry));
}

void BlockCatalog::skip(const QString &fileName, const QString &reason)
{
    m_skipped << printable(fileName) + QStringLiteral(": ") + reason;
}

const BlockCatalog::Entry *BlockCatalog::find(const QString &typeName) const
{
    for (const Entry &entry : m_entries) {
        if (entry.typeName == typeName)
            return &entry;
    }
    return nullptr;
}

QStringList BlockCatalog::typeNames() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names << printable(entry.typeName);
    return names;
}
