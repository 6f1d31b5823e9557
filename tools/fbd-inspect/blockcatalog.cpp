/*
 * Builds a catalog of block types from the plug-in libraries in a directory. Files are taken in
 * name order, and each must pass a chain of tests, cheapest first: library file name, plug-in
 * metadata, interface identifier, loading, cast to a block, and an unused type name. A file that
 * passes becomes an entry; one that fails leaves a line with its reason in the skipped list.
 * Lookups then search the entries in the order they were added.
 */
#include "blockcatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>

const char *BlockCatalog::interfaceId()
{
    return qobject_interface_iid<CBlock *>();
}

void BlockCatalog::load(const QString &directory)
{
    const QFileInfoList files = QDir(directory).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        if (!QLibrary::isLibrary(file.fileName())) {
            skip(file.fileName(), QStringLiteral("not a shared library"));
            continue;
        }
        loadFile(file.absoluteFilePath());
    }
}

void BlockCatalog::loadFile(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    // An early return destroys the loader, but that does not unload a library whose instance was
    // already created.
    auto loader = std::make_unique<QPluginLoader>(path);

    // The metadata tells block plug-ins apart before anything is loaded.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty()) {
        skip(fileName, QStringLiteral("not a Qt plug-in (%1)").arg(loader->errorString()));
        return;
    }
    const QString iid = meta.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(interfaceId())) {
        skip(fileName, QStringLiteral("interface \"%1\", not \"%2\"").arg(iid, QLatin1String(interfaceId())));
        return;
    }

    // This call loads the library and creates its root object. Qt owns that object, so the entry
    // keeps a plain pointer and must not delete it.
    QObject *object = loader->instance();
    if (!object) {
        skip(fileName, QStringLiteral("failed to load (%1)").arg(loader->errorString()));
        return;
    }
    CBlock *block = qobject_cast<CBlock *>(object);
    if (!block) {
        skip(fileName, QStringLiteral("its instance is not a block"));
        return;
    }
    const QString typeName = block->blockName();
    // The first file in name order keeps a type name, and later ones are skipped, so find() has
    // one match at most.
    if (find(typeName)) {
        skip(fileName, QStringLiteral("block type \"%1\" is already provided by %2")
                           .arg(typeName, find(typeName)->fileName));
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
    m_skipped << fileName + QStringLiteral(": ") + reason;
}

// The match is case-sensitive. The result points into the catalog's own storage, so it must not
// outlive the catalog, and it is null for an unknown type.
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
        names << entry.typeName;
    return names;
}
