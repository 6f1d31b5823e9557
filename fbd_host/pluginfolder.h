// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

#include <vector>

// The entries of a plug-ins folder as a host sees them before it runs any
// of their code: what can only be read from the file system and from the
// files themselves (the ELF header, Qt's metadata) is decided here.
namespace PluginFolder {

struct Entry {
    QString fileName; // made printable
    QString path;
    // Why the entry is no block library; empty for a candidate, whose code
    // only an isolated child may run.
    QString skipped;
};

// The entries of `directory` in name order; a folder whose name does not
// look like a library is left out without a word. Returns false, with
// `error` set, when the directory cannot be read.
bool scan(const QString &directory, std::vector<Entry> &entries, QString &error);

// "6.4" when the file's metadata header says which Qt it was built for,
// otherwise an empty string.
QString qtVersionBuiltFor(const QString &path);

} // namespace PluginFolder
