// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QObject>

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
