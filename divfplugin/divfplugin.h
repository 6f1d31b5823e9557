// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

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
    class WriteFrame;
    // Returns false once the block has been deleted by a listener.
    bool applySwitchFNum(int value, const WriteFrame &frame);
    void resizeInputs(int count, const WriteFrame *frame);

    int switchFNum;
    // The write under way, on its writer's stack; null between writes.
    WriteFrame *m_writeFrame = nullptr;
};
