// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QIcon>
#include <QVariant>

// Two honest block libraries built from this source (ICON_TYPE names each)
// that both embed their own picture at :/icon/shared.png: in one process
// one of the two pictures is all either shows.
class IconBlock : public CBlock
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)

public:
    Q_INVOKABLE IconBlock()
    {
        setProperty("_ShowName", QVariant(showName()));
        addOutPort(CPort(this, QStringLiteral("O1"), PortReal));
    }

    QString blockName() override { return QStringLiteral(ICON_TYPE); }
    QString showName() override { return QStringLiteral(ICON_TYPE); }
    QIcon blockIcon() override { return QIcon(QStringLiteral(":/icon/shared.png")); }
};
