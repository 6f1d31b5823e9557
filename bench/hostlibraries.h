// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <libraries/blocklibraries.h>
#include <runtime/runtimelibraries.h>

#include <QString>

// What the host benchmarks load once: the division block's library, as the
// isolated child loads it, and the runtime libraries of the build's tree.
namespace BenchHost {

inline BlockLibraries &libraries()
{
    static BlockLibraries loaded;
    static const bool once = [] {
        loaded.loadUnprobed(QStringLiteral(DIVF_PLUGIN_PATH), QStringLiteral("libdivfplugin.so"));
        return true;
    }();
    Q_UNUSED(once);
    return loaded;
}

inline RuntimeLibraries &runtimes()
{
    static RuntimeLibraries loaded;
    static const bool once = [] {
        loaded.load(QStringLiteral(FBD_RUNTIME_DIR));
        return true;
    }();
    Q_UNUSED(once);
    return loaded;
}

} // namespace BenchHost
