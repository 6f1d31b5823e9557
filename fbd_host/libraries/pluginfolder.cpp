// SPDX-License-Identifier: BSD-3-Clause
#include "pluginfolder.h"

#include <printable.h>

#include <cblock.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PluginFolder {

namespace {

// The texts of this file, in the host's catalogue.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(PluginFolder)
};

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code)).toLower();
}

QString fileKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return Text::tr("a FIFO");
    if (S_ISCHR(mode))
        return Text::tr("a character device");
    if (S_ISBLK(mode))
        return Text::tr("a block device");
    if (S_ISSOCK(mode))
        return Text::tr("a socket");
    return Text::tr("not a regular file");
}

bool isElf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(4)
        == QByteArray("\x7f"
                      "ELF",
                      4);
}

Skip skip(Skip::Kind kind, const QString &reason)
{
    return {kind, reason};
}

// Everything but running the library's code: what is left for the child.
Skip checkFile(const QString &path, const QString &fileName)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat link = {};
    struct stat target = {};
    if (::lstat(encoded.constData(), &link) != 0)
        return skip(Skip::Unreadable, Text::tr("cannot be read (%1)").arg(systemError(errno)));
    if (::stat(encoded.constData(), &target) != 0) {
        if (S_ISLNK(link.st_mode) && errno == ENOENT)
            return skip(Skip::Unreadable, Text::tr("a symbolic link to nothing"));
        if (S_ISLNK(link.st_mode) && errno == ELOOP)
            return skip(Skip::Unreadable, Text::tr("a symbolic link loop"));
        return skip(Skip::Unreadable, Text::tr("cannot be read (%1)").arg(systemError(errno)));
    }
    if (S_ISDIR(target.st_mode))
        return skip(Skip::Folder, Text::tr("is a folder, not a library file"));
    if (!S_ISREG(target.st_mode))
        return skip(Skip::NotAFile, Text::tr("is not a library file (%1)").arg(fileKind(target.st_mode)));
    if (!QLibrary::isLibrary(fileName))
        return skip(Skip::NotALibrary, Text::tr("not a shared library"));
    // Qt would call an unreadable file "not found".
    if (::access(encoded.constData(), R_OK) != 0)
        return skip(Skip::Unreadable, Text::tr("cannot be read (%1)").arg(systemError(errno)));
    // Before Qt reads the whole file looking for metadata.
    if (!isElf(path))
        return skip(Skip::NotAPlugin, Text::tr("not a Qt plug-in (not an ELF file)"));

    const QString builtFor = qtVersionBuiltFor(path);
    if (!builtFor.isEmpty() && builtFor.section(QLatin1Char('.'), 0, 0) != QString::number(QT_VERSION_MAJOR)) {
        return skip(Skip::OtherQt,
                    Text::tr("built for Qt %1; this tool runs on Qt %2")
                        .arg(builtFor, QString::fromLatin1(qVersion()).section(QLatin1Char('.'), 0, 1)));
    }

    // Qt reads the metadata from the file without loading it.
    QPluginLoader loader(path);
    const QJsonObject meta = loader.metaData();
    if (meta.isEmpty())
        return skip(Skip::NotAPlugin, Text::tr("not a Qt plug-in (%1)").arg(printable(loader.errorString())));
    const QString iid = meta.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(CBlock_iid))
        return skip(Skip::OtherInterface,
                    Text::tr("interface \"%1\", not \"%2\"").arg(printable(iid), QLatin1String(CBlock_iid)));
    return Skip();
}

} // namespace

Skip childSkip(Skip::Kind kind, const QString &detail)
{
    switch (kind) {
    case Skip::MissingDependency:
        return {kind, Text::tr("needs %1, which was not found").arg(printable(detail))};
    case Skip::NotABlock:
        return {kind, Text::tr("its instance is not a block")};
    case Skip::NoBlockMade:
        return {kind, Text::tr("newInstance() made no block")};
    default:
        return {Skip::LoadFailed, Text::tr("failed to load (%1)").arg(printable(detail))};
    }
}

bool scan(const QString &directory, std::vector<Entry> &entries, QString &error)
{
    const QByteArray encoded = QFile::encodeName(directory);
    DIR *dir = ::access(encoded.constData(), R_OK | X_OK) == 0 ? ::opendir(encoded.constData()) : nullptr;
    if (!dir) {
        error =
            Text::tr("plug-ins directory \"%1\" cannot be read: %2").arg(printable(directory), systemError(errno));
        return false;
    }
    // Qt's loader looks for a relative name in its library paths.
    const QString absolute = QFileInfo(directory).absoluteFilePath();
    std::vector<Entry> found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        Entry item;
        const QString name = QFile::decodeName(raw);
        item.fileName = printable(name);
        item.path = absolute + QLatin1Char('/') + name;
        if (QFile::encodeName(name) != raw) {
            item.fileName = printableBytes(raw);
            item.skip = skip(Skip::Unreadable, Text::tr("its name is not valid in the file-name encoding"));
        } else {
            item.skip = checkFile(item.path, name);
            // Sub-folders of a plug-ins folder are a host's own business.
            if (item.skip.kind == Skip::Folder && !QLibrary::isLibrary(name))
                continue;
        }
        found.push_back(std::move(item));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) { return a.fileName < b.fileName; });
    entries = std::move(found);
    return true;
}

// A Qt 5 loader cannot read a Qt 6 plug-in's metadata, nor the other way
// round, and each says so in words of its own. Both majors put the same
// header in front of the metadata, behind a marker of their own: "QTMETADATA !"
// (Qt 5) or the ELF note name "qt-project!" (Qt 6), then a format version,
// the Qt major and minor.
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

} // namespace PluginFolder
