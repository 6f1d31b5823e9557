// SPDX-License-Identifier: BSD-3-Clause
#include "testseed.h"

#include <QRandomGenerator>
#include <QString>

namespace DivfTest {

// Takes the seed from the environment or the global generator.
quint32 randomSeed()
{
    bool ok = false;
    const quint32 fromEnvironment = qEnvironmentVariable("DIVF_SEED").toUInt(&ok);
    // Testing ok rather than the value keeps DIVF_SEED=0 usable as a seed.
    const quint32 seed = ok ? fromEnvironment : QRandomGenerator::global()->generate();
    qInfo("DIVF_SEED=%u", seed);
    return seed;
}

} // namespace DivfTest
