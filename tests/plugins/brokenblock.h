// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <deque>

// A small block that keeps every rule of the contract checker but the one
// BROKEN names (see CMakeLists.txt): one fixture library per rule. Count
// takes 2 to 8 and has as many inputs, as the division block does.
//
// A write made while another is under way (from a listener) waits and is
// applied after it, in order; a listener that throws leaves the block
// ready for the next write. Extra is a second property without an editor
// kind, which changes nothing.
class BrokenBlock : public CBlock
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)
    Q_PROPERTY(int Count READ count WRITE setCount USER true)
    Q_PROPERTY(int Extra READ extra WRITE setExtra)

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
    int extra() const
    {
        return m_extra;
    }
    void setExtra(int value);

private:
    void apply(int value);

    int m_count = 2;
    int m_extra = 0;
    int m_depth = 0;
    bool m_writing = false;
    std::deque<int> m_waiting;
};
