// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QString>
#include <QStringList>

// What a division block must look like between writes.
namespace DivfTest {

QStringList portNames(const QVector<CPort> &ports);

// The input port names "I1".."In".
QStringList inputNames(int count);

// Empty when the block's ports match `count` ("I1".."In" and "O1", all of
// data type 1, owned by the block) and SwitchFNum reads `count`; otherwise
// what is wrong.
QString inconsistency(CBlock *block, int count);

} // namespace DivfTest
