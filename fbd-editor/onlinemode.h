// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <runtime/runtime.h>
#include <runtime/runtimelibraries.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class BlockLibraries;

// The editor's online mode: the open diagram run cyclically by the host's
// runtime while the user watches and edits it. Run starts (or goes on
// after Pause), Single cycle runs one scan while paused, Stop goes back to
// the start. The runtime only reads the diagram: an edit takes effect at
// the next cycle, and nothing it computes goes into the undo stack or the
// file. The runtime libraries are loaded at the first run.
class OnlineMode : public QObject
{
    Q_OBJECT

public:
    enum State { Stopped, Running, Paused };

    // The runtime libraries are probed in children that make blocks with
    // `blocks`, as the editor's own block libraries.
    OnlineMode(const Diagram *diagram, const BlockLibraries *blocks, QObject *parent = nullptr);
    ~OnlineMode() override;

    // The folder of runtime libraries; the host tree's by default. Read
    // at the first run.
    void setRuntimeFolder(const QString &folder) { m_folder = folder; }

    State state() const { return m_state; }
    // While running or paused: the values to show; null when stopped.
    const Runtime *shown() const { return m_state == Stopped ? nullptr : m_runtime.get(); }
    // Made at the first run, kept for its forced values.
    Runtime *runtime() const { return m_runtime.get(); }

    // In milliseconds, 1 to 60000; 100 by default.
    int cycleTime() const { return m_cycleTime; }
    void setCycleTime(int milliseconds);

    // "Running · cycle 42 · scan 0.12 ms", "Paused · …", "Stopped".
    QString statusText() const;

    // A value held every cycle until released; false with `error` when the
    // name or the value is not one. Works while stopped too: it holds from
    // the first cycle.
    bool force(const QString &name, const QString &text, QString &error);
    void release(const QString &name);
    void releaseAll();

public Q_SLOTS:
    void run();
    void pause();
    void singleCycle();
    void stop();

Q_SIGNALS:
    void stateChanged(OnlineMode::State state);
    // After cycles, at most a few times a second (and at once after a
    // single cycle or a force): what to draw anew.
    void refreshed();
    void forcedChanged();
    // The runtime's and its libraries' messages.
    void message(const QString &text);

private:
    void ensureRuntime();
    void setState(State state);
    void cycle();

    const Diagram *m_diagram;
    const BlockLibraries *m_blocks;
    QString m_folder;
    std::unique_ptr<RuntimeLibraries> m_libraries;
    std::unique_ptr<Runtime> m_runtime;
    State m_state = Stopped;
    int m_cycleTime = 100;
    QTimer m_cycles;
    // The canvas follows the values four times a second, not each cycle.
    QTimer m_refresh;
    quint64 m_refreshedAt = 0;
};
