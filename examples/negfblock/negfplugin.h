// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QPointer>

#include <deque>

// A complete block library to copy: rename the class, the type name "negf"
// and the files, and keep the rest. The negated sum of its inputs, times
// Gain, out; Inputs (1 to 8) sets how many inputs there are, and so
// changes the ports, as a count property does; a Label the editor shows
// beside it.
class negfPlugin : public CBlock
{
    Q_OBJECT
    // The host's loader finds the block by this interface identifier.
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)
    // The properties the editor's property panel shows; Gain is the user
    // property, edited in an integer spin box (editor kind 1).
    Q_PROPERTY(int Gain READ gain WRITE setGain USER true)
    Q_PROPERTY(int Inputs READ inputs WRITE setInputs)
    Q_PROPERTY(QString Label READ label WRITE setLabel)

public:
    // Invokable: the editor places a block with newInstance().
    Q_INVOKABLE negfPlugin();

    // Block interface
    QString blockName() override;
    QString showName() override;
    QString propertyShowName(QString name) override;
    QIcon blockIcon() override;

    int gain() const;
    void setGain(int value);
    int inputs() const;
    void setInputs(int value);
    QString label() const;
    void setLabel(const QString &value);

private:
    void applyInputs(int value);

    int m_gain = 1;
    int m_inputs = 1;
    QString m_label;
    // Writes of Inputs made while one is under way (from a listener of
    // the block's signals): applied after it, in order.
    bool m_writing = false;
    std::deque<int> m_waiting;
};
