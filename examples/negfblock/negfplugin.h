// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

// A complete block library to copy: rename the class, the type name "negf"
// and the files, and keep the rest. One input, its negation times Gain
// out; a Label the editor shows beside it.
class negfPlugin : public CBlock
{
    Q_OBJECT
    // The host's loader finds the block by this interface identifier.
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)
    // The properties the editor's property panel shows; Gain is the user
    // property, edited in an integer spin box (editor kind 1).
    Q_PROPERTY(int Gain READ gain WRITE setGain USER true)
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
    QString label() const;
    void setLabel(const QString &value);

private:
    int m_gain = 1;
    QString m_label;
};
