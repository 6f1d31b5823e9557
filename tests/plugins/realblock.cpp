// SPDX-License-Identifier: BSD-3-Clause
#include "realblock.h"

#include <QVariant>

#include <cmath>

// Sets up a block with one real input, one real output and a finite gain.
RealBlock::RealBlock()
{
    setProperty("_ShowName", showName());
    setProperty("_ValueEditType_Gain", 2);
    addInPort(CPort(this, QStringLiteral("IN"), PortReal));
    addOutPort(CPort(this, QStringLiteral("OUT"), PortReal));
}

void RealBlock::setGain(double gain)
{
    // Counted before the check, so a refused NaN or infinity counts as a write too.
    setProperty("writes", ++m_writes);
    if (!std::isfinite(gain)) {
        Q_EMIT signalErrorDisplay(QStringLiteral("the gain must be finite"));
        return;
    }
    m_gain = gain;
}
