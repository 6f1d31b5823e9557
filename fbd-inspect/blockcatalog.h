// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The block types found in a plug-ins directory, loaded as the editor loads
// them: metadata first, then the instance of each block plug-in.
class BlockCatalog
{
public:
    struct Entry {
        QString typeName;
        QString fileName;
        CBlock *instance = nullptr; // owned by its loader
        std::unique_ptr<QPluginLoader> loader;
    };

    // Loads every library in `directory`; what is not a usable block
    // plug-in ends up in skipped() with the reason. Each library that
    // passes the metadata check is first loaded in a child process
    // (LibraryProbe), so one that crashes is skipped, not fatal.
    // Returns false, with `error` set, when the directory cannot be read.
    bool load(const QString &directory, QString &error);

    const std::vector<Entry> &entries() const { return m_entries; }
    const Entry *find(const QString &typeName) const;
    QStringList typeNames() const;
    const QStringList &skipped() const { return m_skipped; }

private:
    void loadFile(const QString &path);
    void skip(const QString &fileName, const QString &reason);

    std::vector<Entry> m_entries;
    QStringList m_skipped;
};
