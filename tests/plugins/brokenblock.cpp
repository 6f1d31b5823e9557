// SPDX-License-Identifier: BSD-3-Clause
#include "brokenblock.h"

#include <QPixmap>
#include <QPointer>
#include <QVariant>

BrokenBlock::BrokenBlock()
{
    addInPort(CPort(this, QStringLiteral("I1"), PortReal));
    addInPort(CPort(this, QStringLiteral("I2"), PortReal));
    addOutPort(CPort(this, QStringLiteral("O1"), PortReal));
#if BROKEN == BROKEN_SHOW_NAME
    setProperty("_ShowName", QVariant(QStringLiteral("another title")));
#else
    setProperty("_ShowName", QVariant(showName()));
#endif
    setProperty("_ValueEditType_Count", QVariant(1));
#if BROKEN == BROKEN_EDITOR_KIND
    setProperty("_ValueEditType_Missing", QVariant(1));
#endif
}

QString BrokenBlock::blockName()
{
    return QStringLiteral(BROKEN_TYPE);
}

QString BrokenBlock::showName()
{
    return QStringLiteral("Broken");
}

QString BrokenBlock::propertyShowName(QString name)
{
    if (name == QLatin1String("Count"))
        return QStringLiteral("Count");
#if BROKEN == BROKEN_LABELS
    return name.toUpper();
#else
    return name;
#endif
}

QIcon BrokenBlock::blockIcon()
{
#if BROKEN == BROKEN_ICON
    return QIcon(QStringLiteral(":/icon/nothing-here.png"));
#else
    // Any picture that resolves will do.
    QPixmap picture(30, 30);
    picture.fill(Qt::darkGray);
    return QIcon(picture);
#endif
}

void BrokenBlock::setCount(int value)
{
#if BROKEN == BROKEN_LISTENERS
    // Not ready for a write from its own listeners.
    if (m_depth > 0)
        __builtin_trap();
#endif
    if (value < 2 || value > 8 || value == m_count) {
        Q_EMIT signalErrorDisplay(QStringLiteral("Count takes 2 to 8"));
#if BROKEN == BROKEN_REFUSAL
        Q_EMIT signalErrorDisplay(QStringLiteral("and says so twice"));
#endif
        return;
    }
    // A listener may delete the block from any signal.
    const QPointer<BrokenBlock> alive(this);
    ++m_depth;
    for (int k = m_count; alive && k > value; --k)
        removeInPort(QStringLiteral("I%1").arg(k));
    for (int k = m_count + 1; alive && k <= value; ++k)
        addInPort(CPort(this, QStringLiteral("I%1").arg(k), PortReal));
    if (!alive)
        return;
#if BROKEN == BROKEN_ORDER
    m_count = value;
    Q_EMIT signalPortSizeChanged();
#else
    Q_EMIT signalPortSizeChanged();
    if (!alive)
        return;
    m_count = value;
#endif
    if (alive)
        --m_depth;
}
