// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

namespace DivfTest {

// The line `fbd-inspect list` prints for the division block; the script
// checks have the same in tests/scripts/divfline.sh.
inline QString divfListLine()
{
    return QStringLiteral("divf\t除(A)\ticon ok\tlibdivfplugin.so\n");
}

} // namespace DivfTest
