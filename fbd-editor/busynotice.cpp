// SPDX-License-Identifier: BSD-3-Clause
#include "busynotice.h"

#include <librarycall.h>

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTextStream>

namespace {
BusyNotice *g_current = nullptr;
int g_delay = 500;
int g_held = 0;
} // namespace

BusyNotice::Hold::Hold()
{
    ++g_held;
}

BusyNotice::Hold::~Hold()
{
    --g_held;
}

BusyNotice::BusyNotice(QStatusBar *bar, const QString &doing)
    : m_bar(bar)
    , m_doing(doing)
    , m_previousHook(LibraryCall::returnHook())
    , m_outer(g_current)
{
    m_clock.start();
    g_current = this;
    // The reader and the writer tick for every so many nodes, and each
    // call into a block library returns through the hook.
    LibraryCall::setReturnHook(&BusyNotice::progressed);
}

BusyNotice::~BusyNotice()
{
    g_current = m_outer;
    LibraryCall::setReturnHook(m_previousHook);
    if (m_label && m_bar) {
        m_bar->removeWidget(m_label);
        delete m_label;
    }
}

void BusyNotice::setDelay(int milliseconds)
{
    g_delay = milliseconds;
}

void BusyNotice::progressed()
{
    if (g_current && !g_held)
        g_current->show();
}

void BusyNotice::show()
{
    const qint64 elapsed = m_clock.elapsed();
    // Again at most every quarter of a second: painting costs more than a
    // node.
    if (elapsed < g_delay || (m_shownAt >= 0 && elapsed - m_shownAt < 250))
        return;
    m_shownAt = elapsed;
    const QString text = QCoreApplication::translate("BusyNotice", "%1… %2 s")
                             .arg(m_doing, QString::number(elapsed / 1000.0, 'f', 1));
    if (!m_bar || !m_bar->isVisible()) {
        // Once a second on the terminal, as the probes' progress is.
        if (m_saidAt >= 0 && elapsed - m_saidAt < 1000)
            return;
        m_saidAt = elapsed;
        QTextStream(stderr) << QCoreApplication::applicationName() << QStringLiteral(": ") << text << Qt::endl;
        return;
    }
    if (!m_label) {
        m_label = new QLabel(m_bar);
        m_label->setObjectName(QStringLiteral("busyNotice"));
        m_bar->addWidget(m_label, 1);
        m_label->show();
    }
    m_label->setText(text);
    // Painted now: the window handles no event until the work is done.
    m_bar->repaint();
}
