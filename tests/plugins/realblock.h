// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

// A block with a floating-point property (editor kind 2), "gainf": the
// editor must keep every digit of its Gain and never write it back unasked.
class RealBlock : public CBlock
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)
    Q_PROPERTY(double Gain READ gain WRITE setGain USER true)

public:
    Q_INVOKABLE RealBlock();

    QString blockName() override { return QStringLiteral("gainf"); }
    QString showName() override { return QStringLiteral("Gain"); }
    QIcon blockIcon() override { return QIcon(); }

    double gain() const { return m_gain; }
    void setGain(double gain);

    // How many writes reached the block, for the tests.
    int writes() const { return m_writes; }

private:
    double m_gain = 1.0;
    int m_writes = 0;
};
