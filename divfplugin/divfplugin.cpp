// SPDX-License-Identifier: BSD-3-Clause
#include "divfplugin.h"

#include <QVariant>
#include <QVector>

namespace {
constexpr int MinInputs = 2;
constexpr int MaxInputs = 32;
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
    const QString editTypeName = QStringLiteral("_ValueEditType_") + QStringLiteral("SwitchFNum");
    setProperty(editTypeName.toUtf8().constData(), QVariant(1));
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
    return QIcon(QStringLiteral(":/icon/") + blockName() + QStringLiteral(".png"));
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

// Only called with numbers from 1 to MaxInputs. QString::arg parses its
// pattern on every call, so the names are built once and a resize only
// shares them.
QString divfPlugin::inPortName(int number)
{
    static const QVector<QString> names = [] {
        QVector<QString> built;
        for (int k = 1; k <= MaxInputs; ++k)
            built << QStringLiteral("I%1").arg(k);
        return built;
    }();
    Q_ASSERT(number >= 1 && number <= MaxInputs);
    return names.at(number - 1);
}
