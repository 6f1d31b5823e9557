// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <fbd_runtime.h>

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QLibrary;

// What block types compute: the runtime libraries of a runtime folder
// (HostTree::dir("runtime")), each declaring the types it implements,
// looked up by type name. They stay loaded as long as this object lives:
// the runtime calls into them every cycle.
class RuntimeLibraries
{
public:
    RuntimeLibraries();
    ~RuntimeLibraries();
    RuntimeLibraries(const RuntimeLibraries &) = delete;
    RuntimeLibraries &operator=(const RuntimeLibraries &) = delete;

    // Loads every library of `folder`, in name order; one that cannot be
    // loaded, names no types or was built for another interface is left
    // out with a line in messages(). A type two libraries give is the
    // first one's.
    void load(const QString &folder);
    // One library; false when it is left out (said in messages()).
    bool loadFile(const QString &path);
    // The library files of `folder` that load() would look at, in its order.
    static QStringList files(const QString &folder);
    // A line for messages(): a library another process found unfit.
    void note(const QString &line) { m_messages << line; }
    // A type from the program itself (the tests, a host's built-in types).
    void add(const fbd_runtime_type &type, const QString &library);

    const fbd_runtime_type *find(const QString &typeName) const;
    // The file that gives `typeName`; empty for none.
    QString libraryOf(const QString &typeName) const;
    QStringList typeNames() const;
    const QStringList &messages() const { return m_messages; }

private:
    struct Entry {
        fbd_runtime_type type;
        QString library;
    };
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
    std::map<QString, Entry> m_types;
    QStringList m_messages;
};
