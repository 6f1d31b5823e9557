// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QLabel;
class QStatusBar;

// What the window is doing while a long open or save keeps it from its
// events: after half a second, a line in the status bar ("Opening big.xml…
// 2 s"), painted there directly as the work goes on, and on standard error
// while the window is not shown yet. No event is handled meanwhile, so
// nothing the user does reaches a half-read document. One at a time, on
// the window's thread, for as long as it lives.
class BusyNotice
{
public:
    BusyNotice(QStatusBar *bar, const QString &doing);
    ~BusyNotice();
    BusyNotice(const BusyNotice &) = delete;
    BusyNotice &operator=(const BusyNotice &) = delete;

    // How long the work goes on unannounced; half a second unless a test
    // asks for less.
    static void setDelay(int milliseconds);

    // Painting the notice paints whatever else of the window waits to be
    // painted, the canvas too: while the diagram is being replaced, and
    // the canvas is half of the old and half of the new, nothing is.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };

private:
    static void progressed();
    void show();

    QPointer<QStatusBar> m_bar;
    QLabel *m_label = nullptr;
    QString m_doing;
    QElapsedTimer m_clock;
    qint64 m_shownAt = -1;
    qint64 m_saidAt = -1; // on standard error, before the window shows
    void (*m_previousHook)() = nullptr;
    BusyNotice *m_outer = nullptr;
};
