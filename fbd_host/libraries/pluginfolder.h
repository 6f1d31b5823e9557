// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

#include <vector>

// The entries of a plug-ins folder as a host sees them before it runs any
// of their code: what can only be read from the file system and from the
// files themselves (the ELF header, Qt's metadata) is decided here.
namespace PluginFolder {

// Why an entry is no usable block library: the kind for code to decide
// by, the reason for people to read.
struct Skip {
    enum Kind {
        None, // a candidate, whose code only an isolated child may run
        // Decided from the file system and the file itself:
        Unreadable,
        Folder,
        NotAFile,
        NotALibrary,
        NotAPlugin,
        OtherQt,
        OtherInterface,
        // Decided by the library's own child:
        MissingDependency, // a library it needs is not found
        LoadFailed,        // the loader refused it for another reason
        NotABlock,         // its instance is no CBlock
        NoBlockMade,       // newInstance() made no block
        Crashed,
        Exited,
        TimedOut,
        OutOfMemory,
        ReportTooLong,
        NotStarted,
        // Decided beside the other libraries:
        DuplicateType, // another library gives its type too
        LeftOut,       // left out on request
    };
    Kind kind = None;
    QString reason; // made printable

    bool operator==(Kind other) const { return kind == other; }
    bool operator!=(Kind other) const { return kind != other; }
};

struct Entry {
    QString fileName; // made printable
    QString path;
    Skip skip;

    bool isCandidate() const { return skip.kind == Skip::None; }
};

// Why a library is no block library, for what its own child found: the
// kind and what the child named (a missing library, the loader's words),
// in this program's language.
Skip childSkip(Skip::Kind kind, const QString &detail);

// The entries of `directory` in name order; a folder whose name does not
// look like a library is left out without a word. Returns false, with
// `error` set, when the directory cannot be read.
bool scan(const QString &directory, std::vector<Entry> &entries, QString &error);

// "6.4" when the file's metadata header says which Qt it was built for,
// otherwise an empty string.
QString qtVersionBuiltFor(const QString &path);

} // namespace PluginFolder
