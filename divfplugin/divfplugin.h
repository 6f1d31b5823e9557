// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QVector>

// The division block. The plug-in instance the editor loads is itself a
// block of this type; further blocks come from the invokable constructor.
class divfPlugin : public CBlock
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)
    Q_PROPERTY(int SwitchFNum READ getSwitchFNum WRITE setSwitchFNum USER true)

public:
    Q_INVOKABLE divfPlugin();
    ~divfPlugin() override;

    // Block interface
    QString blockName() override;
    QString showName() override;
    QString propertyShowName(QString name) override;
    QIcon blockIcon() override;

    int getSwitchFNum() const;
    void setSwitchFNum(int value);

private:
    // Returns false once the block has been deleted by a listener.
    bool applySwitchFNum(int value);

    int switchFNum;
    // Writes made by listeners while a write is being applied wait here and
    // are applied afterwards, in order, as if made one after another.
    QVector<int> pendingWrites;
    // Set while a write is applied; the destructor clears what it points
    // at, so the write stops touching a block a listener has deleted.
    bool *writeInProgress = nullptr;
};
