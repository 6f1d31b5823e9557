// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

// A block library that misbehaves the way FBD_TEST_HOSTILE says, for the
// hosts' isolation tests:
//   exit-on-load, print-on-load, hang-on-load (after starting a process of
//   its own, whose pid goes to the file FBD_TEST_HOSTILE_PIDFILE),
//   crash-in-constructor, crash-in-blockName, crash-in-showName,
//   crash-in-blockIcon, crash-in-newInstance, crash-in-third-block (the
//   third block the process makes: a probe that places one passes),
//   crash-beside-a-detached-helper (after starting a process in a session
//   of its own that keeps every descriptor; its pid to the pid file),
//   forge-report (lines of a report written to every pipe, in blockName),
//   grow-memory (address space taken without end, in blockName).
// Crashes are SIGILL (signal 4). Unset, it is a plain block "hostile".
class HostileBlock : public CBlock
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)

public:
    Q_INVOKABLE HostileBlock();

    QString blockName() override;
    QString showName() override;
    QIcon blockIcon() override;
};
