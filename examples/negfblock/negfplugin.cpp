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
    setProperty("_ValueEditType_Inputs", QVariant(1));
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
    if (name == QLatin1String("Inputs"))
        return tr("输入个数");
    if (name == QLatin1String("Label"))
        return tr("标签");
    return name;
}

// Resource paths are shared by every library the editor loads; the kit
// embeds ICON under the target's name (:/negfplugin/negf.png), so it is
// this library's own.
QIcon negfPlugin::blockIcon()
{
    return QIcon(QStringLiteral(":/negfplugin/negf.png"));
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

int negfPlugin::inputs() const
{
    return m_inputs;
}

// The editor's property panel writes again from its listeners (to refresh
// itself), and a listener may delete the block or throw. One write at a
// time; a write made meanwhile waits and is applied after it, as if it had
// been made after it; whatever way a write ends, the block is ready for
// the next one.
void negfPlugin::setInputs(int value)
{
    if (m_writing) {
        m_waiting.push_back(value);
        return;
    }
    const QPointer<negfPlugin> alive(this);
    struct Ready {
        const QPointer<negfPlugin> &alive;
        ~Ready()
        {
            if (alive) {
                alive->m_writing = false;
                alive->m_waiting.clear();
            }
        }
    } ready{alive};
    m_writing = true;
    applyInputs(value);
    while (alive && !m_waiting.empty()) {
        const int next = m_waiting.front();
        m_waiting.pop_front();
        applyInputs(next);
    }
}

// Refused with one message and no change; accepted: the ports first, then
// signalPortSizeChanged once with the old count still readable, then the
// new count, which is stored even when a listener throws.
void negfPlugin::applyInputs(int value)
{
    if (value < 1 || value > 8 || value == m_inputs) {
        Q_EMIT signalErrorDisplay(tr("输入个数须在1到8之间且与现值不同"));
        return;
    }
    const QPointer<negfPlugin> alive(this);
    struct Store {
        const QPointer<negfPlugin> &alive;
        int value;
        ~Store()
        {
            if (alive)
                alive->m_inputs = value;
        }
    } store{alive, value};
    for (int k = m_inputs; alive && k > value; --k)
        removeInPort(QStringLiteral("I%1").arg(k));
    for (int k = m_inputs + 1; alive && k <= value; ++k)
        addInPort(CPort(this, QStringLiteral("I%1").arg(k), PortReal));
    if (alive)
        Q_EMIT signalPortSizeChanged();
}

QString negfPlugin::label() const
{
    return m_label;
}

void negfPlugin::setLabel(const QString &value)
{
    m_label = value;
}
