// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <runtime/value.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

class RuntimeLibraries;

// Runs one FBD body cyclically, as a PLC scans it: each cycle evaluates
// the body's blocks and output variables in their order, the wires
// carrying each output's value to the inputs it feeds. The POU's declared
// variables start at their initial values (0 or FALSE where none is
// given), literals in variable boxes are constants, an unwired input reads
// 0. What a block computes comes from the runtime libraries; a block
// whose type has none does not run, and its outputs (and what they feed)
// are unknown while the rest runs.
//
// The order is the file's executionOrderId where every evaluated element
// has one, otherwise the data flow's (ExecutionOrder::byDataFlow). A wire
// read before the element it comes from has run this cycle carries that
// element's value of the previous cycle: that is where a loop is broken.
// A jump whose input is TRUE (or unwired) goes on at its label, forward
// only (a jump back would keep the scan from ending: it is said and never
// taken); a return ends the scan.
//
// The runtime follows the diagram: an edit (a wire, a block's new count
// of inputs, a property) takes effect at the next cycle, and the values of
// what is still there carry over. It never changes the diagram.
class Runtime : public QObject
{
    Q_OBJECT

public:
    Runtime(const Diagram &diagram, const RuntimeLibraries &libraries, QObject *parent = nullptr);
    ~Runtime() override;

    // One scan of the body.
    void cycle();
    // Back to the start: initial values, no cycles, block states cleared.
    // Forced values stay forced.
    void restart();

    quint64 cycles() const { return m_cycles; }
    // How long the last scan took, in nanoseconds.
    qint64 lastScanNanoseconds() const { return m_scanNanoseconds; }

    // What an output carries (a variable's own pin has no port name).
    Value output(const PortRef &end) const;
    // What an input reads this cycle: its wire's value as the pin's type,
    // 0 where it is unwired.
    Value input(const PortRef &end) const;
    // A declared variable's value (case aside, as IEC 61131-3 names are).
    Value variable(const QString &name) const;
    bool hasVariable(const QString &name) const;
    // The declared variables in the POU's order, then those only the
    // body's boxes name, as they were first written.
    QStringList variableNames() const;

    // Holds `name` at the value `text` gives (a literal of the variable's
    // type) every cycle until released; false with `error` when the name
    // or the value is not one. Forcing never touches the diagram.
    bool force(const QString &name, const QString &text, QString &error);
    void release(const QString &name);
    void releaseAll();
    bool isForced(const QString &name) const;
    // In the order they were forced.
    QStringList forcedNames() const;

    // Whether the element is evaluated: a block of a type the runtime
    // libraries give, whose inputs are all known.
    bool isRunning(ElementId id) const;
    // Whether an output of the block is not finite since the last cycle.
    bool isFaulty(ElementId id) const;
    // The wires that carry last cycle's value (the loops' breaks).
    const std::vector<Wire> &feedback() const;
    // The place of each evaluated element in the scan, from 1.
    const std::map<ElementId, qint64> &order() const;

Q_SIGNALS:
    // A block whose output stops being finite, or becomes finite again,
    // once each time; a variable box that names what cannot be run.
    void message(ElementId id, const QString &text);
    // After each cycle.
    void cycled();

private:
    // Eight bytes: a scan of 100,000 blocks reads a million of them.
    struct Input {
        quint32 slot;
        Value::Type to;
        enum Op : quint8 { Copy, Convert, Negate, Rising, Falling } op;
    };
    // A cache line: a scan of 100,000 blocks goes through them all.
    struct Step {
        ElementId element;
        const fbd_runtime_type *type; // null: a variable's copy, a jump, a return
        quint32 firstInput, inputCount;
        quint32 firstOutput, outputCount; // slots
        quint32 firstParameter, parameterCount;
        quint32 state;
        // The block's BOOL outputs that are negated, in m_negatedOutputs.
        quint32 firstNegated, negatedCount;
        // A jump's step to go on at (-1: never).
        qint32 target;
        int fault;
        bool copy; // a variable box written by its wire
        // A jump or a return, taken when its one input is TRUE.
        bool control;
        bool isReturn;
        bool runs;
    };

    void changed() { m_dirty = true; }
    void compile();
    // What the diagram is now, for the questions about it.
    void follow() const
    {
        if (m_dirty)
            const_cast<Runtime *>(this)->compile();
    }
    quint32 slotOf(Value::Type type, bool known);
    quint32 variableSlot(const QString &expression, Value::Type use, ElementId box);
    quint32 sourceOf(const PortRef &input, int depth = 0);
    void addInput(Step &step, const PortRef &end, Value::Type type, bool negated, bool rising, bool falling);
    void evaluate(Step &step);
    void applyForced();
    Value slotValue(quint32 slot) const;
    static QString key(const QString &name) { return name.trimmed().toUpper(); }

    const Diagram &m_diagram;
    const RuntimeLibraries &m_libraries;
    bool m_dirty = true;
    bool m_fresh = true;
    quint64 m_cycles = 0;
    qint64 m_scanNanoseconds = 0;

    // The values, one slot per output, variable and constant.
    std::vector<fbd_value> m_slots;
    std::vector<Value::Type> m_slotTypes;
    std::vector<char> m_known;
    std::vector<char> m_forced;
    std::vector<Step> m_steps;
    std::vector<Input> m_inputs;
    // What each input read that is not its wire's value as it is (a
    // negated or an edge input), for input(); and where an edge input's
    // last value is kept, in m_memory.
    std::vector<fbd_value> m_gathered;
    std::vector<quint32> m_inputMemory;
    std::vector<fbd_parameter> m_parameters;
    std::vector<quint32> m_negatedOutputs;
    std::vector<fbd_value> m_memory;
    std::vector<unsigned char> m_state;

    std::map<PortRef, quint32> m_outputSlot;
    std::map<PortRef, quint32> m_inputOf;      // where in m_inputs
    std::map<QString, quint32> m_variableSlot; // by key()
    QStringList m_variableNames;
    std::map<QString, Value> m_forcedValues; // by key()
    QStringList m_forcedOrder;
    std::map<ElementId, qint64> m_orderOf;
    std::map<ElementId, std::size_t> m_stepOf;
    std::vector<Wire> m_feedback;
    std::set<QString> m_said; // what a box's message said, once
    std::vector<std::pair<ElementId, QString>> m_pending;
    quint32 m_zero[5] = {};
};
