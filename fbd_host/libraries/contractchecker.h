// SPDX-License-Identifier: BSD-3-Clause
#pragma once

class CBlock;

// The contract checker, in the isolated child of one library: what every
// block must keep for an editor, tried rule by rule on fresh blocks of the
// type. Each broken rule is noted on the report as soon as it is found,
// and a crash or a time-out is charged to the rule the child was in.
namespace ContractChecker {

// The threads of this process now, to tell those a library started.
int threadCount();

// Checks `type` and ends the child with the result:
//   {"type": name, "broken": [ChildProtocol::BrokenRule...]}
[[noreturn]] void run(CBlock *type, int threadsBeforeLoading);

} // namespace ContractChecker
