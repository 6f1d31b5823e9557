// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <libraries/isolation.h>
#include <libraries/pluginfolder.h>
#include <model/blockfactory.h>

#include <cblock.h>

#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The block libraries of a plug-ins folder, loaded into this process as an
// editor loads them, but only those that first passed an isolated probe
// (Isolation): one that crashes, exits or hangs in its first calls is
// skipped with its reason instead of taking the editor down.
class BlockLibraries : public BlockFactory
{
public:
    // A block library of the folder as its isolated child described it.
    struct Probed {
        QString typeName;
        QString title;
        bool iconResolves = false;
        const PluginFolder::Entry *library = nullptr;
        QString iconKey; // iconKey() of the icon in the library's own child
    };

    // What the icon's picture is, to tell two pictures apart: a hash of it
    // drawn at the palette's size; empty when it resolves to none.
    static QString iconKey(const QIcon &icon);
    // Icons that show another library's picture when every usable library
    // is loaded in one process (a child, as the editor loads them), one
    // line each naming both libraries.
    static QStringList iconClashes(const QString &program, const std::vector<Probed> &usable,
                                   double timeoutSeconds,
                                   qint64 memoryLimitMiB = Isolation::DefaultMemoryLimitMiB);

    // Scans the folder and asks every candidate in a child of its own, in
    // parallel; sets the reason on each entry that is no usable block
    // library (a failure, or a type another library gives too). Returns
    // the usable ones in the folder's order, or false with `error` when the
    // folder cannot be read. `asPlaced`: each child also places a block,
    // writes each of its properties' current value back and deletes it, as
    // an editor does with every library it loads.
    static bool probe(const QString &program, const QString &pluginsDir, const QStringList &translations,
                      double timeoutSeconds, std::vector<PluginFolder::Entry> &files, std::vector<Probed> &usable,
                      QString &error, bool asPlaced = false,
                      qint64 memoryLimitMiB = Isolation::DefaultMemoryLimitMiB,
                      const Isolation::Progress &progress = {});

    struct Type {
        QString typeName;
        QString fileName;
        QByteArray record;          // the file name, as LibraryCall keeps it
        CBlock *instance = nullptr; // owned by its loader
        std::unique_ptr<QPluginLoader> loader;
    };

    BlockLibraries() = default;
    BlockLibraries(const BlockLibraries &) = delete;
    BlockLibraries &operator=(const BlockLibraries &) = delete;

    // `program` is this program's file, which runs the probes as its own
    // children. Returns false, with `error` set, when the folder cannot be
    // read; libraries that cannot be used end up in skipped().
    // Libraries whose file name is in `without` are skipped unasked, as
    // "left out on request".
    // `progress` hears how many probes have ended.
    bool load(const QString &program, const QString &pluginsDir, double timeoutSeconds, QString &error,
              const QStringList &without = QStringList(), const Isolation::Progress &progress = {});

    // Loads one library into this process without a probe, for a process
    // that is itself the isolated child. Returns why it cannot be used, of
    // kind None when it can.
    PluginFolder::Skip loadUnprobed(const QString &path, const QString &fileName);

    const std::vector<Type> &types() const { return m_types; }
    const Type *find(const QString &typeName) const;
    // "libx.so: crashed (signal 11) in blockName", one line each.
    const QStringList &skipped() const { return m_skipped; }
    // What holds for libraries that are loaded, one line each: an icon that
    // shows another library's picture here (a resource path both use).
    const QStringList &notes() const { return m_notes; }

    // A new block of the type, made as an editor places one: from the
    // instance's meta-object. Null for an unknown type or one without an
    // invokable constructor.
    std::unique_ptr<CBlock> create(const QString &typeName) const override;
    // The file name of the library giving the type, as LibraryCall keeps
    // it; empty for an unknown type.
    QByteArray libraryOf(const QString &typeName) const override;

private:
    // `keyTogether`: the icon's key with every library loaded.
    static QStringList iconClashes(const std::vector<Probed> &usable,
                                   const std::function<QString(const Probed &)> &keyTogether);

    std::vector<Type> m_types;
    QStringList m_skipped;
    QStringList m_notes;
};
