// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QObject>

// One plug-in built several ways for the tests and the benchmark; only the
// interface identifier and the base class differ (see CMakeLists.txt):
//  - FIXTURE_BLOCK unset: a Qt plug-in of another interface, as a host's
//    plug-ins folder may hold beside block plug-ins;
//  - FIXTURE_BLOCK set: a block with nothing in it, linked like the
//    division block, the floor for loading one.
#ifdef FIXTURE_BLOCK
#    define FIXTURE_BASE CBlock
#else
#    define FIXTURE_BASE QObject
#endif

class FixturePlugin : public FIXTURE_BASE
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID FIXTURE_IID)
#ifdef FIXTURE_BLOCK
    Q_INTERFACES(CBlock)
#endif

public:
    Q_INVOKABLE FixturePlugin() = default;
};
