// SPDX-License-Identifier: BSD-3-Clause
#include "onlinemode.h"

#include <hosttree.h>
#include <libraries/runtimeprobe.h>

#include <QCoreApplication>

// Runs a diagram cycle by cycle, on a timer or one step at a time, and signals its state, values
// and messages. The libraries and the runtime are made when first needed, by a run, a single cycle
// or a force, and are kept through stops. One timer drives the cycles and another announces them
// at its own pace; setState() starts and stops both together.
OnlineMode::OnlineMode(const Diagram *diagram, const BlockLibraries *blocks, QObject *parent)
    : QObject(parent)
    , m_diagram(diagram)
    , m_blocks(blocks)
    , m_folder(HostTree::dir(QStringLiteral("runtime")))
{
    m_cycles.setTimerType(Qt::PreciseTimer);
    m_cycles.setInterval(m_cycleTime);
    connect(&m_cycles, &QTimer::timeout, this, &OnlineMode::cycle);
    m_refresh.setInterval(250);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        // At a cycle time of 10 ms about 25 cycles share one refreshed(); at 1000 ms most ticks
        // find the count unchanged and emit nothing.
        if (m_runtime && m_runtime->cycles() != m_refreshedAt) {
            m_refreshedAt = m_runtime->cycles();
            Q_EMIT refreshed();
        }
    });
}

OnlineMode::~OnlineMode() = default;

void OnlineMode::setCycleTime(int milliseconds)
{
    // 0 becomes 1, since a QTimer with no interval fires whenever the event loop is idle; 100000
    // becomes 60000.
    m_cycleTime = qBound(1, milliseconds, 60000);
    m_cycles.setInterval(m_cycleTime);
}

void OnlineMode::ensureRuntime()
{
    if (m_runtime)
        return;
    m_libraries = std::make_unique<RuntimeLibraries>();
    RuntimeProbe::load(*m_libraries, QCoreApplication::applicationFilePath(), m_folder, *m_blocks, 10);
    for (const QString &line : m_libraries->messages())
        Q_EMIT message(line);
    m_runtime = std::make_unique<Runtime>(*m_diagram, *m_libraries);
    connect(m_runtime.get(), &Runtime::message, this,
            [this](ElementId, const QString &text) { Q_EMIT message(text); });
}

void OnlineMode::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (state == Running) {
        m_cycles.start();
        m_refresh.start();
    } else {
        m_cycles.stop();
        m_refresh.stop();
    }
    Q_EMIT stateChanged(state);
    // The refresh timer may just have stopped, so the last cycles are announced here.
    Q_EMIT refreshed();
}

void OnlineMode::cycle()
{
    // A listener of the runtime's messages may stop the run.
    if (m_runtime && m_state != Stopped)
        m_runtime->cycle();
}

void OnlineMode::run()
{
    ensureRuntime();
    // Only a stopped run starts over; a paused one goes on from where it was.
    if (m_state == Stopped)
        m_runtime->restart();
    setState(Running);
}

void OnlineMode::pause()
{
    if (m_state == Running)
        setState(Paused);
}

void OnlineMode::singleCycle()
{
    ensureRuntime();
    if (m_state == Stopped)
        m_runtime->restart();
    // Pausing first stops the timers, so a running diagram makes just this one cycle more.
    setState(Paused);
    m_runtime->cycle();
    m_refreshedAt = m_runtime->cycles();
    Q_EMIT refreshed();
}

void OnlineMode::stop()
{
    setState(Stopped);
}

QString OnlineMode::statusText() const
{
    if (m_state == Stopped || !m_runtime)
        return tr("Stopped");
    // Nanoseconds to milliseconds: 120000 is shown as 0.120.
    const QString scan = QString::number(double(m_runtime->lastScanNanoseconds()) / 1e6, 'f', 3);
    return (m_state == Running ? tr("Running · cycle %1 · scan %2 ms") : tr("Paused · cycle %1 · scan %2 ms"))
        .arg(m_runtime->cycles())
        .arg(scan);
}

bool OnlineMode::force(const QString &name, const QString &text, QString &error)
{
    // Values can be forced while stopped too, so the runtime may have to be made here.
    ensureRuntime();
    if (!m_runtime->force(name, text, error))
        return false;
    Q_EMIT forcedChanged();
    Q_EMIT refreshed();
    return true;
}

void OnlineMode::release(const QString &name)
{
    if (!m_runtime || !m_runtime->isForced(name))
        return;
    m_runtime->release(name);
    Q_EMIT forcedChanged();
    Q_EMIT refreshed();
}

void OnlineMode::releaseAll()
{
    if (!m_runtime || m_runtime->forcedNames().isEmpty())
        return;
    m_runtime->releaseAll();
    Q_EMIT forcedChanged();
    Q_EMIT refreshed();
}
