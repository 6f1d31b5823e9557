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
