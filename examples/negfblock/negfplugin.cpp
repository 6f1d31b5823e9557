// SPDX-License-Identifier: BSD-3-Clause
#include "negfplugin.h"

#include <QVariant>

negfPlugin::negfPlugin()
{
    addInPort(CPort(this, QStringLiteral("I1"), PortReal));
    addOutPort(CPort(this, QStringLiteral("O1"), PortReal));
    // Read by the editor: the title in the language of construction, and
    // the editor kind of each property.
    setProperty("_ShowName", QVariant(showName()));
    setProperty("_ValueEditType_Gain", QVariant(1));
    setProperty("_ValueEditType_Label", QVariant(0));
}

QString negfPlugin::blockName()
{
    return QStringLiteral("negf");
}

// Titles are translated in the context "QObject", beside the editor's own.
QString negfPlugin::showName()
{
    return QObject::tr("取反");
}

QString negfPlugin::propertyShowName(QString name)
{
    if (name == QLatin1String("Gain"))
        return tr("增益");
    if (name == QLatin1String("Label"))
        return tr("标签");
    return name;
}

// The resource path is shared by every library the editor loads: it
// carries the type name, so it is this library's own.
QIcon negfPlugin::blockIcon()
{
    return QIcon(QStringLiteral(":/icon/negf.png"));
}

int negfPlugin::gain() const
{
    return m_gain;
}

// A value the block does not take is refused with one message, and nothing
// changes; the ports never depend on the gain, so no signal follows a
// change.
void negfPlugin::setGain(int value)
{
    if (value < 1 || value > 100) {
        Q_EMIT signalErrorDisplay(tr("增益须在1到100之间"));
        return;
    }
    m_gain = value;
}

QString negfPlugin::label() const
{
    return m_label;
}

void negfPlugin::setLabel(const QString &value)
{
    m_label = value;
}
