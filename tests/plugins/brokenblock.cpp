// SPDX-License-Identifier: BSD-3-Clause
#include "brokenblock.h"

#include <QPixmap>
#include <QPointer>
#include <QVariant>

#if BROKEN == BROKEN_HANG
#    include <unistd.h>
#endif
#if BROKEN == BROKEN_THREAD
#    include <chrono>
#    include <thread>
#endif

BrokenBlock::BrokenBlock()
{
#if BROKEN == BROKEN_THREAD
    // A thread of its own, left running.
    static bool started = false;
    if (!started) {
        started = true;
        std::thread([] {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
    }
#endif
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
#if BROKEN == BROKEN_NAME
    // Another name every time it is asked.
    static int asked = 0;
    return QStringLiteral(BROKEN_TYPE "%1").arg(asked++ == 0 ? QString() : QString::number(asked));
#else
    return QStringLiteral(BROKEN_TYPE);
#endif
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

void BrokenBlock::setExtra(int value)
{
#if BROKEN == BROKEN_UNKINDED
    // No editor kind, and still the size signal, twice.
    const QPointer<BrokenBlock> alive(this);
    Q_EMIT signalPortSizeChanged();
    if (!alive)
        return;
    Q_EMIT signalPortSizeChanged();
    if (!alive)
        return;
#endif
    m_extra = value;
}

// The smallest sound way to keep the rule on writes from listeners: one
// write at a time, the others wait in order; a guard leaves the block
// ready whatever way the write ends (a throwing listener, a deletion).
void BrokenBlock::setCount(int value)
{
#if BROKEN != BROKEN_NESTED && BROKEN != BROKEN_LISTENERS
    if (m_writing) {
        m_waiting.push_back(value);
        return;
    }
#endif
    const QPointer<BrokenBlock> alive(this);
    struct Guard {
        const QPointer<BrokenBlock> &alive;
        ~Guard()
        {
#if BROKEN != BROKEN_BUSY
            if (alive) {
                alive->m_writing = false;
                alive->m_waiting.clear();
            }
#endif
        }
    } guard{alive};
    m_writing = true;
    apply(value);
    while (alive && !m_waiting.empty()) {
        const int next = m_waiting.front();
        m_waiting.pop_front();
        apply(next);
    }
#if BROKEN == BROKEN_BUSY
    // Ready again only when no listener threw.
    if (alive)
        m_writing = false;
#endif
}

void BrokenBlock::apply(int value)
{
#if BROKEN == BROKEN_LISTENERS
    // Not ready for a write from its own listeners.
    if (m_depth > 0)
        __builtin_trap();
#endif
#if BROKEN == BROKEN_SILENT
    if (value > 8)
        return; // refused without a word
#endif
#if BROKEN == BROKEN_HANG
    if (value == 5) {
        for (;;)
            ::pause(); // never comes back from this write
    }
#endif
    // A listener may delete the block from any signal.
    const QPointer<BrokenBlock> alive(this);
    if (value < 2 || value > 8 || value == m_count) {
        Q_EMIT signalErrorDisplay(QStringLiteral("Count takes 2 to 8"));
#if BROKEN == BROKEN_REFUSAL
        if (alive)
            Q_EMIT signalErrorDisplay(QStringLiteral("and says so twice"));
#endif
        return;
    }
    ++m_depth;
    // However the write ends (a listener may throw), the count stored is
    // that of the ports, and only after signalPortSizeChanged.
    struct Done {
        const QPointer<BrokenBlock> &alive;
        int value;
        ~Done()
        {
            if (alive) {
                --alive->m_depth;
                alive->m_count = value;
            }
        }
    } done{alive, value};
#if BROKEN != BROKEN_SHRINK
    for (int k = m_count; alive && k > value; --k)
        removeInPort(QStringLiteral("I%1").arg(k));
#endif
    for (int k = m_count + 1; alive && k <= value; ++k) {
#if BROKEN == BROKEN_DUPLICATES
        // The first of several new ports is named as the last.
        const int name = k == m_count + 1 && value > m_count + 1 ? value : k;
#else
        const int name = k;
#endif
        addInPort(CPort(this, QStringLiteral("I%1").arg(name), PortReal));
    }
    if (!alive)
        return;
#if BROKEN == BROKEN_ORDER
    m_count = value;
#endif
    Q_EMIT signalPortSizeChanged();
}
