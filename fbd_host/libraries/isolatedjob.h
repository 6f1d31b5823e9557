// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The child's side of Isolation: a program started with ChildProtocol's
// arguments loads the library, does the job its request names (list, show,
// check, diagram, icons) and ends with the job's result as data; the
// program that asked formats it.
namespace IsolatedJob {

// Called first thing in main() with the raw arguments, before Qt is set up:
// true when this process is such a child. Then it ties the child's life to
// its parent's; the caller makes its application object and calls run().
bool isChild(int argc, char **argv);

// The child's work; returns its exit status.
int run(int argc, char **argv);

} // namespace IsolatedJob
