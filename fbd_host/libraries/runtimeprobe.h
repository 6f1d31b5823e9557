// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

class BlockLibraries;
class RuntimeLibraries;

// Runtime libraries are foreign code as block libraries are: before a
// program that is not itself an isolated child loads one, a child of its
// own loads it and evaluates each of its types once (Isolation).
namespace RuntimeProbe {

// Loads into `into` the libraries of the runtime folder `folder` whose
// probe passed, in name order; one that crashes, exits or hangs there is
// left out with a line in into.messages(), naming what it was doing
// ("libx.so: left out: crashed (signal 11) in evaluate of mulf"). The
// children make blocks with the libraries `blocks` loaded. `program` is
// this program's file, which runs the probes as its own children.
void load(RuntimeLibraries &into, const QString &program, const QString &folder, const BlockLibraries &blocks,
          double timeoutSeconds);

} // namespace RuntimeProbe
