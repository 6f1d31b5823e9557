// SPDX-License-Identifier: BSD-3-Clause
#include "consistency.h"

#include <QVariant>

namespace DivfTest {

// Reports the first way a block differs from what is expected at a given input count.
// inconsistency() goes from the property to the port names, built by portNames() and inputNames(),
// then to each port's type and owner.
QStringList portNames(const QVector<CPort> &ports)
{
    QStringList names;
    for (const CPort &port : ports)
        names << port.name();
    return names;
}

QStringList inputNames(int count)
{
    QStringList names;
    for (int k = 1; k <= count; ++k)
        names << QLatin1Char('I') + QString::number(k);
    return names;
}

QString inconsistency(CBlock *block, int count)
{
    // A missing property or one that is not a number reads as 0 here.
    const int actual = block->property("SwitchFNum").toInt();
    if (actual != count)
        return QStringLiteral("count %1, expected %2").arg(actual).arg(count);
    // The lists compare in order, so "I2 I1" at count 2 is a difference just like a missing or
    // repeated name.
    if (portNames(block->inPorts()) != inputNames(count))
        return QStringLiteral("inputs %1 at count %2")
            .arg(portNames(block->inPorts()).join(QLatin1Char(' ')))
            .arg(count);
    if (portNames(block->outPorts()) != QStringList{QStringLiteral("O1")})
        return QStringLiteral("outputs %1").arg(portNames(block->outPorts()).join(QLatin1Char(' ')));
    for (const CPort &port : block->inPorts() + block->outPorts()) {
        if (port.dataType() != PortReal)
            return QStringLiteral("port %1 of data type %2").arg(port.name()).arg(int(port.dataType()));
        if (port.owner() != block)
            return QStringLiteral("port %1 owned by %2").arg(port.name()).arg(quintptr(port.owner()), 0, 16);
    }
    return QString();
}

} // namespace DivfTest
