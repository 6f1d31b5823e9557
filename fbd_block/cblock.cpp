// SPDX-License-Identifier: BSD-3-Clause
#include "cblock.h"

#include <QEvent>

#include <algorithm>
#include <utility>

namespace {
// Known by id from the library's load on, so that QSignalSpy and queued
// connections can carry it; registered once, not with every block.
const int portOperationType = qRegisterMetaType<CBlock::PortOperation>();
} // namespace

CBlock::CBlock() = default;

CBlock::~CBlock() = default;

QString CBlock::blockName()
{
    return QString();
}

QString CBlock::showName()
{
    return blockName();
}

QString CBlock::propertyShowName(QString name)
{
    return name;
}

QString CBlock::selfCheck()
{
    return QString();
}

void CBlock::customWindow(QString)
{
}

QIcon CBlock::blockIcon()
{
    return QIcon();
}

void CBlock::addInPort(CPort port)
{
    // Blocks grow their inputs one by one, often by many at once: grow the
    // storage in steps of its size, from four.
    if (m_inPorts.size() == m_inPorts.capacity())
        m_inPorts.reserve(qMax(4, m_inPorts.size() * 2));
    const QString name = port.name();
    m_inPorts.append(std::move(port));
    Q_EMIT signalPortOperation(AddInPort, name);
}

void CBlock::addOutPort(CPort port)
{
    const QString name = port.name();
    m_outPorts.append(std::move(port));
    Q_EMIT signalPortOperation(AddOutPort, name);
}

// Removes the first input port of that name; a name that matches none leaves
// the ports alone, so a stale request from the editor cannot do harm. The
// sizes are compared first and the characters in place: no call into
// QtCore per port.
void CBlock::removeInPort(QString name)
{
    const qsizetype size = name.size();
    const QChar *characters = name.constData();
    const auto it = std::find_if(m_inPorts.begin(), m_inPorts.end(), [size, characters](const CPort &port) {
        const QString &other = port.name();
        return other.size() == size && std::equal(characters, characters + size, other.constData());
    });
    if (it == m_inPorts.end())
        return;
    m_inPorts.erase(it);
    Q_EMIT signalPortOperation(RemoveInPort, name);
}

// The editor's CBlock overrides event(), so a plug-in that overrides it in
// turn calls CBlock::event by name: this library must export it too.
bool CBlock::event(QEvent *event)
{
    return QObject::event(event);
}
