// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

// A small block that keeps every rule of the contract checker but the one
// BROKEN names (see CMakeLists.txt): one fixture library per rule. Count
// takes 2 to 8 and has as many inputs, as the division block does.
class BrokenBlock : public CBlock
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)
    Q_PROPERTY(int Count READ count WRITE setCount USER true)

public:
#if BROKEN != BROKEN_CONSTRUCTOR
    Q_INVOKABLE
#endif
    BrokenBlock();

    QString blockName() override;
    QString showName() override;
    QString propertyShowName(QString name) override;
    QIcon blockIcon() override;

    int count() const
    {
        return m_count;
    }
    void setCount(int value);

private:
    int m_count = 2;
    int m_depth = 0;
};
