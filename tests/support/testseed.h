// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QtGlobal>

namespace DivfTest {

// The seed for a randomized test: DIVF_SEED when set, otherwise a fresh one.
// Printed, so that a failing run can be repeated.
quint32 randomSeed();

} // namespace DivfTest
