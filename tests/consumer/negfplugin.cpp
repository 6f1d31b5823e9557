// SPDX-License-Identifier: BSD-3-Clause
#include "negfplugin.h"

#include <QVariant>

// Sets up a block with one real input and one real output, and stores its translated title in
// _ShowName.
negfPlugin::negfPlugin()
{
    addInPort(CPort(this, QStringLiteral("I1"), PortReal));
    addOutPort(CPort(this, QStringLiteral("O1"), PortReal));
    setProperty("_ShowName", QVariant(showName()));
}

QString negfPlugin::blockName()
{
    return QStringLiteral("negf");
}

QString negfPlugin::showName()
{
    return QObject::tr("取反");
}
