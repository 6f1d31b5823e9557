// SPDX-License-Identifier: BSD-3-Clause
#include "runtimelibraries.h"

#include <printable.h>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

// Finds the shared libraries in a folder, asks each for its list of block types through one
// exported function, and keeps a copy of every usable entry in a map keyed by type name. Loading
// runs from load() through files() and loadFile() to add(); the lookups then read that map. A
// refused file or entry does not stop the rest, it leaves a line in m_messages. The copied entries
// still point to functions inside the libraries.
RuntimeLibraries::RuntimeLibraries() = default;
// The libraries stay mapped (as QPluginLoader leaves plug-ins): a type's
// functions may still be referred to by a program being torn down.
RuntimeLibraries::~RuntimeLibraries() = default;

QStringList RuntimeLibraries::files(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    if (!dir.exists())
        return paths;
    // The name order also settles duplicates: if a.so and b.so both give ADD, a.so is loaded first
    // and its ADD is kept.
    const QFileInfoList found = dir.entryInfoList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &file : found) {
        if (QLibrary::isLibrary(file.fileName()))
            paths << file.absoluteFilePath();
    }
    return paths;
}

void RuntimeLibraries::load(const QString &folder)
{
    for (const QString &path : files(folder))
        loadFile(path);
}

bool RuntimeLibraries::loadFile(const QString &path)
{
    auto library = std::make_unique<QLibrary>(path);
    const QString name = printable(QFileInfo(path).fileName());
    if (!library->load()) {
        m_messages << QStringLiteral("%1: not loaded: %2").arg(name, printable(library->errorString()));
        return false;
    }
    const auto types = reinterpret_cast<fbd_runtime_types_fn>(library->resolve("fbd_runtime_types"));
    if (!types) {
        m_messages << QStringLiteral("%1: no runtime library (it has no fbd_runtime_types)").arg(name);
        return false;
    }
    size_t count = 0;
    // The interface number goes in with the call, and a null list is taken as the library's
    // refusal of it, so count is looked at only after that check.
    const fbd_runtime_type *list = types(FBD_RUNTIME_ABI, &count);
    if (!list) {
        m_messages
            << QStringLiteral("%1: built for another runtime interface than %2").arg(name).arg(FBD_RUNTIME_ABI);
        return false;
    }
    // The count comes from the library and bounds the loop below, so it is checked before list is
    // indexed; 4096 itself still passes.
    if (count > 4096) {
        m_messages << QStringLiteral("%1: names %2 types; a library has at most 4096").arg(name).arg(count);
        return false;
    }
    // An unusable entry is skipped and the others are still added, so the library counts as
    // loaded. Messages number entries from 1: list[0] is type 1.
    for (size_t k = 0; k < count; ++k) {
        if (!list[k].type_name || !list[k].evaluate) {
            m_messages << QStringLiteral("%1: type %2 has no name or no function").arg(name).arg(k + 1);
            continue;
        }
        add(list[k], name);
    }
    m_libraries.push_back(std::move(library));
    return true;
}

void RuntimeLibraries::add(const fbd_runtime_type &type, const QString &library)
{
    const QString typeName = QString::fromUtf8(type.type_name);
    const auto existing = m_types.find(typeName);
    if (existing != m_types.end()) {
        m_messages << QStringLiteral("%1: type %2 is already given by %3; this one is left out")
                          .arg(library, printable(typeName), existing->second.library);
        return;
    }
    m_types.emplace(typeName, Entry{type, library});
}

// The name must match exactly, case included. The pointer leads into a map node, which later add()
// calls do not move.
const fbd_runtime_type *RuntimeLibraries::find(const QString &typeName) const
{
    const auto found = m_types.find(typeName);
    return found == m_types.end() ? nullptr : &found->second.type;
}

QString RuntimeLibraries::libraryOf(const QString &typeName) const
{
    const auto found = m_types.find(typeName);
    return found == m_types.end() ? QString() : found->second.library;
}

QStringList RuntimeLibraries::typeNames() const
{
    QStringList names;
    for (const auto &entry : m_types)
        names << entry.first;
    return names;
}
