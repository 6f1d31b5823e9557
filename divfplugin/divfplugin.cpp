// SPDX-License-Identifier: BSD-3-Clause
#include "divfplugin.h"

#include <QVariant>

namespace {
constexpr int MinInputs = 2;
constexpr int MaxInputs = 32;

// Only called with numbers from 1 to MaxInputs. The names are literals:
// a port built from one shares static text, with neither allocation nor
// reference counting, and the library needs none of QString::arg.
inline QString inPortName(int number)
{
    // clang-format off
#define DIVF_INPUT(k) case k: return QStringLiteral("I" #k);
    switch (number) {
    DIVF_INPUT(1) DIVF_INPUT(2) DIVF_INPUT(3) DIVF_INPUT(4)
    DIVF_INPUT(5) DIVF_INPUT(6) DIVF_INPUT(7) DIVF_INPUT(8)
    DIVF_INPUT(9) DIVF_INPUT(10) DIVF_INPUT(11) DIVF_INPUT(12)
    DIVF_INPUT(13) DIVF_INPUT(14) DIVF_INPUT(15) DIVF_INPUT(16)
    DIVF_INPUT(17) DIVF_INPUT(18) DIVF_INPUT(19) DIVF_INPUT(20)
    DIVF_INPUT(21) DIVF_INPUT(22) DIVF_INPUT(23) DIVF_INPUT(24)
    DIVF_INPUT(25) DIVF_INPUT(26) DIVF_INPUT(27) DIVF_INPUT(28)
    DIVF_INPUT(29) DIVF_INPUT(30) DIVF_INPUT(31) DIVF_INPUT(32)
    }
    // clang-format on
#undef DIVF_INPUT
    Q_UNREACHABLE();
    return QString();
}
} // namespace

divfPlugin::divfPlugin()
    : switchFNum(MinInputs)
{
    addInPort(CPort(this, QStringLiteral("I1"), PortReal));
    addInPort(CPort(this, QStringLiteral("I2"), PortReal));
    addOutPort(CPort(this, QStringLiteral("O1"), PortReal));

    // Read by the editor's property editor: the title in the language of
    // construction, and the editor kind of SwitchFNum.
    setProperty("_ShowName", QVariant(showName()));
    setProperty("_ValueEditType_SwitchFNum", QVariant(1));
}

divfPlugin::~divfPlugin()
{
    if (writeInProgress)
        *writeInProgress = false;
}

QString divfPlugin::blockName()
{
    return QStringLiteral("divf");
}

// The title lives in the generic context so that the editor's own
// translation catalogue can carry it beside the other blocks' titles.
QString divfPlugin::showName()
{
    return QObject::tr("除(A)");
}

QString divfPlugin::propertyShowName(QString name)
{
    if (name == QLatin1String("SwitchFNum"))
        return tr("转换个数");
    return name;
}

QIcon divfPlugin::blockIcon()
{
    return QIcon(QStringLiteral(":/icon/divf.png"));
}

int divfPlugin::getSwitchFNum() const
{
    return switchFNum;
}

void divfPlugin::setSwitchFNum(int value)
{
    // A property editor that refreshes itself on one of our signals writes
    // back from inside the write: applying that at once would resize ports
    // the outer write is still walking.
    if (writeInProgress) {
        pendingWrites.append(value);
        return;
    }

    bool alive = true;
    writeInProgress = &alive;
    if (!applySwitchFNum(value))
        return;
    for (int next = 0; next < pendingWrites.size(); ++next) {
        if (!applySwitchFNum(pendingWrites.at(next)))
            return;
    }
    pendingWrites.clear();
    writeInProgress = nullptr;
}

bool divfPlugin::applySwitchFNum(int value)
{
    const bool &alive = *writeInProgress;
    if (value > MaxInputs) {
        Q_EMIT signalErrorDisplay(tr("输入个数不能超过32个！！！"));
        return alive;
    }
    if (value < MinInputs) {
        Q_EMIT signalErrorDisplay(tr("输入值不能小于2"));
        return alive;
    }
    if (value == switchFNum) {
        Q_EMIT signalErrorDisplay(tr("输入值与现值相同"));
        return alive;
    }

    const int old = switchFNum;
    for (int i = value; i < old && alive; ++i)
        removeInPort(inPortName(i + 1));
    for (int j = old; j < value && alive; ++j)
        addInPort(CPort(this, inPortName(j + 1), PortReal));
    if (!alive)
        return false;

    // The editor relies on this order: while it handles the signal the ports
    // are already new and SwitchFNum still reads the previous count.
    Q_EMIT signalPortSizeChanged();
    if (!alive)
        return false;
    switchFNum = value;
    return true;
}
