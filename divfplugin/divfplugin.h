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
    static QString inPortName(int number);

    int switchFNum;
};
