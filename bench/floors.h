// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QObject>
#include <QVariant>
#include <QVector>

// An int property with the plainest accessors Qt allows: what any property
// read or write costs through Qt's property system.
class TrivialObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue USER true)

public:
    int value() const { return m_value; }
    void setValue(int value) { m_value = value; }

private:
    int m_value = 2;
};

// The least a placed block must do: a CBlock made through its invokable
// constructor, with the division block's three ports and two dynamic
// properties. `inputs` more input ports make it a block of that size.
class MinimalBlock : public CBlock
{
    Q_OBJECT

public:
    Q_INVOKABLE MinimalBlock()
    {
        addInPort(CPort(this, QStringLiteral("I1"), PortReal));
        addInPort(CPort(this, QStringLiteral("I2"), PortReal));
        addOutPort(CPort(this, QStringLiteral("O1"), PortReal));
        setProperty("_ShowName", QVariant(QStringLiteral("除(A)")));
        setProperty("_ValueEditType_SwitchFNum", QVariant(1));
    }

    void addInputs(int from, int to, const QString *names)
    {
        for (int k = from; k < to; ++k)
            addInPort(CPort(this, names[k], PortReal));
    }

    static const QString *names()
    {
        static const QString list[32] = {
            QStringLiteral("I1"),  QStringLiteral("I2"),  QStringLiteral("I3"),  QStringLiteral("I4"),
            QStringLiteral("I5"),  QStringLiteral("I6"),  QStringLiteral("I7"),  QStringLiteral("I8"),
            QStringLiteral("I9"),  QStringLiteral("I10"), QStringLiteral("I11"), QStringLiteral("I12"),
            QStringLiteral("I13"), QStringLiteral("I14"), QStringLiteral("I15"), QStringLiteral("I16"),
            QStringLiteral("I17"), QStringLiteral("I18"), QStringLiteral("I19"), QStringLiteral("I20"),
            QStringLiteral("I21"), QStringLiteral("I22"), QStringLiteral("I23"), QStringLiteral("I24"),
            QStringLiteral("I25"), QStringLiteral("I26"), QStringLiteral("I27"), QStringLiteral("I28"),
            QStringLiteral("I29"), QStringLiteral("I30"), QStringLiteral("I31"), QStringLiteral("I32")};
        return list;
    }
};

// The bare-object floor, placed as a host places a block: a QObject made
// through its invokable constructor, with the two dynamic properties.
class InvokableObject : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE InvokableObject()
    {
        setProperty("_ShowName", QVariant(QStringLiteral("除(A)")));
        setProperty("_ValueEditType_SwitchFNum", QVariant(1));
    }
};

// The diagram floor: a minimal block with an input count written through
// Qt's property system, as a diagram places the division block, and
// nothing else (no checks, no signal, no queue).
class MinimalCountBlock : public MinimalBlock
{
    Q_OBJECT
    Q_PROPERTY(int SwitchFNum READ count WRITE setCount)

public:
    Q_INVOKABLE MinimalCountBlock() = default;
    int count() const { return int(inPorts().size()); }
    void setCount(int value) { addInputs(int(inPorts().size()), value, names()); }
};

// One port operation with nothing around it: a port appended to a vector
// and a signal that nobody listens to.
class PortOperationFloor : public QObject
{
    Q_OBJECT

public:
    void add(const QString &name)
    {
        m_ports.append(CPort(nullptr, name, PortReal));
        Q_EMIT operation(name);
    }

Q_SIGNALS:
    void operation(const QString &name);

private:
    QVector<CPort> m_ports;
};
