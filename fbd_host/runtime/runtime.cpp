// SPDX-License-Identifier: BSD-3-Clause
#include "runtime.h"

#include <librarycall.h>
#include <model/executionorder.h>
#include <printable.h>
#include <runtime/runtimelibraries.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace {

// Runs a function block diagram as a cyclic scan. compile() flattens the diagram into arrays: a
// slot for each value, a step for each element that is evaluated, in scan order, and inputs,
// parameters, edge memories and block states that the steps address by index. cycle() compiles
// first when m_dirty is set, walks the steps through evaluate(), and only then emits the messages
// gathered in m_pending. Slot numbers hold for one compile only, so values that outlast it are
// carried over by element, port or variable name, and forced values are kept by name and applied
// anew each time.
Value::Type typeOf(EPortDataType type)
{
    switch (type) {
    case PortBool:
        return Value::Bool;
    case PortReal:
        return Value::Real;
    case PortInt:
        return Value::Int;
    }
    // Unknown marks a value the runtime cannot compute; compile() keeps a step with such an input
    // or output from running.
    return Value::Unknown;
}

// Only the two floating types can hold an infinity or NaN, so the others count as finite.
bool isFinite(const Value &value)
{
    if (value.type == Value::Real)
        return std::isfinite(value.value.real);
    if (value.type == Value::LReal)
        return std::isfinite(value.value.lreal);
    return true;
}

// A block's state is its own: a type asking for more than this is not run.
constexpr std::size_t LargestState = 1 << 20;

} // namespace

// Only connects; the steps come with the first compile(). The diagram is a QObject and is not
// copied, so it must live as long as the runtime is used.
Runtime::Runtime(const Diagram &diagram, const RuntimeLibraries &libraries, QObject *parent)
    : QObject(parent)
    , m_diagram(diagram)
    , m_libraries(libraries)
{
    // Whatever changes what is computed or from what; a move changes
    // neither (the order stays until the next such change).
    const Diagram *d = &diagram;
    connect(d, &Diagram::elementInserted, this, &Runtime::changed);
    connect(d, &Diagram::elementRemoved, this, &Runtime::changed);
    connect(d, &Diagram::textChanged, this, &Runtime::changed);
    connect(d, &Diagram::executionOrderChanged, this, &Runtime::changed);
    connect(d, &Diagram::declarationsChanged, this, &Runtime::changed);
    connect(d, &Diagram::portsChanged, this, &Runtime::changed);
    connect(d, &Diagram::propertyChanged, this, &Runtime::changed);
    connect(d, &Diagram::wireAdded, this, &Runtime::changed);
    connect(d, &Diagram::wireRemoved, this, &Runtime::changed);
}

Runtime::~Runtime() = default;

void Runtime::restart()
{
    // Makes compile() skip saving the old values, so variables return to their initial values and
    // block states to zero. Forced values are not cleared and apply again at once.
    m_fresh = true;
    m_dirty = true;
    m_cycles = 0;
    m_scanNanoseconds = 0;
    compile();
}

// The four arrays are parallel and must grow together. An Unknown type is never known, whatever
// the caller passes. Growing may move m_slots, so hold the index and not a pointer while
// compiling.
quint32 Runtime::slotOf(Value::Type type, bool known)
{
    m_slots.push_back(fbd_value{});
    m_slotTypes.push_back(type);
    m_known.push_back(known && type != Value::Unknown);
    m_forced.push_back(0);
    return quint32(m_slots.size() - 1);
}

// The slot a variable box reads or writes: a literal's constant, a
// declared variable, or one the box alone names.
quint32 Runtime::variableSlot(const QString &expression, Value::Type use, ElementId box)
{
    const QString text = expression.trimmed();
    // m_said outlives a compile, so rebuilding after each edit does not repeat a message about the
    // same box. The text goes to m_pending and is emitted at the end of the next cycle.
    const auto sayOnce = [&](const QString &said) {
        if (m_said.insert(QString::number(box) + QLatin1Char(':') + said).second)
            m_pending.emplace_back(box, said);
    };
    if (Expression::isLiteral(text)) {
        Value constant;
        if (!Value::parse(text, Value::Unknown, constant)) {
            sayOnce(tr("%1: the runtime does not compute %2").arg(m_diagram.label(box), printable(text)));
            return slotOf(Value::Unknown, false);
        }
        // Each literal box gets a slot of its own, entered in no variable table, so it can be
        // neither forced nor written by name.
        const quint32 slot = slotOf(constant.type, true);
        m_slots[slot] = constant.value;
        return slot;
    }
    // Looked up before the text is checked as a name, so whatever was declared is found under its
    // key.
    const auto declared = m_variableSlot.find(key(text));
    if (declared != m_variableSlot.end())
        return declared->second;
    // Only a text that is one variable name from end to end may create a variable; anything else
    // becomes an unknown slot, and what reads it does not run.
    if (text.isEmpty() || Expression::variableName(text) != text) {
        sayOnce(tr("%1: the runtime does not compute %2").arg(m_diagram.label(box), printable(text)));
        return slotOf(Value::Unknown, false);
    }
    // The first box to use the name settles its type for all later ones. If that box feeds an INT
    // input, the variable is an INT; if the use tells nothing, it is a REAL.
    const Value::Type type = use == Value::Unknown ? Value::Real : use;
    sayOnce(tr("%1: %2 is not declared; it runs as a %3 starting at 0")
                .arg(m_diagram.label(box), printable(text), QLatin1String(Value::typeName(type))));
    const quint32 slot = slotOf(type, true);
    // Entered like a declared variable, so other boxes share the slot and force() can find it.
    m_variableSlot.emplace(key(text), slot);
    m_variableNames << text;
    return slot;
}

// The slot an output's value is in; a continuation's is what its
// connector is fed.
quint32 Runtime::sourceOf(const PortRef &output, int depth)
{
    // Outputs of blocks and input variables are entered by compile() before any step is built, so
    // a step may read a block that comes later in the scan.
    const auto found = m_outputSlot.find(output);
    if (found != m_outputSlot.end())
        return found->second;
    const DiagramElement *element = m_diagram.element(output.element);
    quint32 slot = 0;
    bool resolved = false;
    // A continuation can be fed by a connector that is itself fed by a continuation. The depth
    // limit ends the recursion where such a chain closes on itself.
    if (element && element->kind == DiagramElement::Continuation && depth < 64) {
        for (const ElementId connector : m_diagram.partnersOf(output.element)) {
            if (const Wire *into = m_diagram.wireInto({connector, QString()})) {
                slot = sourceOf(into->from, depth + 1);
                resolved = true;
                break;
            }
        }
    }
    // Nothing feeds it, so its slot is unknown and its readers will not run. That differs from an
    // unwired input, which reads a known zero.
    if (!resolved)
        slot = slotOf(Value::Unknown, false);
    m_outputSlot.emplace(output, slot);
    return slot;
}

// Appends one input to `step`. All inputs of a step must be added in a row, since the step finds
// them as inputCount entries from firstInput; m_inputs and m_inputMemory grow together for the
// same reason.
void Runtime::addInput(Step &step, const PortRef &end, Value::Type type, bool negated, bool rising, bool falling)
{
    Input input{};
    const Wire *wire = m_diagram.wireInto(end);
    const Value::Type zeroType = type == Value::Unknown ? Value::Real : type;
    // An unwired input shares the constant zero slot of its type.
    input.slot = wire ? sourceOf(wire->from) : m_zero[zeroType];
    input.to = type;
    quint32 memory = 0;
    // One operation is chosen per input: rising goes before falling, and either goes before
    // negation. The marks count on BOOL inputs only.
    if (type == Value::Bool && (rising || falling)) {
        input.op = rising ? Input::Rising : Input::Falling;
        // Each edge input has its own memory of the last value, starting FALSE. The index stays 0
        // for other inputs, which never use it.
        memory = quint32(m_memory.size());
        m_memory.push_back(fbd_value{});
    } else if (type == Value::Bool && negated) {
        input.op = Input::Negate;
    } else {
        // Copy is the fast path in evaluate() and is valid only when slot and input have the same
        // type; an INT slot feeding a REAL input needs Convert.
        input.op = m_slotTypes[input.slot] == type ? Input::Copy : Input::Convert;
    }
    m_inputOf[end] = quint32(m_inputs.size());
    m_inputs.push_back(input);
    m_inputMemory.push_back(memory);
    ++step.inputCount;
}

// Rebuilds everything from the diagram. The order matters: save the old values, clear, allocate
// slots, build steps, put values back, apply forced ones, then work out what can run and which
// wires are feedback. Everything saved must be read through the old steps and slots before they
// are cleared.
void Runtime::compile()
{
    // What stays keeps its value: outputs, variables, states, faults.
    std::map<PortRef, Value> keptOutputs;
    std::map<QString, Value> keptVariables;
    std::map<ElementId,
             std::tuple<const fbd_runtime_type *, std::vector<unsigned char>, int, std::vector<fbd_value>>>
        keptSteps;
    if (!m_fresh) {
        for (const auto &entry : m_outputSlot) {
            // An unknown output has no value worth keeping; it starts again at zero if it becomes
            // known.
            if (m_known[entry.second])
                keptOutputs.emplace(entry.first, slotValue(entry.second));
        }
        for (const auto &entry : m_variableSlot)
            keptVariables.emplace(entry.first, slotValue(entry.second));
        for (const Step &step : m_steps) {
            std::vector<fbd_value> memory;
            // Only the edge memories, in the order of the inputs; the restore below walks the new
            // inputs in the same order.
            for (quint32 k = 0; k < step.inputCount; ++k) {
                const Input &input = m_inputs[step.firstInput + k];
                if (input.op == Input::Rising || input.op == Input::Falling)
                    memory.push_back(m_memory[m_inputMemory[step.firstInput + k]]);
            }
            keptSteps.emplace(
                step.element,
                std::make_tuple(step.type,
                                std::vector<unsigned char>(m_state.begin() + step.state,
                                                           m_state.begin() + step.state
                                                               + (step.type ? step.type->state_size : 0)),
                                step.fault, memory));
        }
    }
    m_slots.clear();
    m_slotTypes.clear();
    m_known.clear();
    m_forced.clear();
    m_steps.clear();
    m_inputs.clear();
    m_inputMemory.clear();
    m_parameters.clear();
    m_negatedOutputs.clear();
    m_memory.clear();
    m_state.clear();
    m_outputSlot.clear();
    m_inputOf.clear();
    m_variableSlot.clear();
    m_variableNames.clear();
    m_orderOf.clear();
    m_stepOf.clear();
    m_feedback.clear();

    // These slots are written by no step, so they stay zero and many inputs can share them.
    for (const Value::Type type : {Value::Bool, Value::Int, Value::Real, Value::LReal})
        m_zero[type] = slotOf(type, true);

    // The POU's variables at their initial values.
    std::map<quint32, Value> initial;
    for (const Declaration &declaration : m_diagram.declarations()) {
        // Where a name is declared twice, the first declaration counts.
        if (m_variableSlot.count(key(declaration.name)))
            continue;
        const Value::Type type = Value::typeNamed(declaration.type);
        const quint32 slot = slotOf(type, true);
        m_variableSlot.emplace(key(declaration.name), slot);
        m_variableNames << declaration.name;
        Value start;
        if (!declaration.initialValue.trimmed().isEmpty() && type != Value::Unknown) {
            // Only parsed values are noted here. They are written into the slots later, before the
            // kept values, so that a kept value wins.
            if (Value::parse(declaration.initialValue, type, start))
                initial[slot] = start;
            else if (m_said.insert(QStringLiteral("initial:") + declaration.name).second)
                m_pending.emplace_back(0,
                                       tr("%1's initial value %2 is not a %3; it starts at 0")
                                           .arg(printable(declaration.name), printable(declaration.initialValue),
                                                QLatin1String(Value::typeName(type))));
        }
    }

    // Every output's slot; a block's side by side, as its library writes them.
    for (const auto &entry : m_diagram.elements()) {
        const ElementId id = entry.first;
        const DiagramElement &element = *entry.second;
        switch (element.kind) {
        case DiagramElement::Block:
            if (element.block) {
                const LibraryCall::Scope calling(element.library);
                // slotOf() hands out consecutive numbers, so nothing else may allocate between the
                // ports of one block: the library writes them as one array from firstOutput.
                for (const CPort &port : element.block->outPorts())
                    m_outputSlot.emplace(PortRef{id, port.name()}, slotOf(typeOf(port.dataType()), true));
            } else {
                for (const QString &port : element.placeholderOutputs)
                    m_outputSlot.emplace(PortRef{id, port}, slotOf(Value::Unknown, false));
            }
            break;
        case DiagramElement::InVariable:
        case DiagramElement::InOutVariable: {
            Value::Type use = Value::Unknown;
            // The first wire leaving the box tells the type an undeclared name is used with.
            for (const Wire &wire : m_diagram.wiresOf(id)) {
                if (wire.from.element == id) {
                    use = Value::typeNamed(m_diagram.portType(wire.to, true));
                    break;
                }
            }
            // The box has the variable's own slot, not a copy, so a reader later in the scan sees
            // what an earlier step wrote in the same cycle.
            m_outputSlot.emplace(PortRef{id, QString()}, variableSlot(element.expression, use, id));
            break;
        }
        case DiagramElement::VendorElement:
            for (const QString &port : element.outputs())
                m_outputSlot.emplace(PortRef{id, port}, slotOf(Value::Unknown, false));
            break;
        default:
            break;
        }
    }

    // The order of the scan.
    const ExecutionOrder::Numbering flow = ExecutionOrder::byDataFlow(m_diagram);
    std::vector<const DiagramElement *> evaluated;
    bool fileOrder = true;
    for (const auto &entry : m_diagram.elements()) {
        const DiagramElement &element = *entry.second;
        if (element.kind != DiagramElement::Block && element.kind != DiagramElement::OutVariable
            && element.kind != DiagramElement::InOutVariable && element.kind != DiagramElement::Jump
            && element.kind != DiagramElement::Return && element.kind != DiagramElement::Label)
            continue;
        evaluated.push_back(&element);
        // Numbers from the diagram count only when every evaluated element has one above 0. A
        // single element without a number puts the whole scan in data flow order.
        fileOrder = fileOrder && element.executionOrder > 0;
    }
    const auto flowOf = [&](ElementId id) {
        const auto found = flow.order.find(id);
        return found == flow.order.end() ? qint64(0) : found->second;
    };
    std::sort(evaluated.begin(), evaluated.end(), [&](const DiagramElement *a, const DiagramElement *b) {
        if (fileOrder && a->executionOrder != b->executionOrder)
            return a->executionOrder < b->executionOrder;
        // Also settles equal numbers. An element the data flow order does not list counts as 0.
        return flowOf(a->id) < flowOf(b->id);
    });

    std::vector<PortRef> inputEnds;
    // Where each label is in the scan: the step after it.
    std::map<QString, qint32> labels;
    std::vector<std::pair<std::size_t, QString>> jumps;
    const quint32 alwaysTrue = slotOf(Value::Bool, true);
    m_slots[alwaysTrue].boolean = 1;
    for (const DiagramElement *element : evaluated) {
        Step step{};
        step.element = element->id;
        step.firstInput = quint32(m_inputs.size());
        step.firstParameter = quint32(m_parameters.size());
        step.state = quint32(m_state.size());
        step.target = -1;
        if (element->kind == DiagramElement::Label) {
            // A label takes no step; it stands for the index of the next one. With three steps
            // built so far it is 3, and a label at the very end equals the number of steps.
            labels.emplace(key(element->expression), qint32(m_steps.size()));
            continue;
        }
        if (element->kind == DiagramElement::Jump || element->kind == DiagramElement::Return) {
            // Unwired, it is always taken.
            const PortRef end{element->id, QString()};
            addInput(step, end, Value::Bool, element->pinMarks().negatedInputs.contains(QString()), false, false);
            // addInput() gave the unwired pin the zero slot, which would read as FALSE.
            if (!m_diagram.wireInto(end))
                m_inputs.back().slot = alwaysTrue;
            inputEnds.push_back(end);
            step.control = true;
            step.isReturn = element->kind == DiagramElement::Return;
            step.runs = true;
            // Resolved after the loop, since a forward label has not been seen yet.
            if (!step.isReturn)
                jumps.emplace_back(m_steps.size(), element->expression);
            m_stepOf[element->id] = m_steps.size();
            m_orderOf[element->id] = qint64(m_steps.size()) + 1;
            m_steps.push_back(std::move(step));
            continue;
        }
        if (element->kind == DiagramElement::Block) {
            if (!element->block) {
                // A block without its library object still takes a step, so isRunning() can answer
                // for it, but gets no entry in m_orderOf. The order numbers can therefore skip
                // one.
                step.runs = false;
                m_stepOf[element->id] = m_steps.size();
                m_steps.push_back(std::move(step));
                continue;
            }
            const LibraryCall::Scope calling(element->library);
            // Null when the libraries have no runtime type of that name; the block then keeps its
            // slots but does not run.
            step.type = m_libraries.find(element->typeName);
            const DiagramElement::PinMarks &marks = element->pinMarks();
            for (const CPort &port : element->block->inPorts()) {
                addInput(step, {element->id, port.name()}, typeOf(port.dataType()),
                         marks.negatedInputs.contains(port.name()), marks.risingInputs.contains(port.name()),
                         marks.fallingInputs.contains(port.name()));
                inputEnds.push_back({element->id, port.name()});
            }
            const QVector<CPort> &outputs = element->block->outPorts();
            step.outputCount = quint32(outputs.size());
            // The first port's slot stands for all of them, as they lie side by side in port
            // order.
            step.firstOutput = outputs.isEmpty() ? 0 : m_outputSlot.at({element->id, outputs.first().name()});
            step.firstNegated = quint32(m_negatedOutputs.size());
            for (int k = 0; k < outputs.size(); ++k) {
                if (typeOf(outputs.at(k).dataType()) == Value::Bool
                    && marks.negatedOutputs.contains(outputs.at(k).name()))
                    m_negatedOutputs.push_back(quint32(k));
            }
            step.negatedCount = quint32(m_negatedOutputs.size()) - step.firstNegated;
            if (step.type && step.type->parameters) {
                // The list of names ends with a null pointer. Values are read here and not in the
                // scan, each stored both as an integer and as a floating number, in the order the
                // type names them.
                for (const char *const *name = step.type->parameters; *name; ++name) {
                    const QVariant value = element->block->property(*name);
                    m_parameters.push_back({value.toLongLong(), value.toDouble()});
                    ++step.parameterCount;
                }
            }
            if (step.type && step.type->state_size > LargestState) {
                if (m_said.insert(QStringLiteral("state:") + element->typeName).second)
                    m_pending.emplace_back(element->id,
                                           tr("%1: its type asks for %2 bytes of state; it does not run")
                                               .arg(m_diagram.label(element->id))
                                               .arg(step.type->state_size));
                // With no type the step is treated like one whose library is missing, and no state
                // is set aside for it.
                step.type = nullptr;
            }
            if (step.type && step.type->state_size) {
                // Rounds the offset up to a multiple of 16: after 20 bytes in use, (20 + 15) / 16
                // * 16 gives 32. The bytes added by resize() are zero, which is the state a new
                // block starts with.
                step.state = quint32((m_state.size() + 15) / 16 * 16);
                m_state.resize(step.state + step.type->state_size);
            }
            step.runs = step.type != nullptr;
        } else {
            // A variable box written by its wire.
            const QString text = element->expression.trimmed();
            if (Expression::isLiteral(text)) {
                if (m_said.insert(QString::number(element->id) + QStringLiteral(":literal")).second)
                    m_pending.emplace_back(
                        element->id,
                        tr("%1: a constant cannot be written; it is left out").arg(m_diagram.label(element->id)));
                continue;
            }
            const auto known = m_outputSlot.find({element->id, QString()});
            // A box that is also read already has its slot from the pass above. Otherwise the
            // variable is looked up here, and an undeclared one takes the type of the output wired
            // to the box.
            const quint32 target = known != m_outputSlot.end()
                ? known->second
                : variableSlot(
                    element->expression,
                    Value::typeNamed(m_diagram.portType(m_diagram.wireInto({element->id, QString()})
                                                            ? m_diagram.wireInto({element->id, QString()})->from
                                                            : PortRef{},
                                                        false)),
                    element->id);
            // The input takes the type of the target slot, so the copy in evaluate() writes a
            // value already converted.
            addInput(step, {element->id, QString()}, m_slotTypes[target],
                     element->pinMarks().negatedInputs.contains(QString()), false, false);
            inputEnds.push_back({element->id, QString()});
            step.firstOutput = target;
            step.outputCount = 1;
            step.copy = true;
            step.runs = true;
        }
        m_stepOf[element->id] = m_steps.size();
        m_orderOf[element->id] = qint64(m_steps.size()) + 1;
        m_steps.push_back(std::move(step));
    }
    // One entry for each input, sized once all steps exist; evaluate() and input() use the same
    // index as in m_inputs.
    m_gathered.assign(m_inputs.size(), fbd_value{});
    for (const auto &jump : jumps) {
        Step &step = m_steps[jump.first];
        const auto label = labels.find(key(jump.second));
        const QString said = QString::number(step.element) + QStringLiteral(":jump:") + jump.second;
        // A jump whose label cannot be used keeps target -1, and the scan goes on with the next
        // step.
        if (label == labels.end()) {
            if (m_said.insert(said).second)
                m_pending.emplace_back(step.element,
                                       tr("%1: the body has no label %2; the jump is never taken")
                                           .arg(m_diagram.label(step.element), printable(jump.second)));
        } else if (label->second <= qint32(jump.first)) {
            if (m_said.insert(said).second)
                m_pending.emplace_back(
                    step.element,
                    tr("%1: %2 comes before it in the scan; a jump back would keep the scan from "
                       "ending, and is never taken")
                        .arg(m_diagram.label(step.element), printable(jump.second)));
        } else {
            // A target is always greater than the jump's own index, and this is what guarantees
            // that each scan ends.
            step.target = label->second;
        }
    }

    // Values: where the element and its type stayed, what it had.
    for (const auto &entry : initial)
        m_slots[entry.first] = entry.second.value;
    // A variable that started at 5 and has reached 12 is still 12 after a wire is added. If its
    // type was changed it stays at its new initial value, since the old bits would mean something
    // else.
    for (const auto &entry : keptVariables) {
        const auto slot = m_variableSlot.find(entry.first);
        if (slot != m_variableSlot.end() && entry.second.type == m_slotTypes[slot->second])
            m_slots[slot->second] = entry.second.value;
    }
    // Only block outputs are put back. A literal box edited from 5 to 7 would otherwise get its 5
    // back, and variable boxes are covered by the loop above.
    for (const auto &entry : keptOutputs) {
        const auto slot = m_outputSlot.find(entry.first);
        if (slot != m_outputSlot.end() && entry.second.type == m_slotTypes[slot->second]
            && m_diagram.element(entry.first.element)
            && m_diagram.element(entry.first.element)->kind == DiagramElement::Block)
            m_slots[slot->second] = entry.second.value;
    }
    for (Step &step : m_steps) {
        const auto kept = keptSteps.find(step.element);
        // State bytes mean something only to the type that wrote them, so a block whose runtime
        // type has changed starts afresh.
        if (kept == keptSteps.end() || std::get<0>(kept->second) != step.type)
            continue;
        const std::vector<unsigned char> &state = std::get<1>(kept->second);
        if (step.type && state.size() == step.type->state_size && !state.empty())
            std::memcpy(m_state.data() + step.state, state.data(), state.size());
        // Keeping the fault stops a block that was already faulty from being reported again after
        // every edit.
        step.fault = std::get<2>(kept->second);
        const std::vector<fbd_value> &memory = std::get<3>(kept->second);
        std::size_t next = 0;
        // Without this, an input that stayed TRUE through an edit would look like a new rising
        // edge, because fresh memories are FALSE.
        for (quint32 k = 0; k < step.inputCount && next < memory.size(); ++k) {
            const Input &input = m_inputs[step.firstInput + k];
            if (input.op == Input::Rising || input.op == Input::Falling)
                m_memory[m_inputMemory[step.firstInput + k]] = memory[next++];
        }
    }
    // After the kept values, so that the forced one wins, and before the search below, which
    // leaves forced slots known.
    applyForced();

    // What cannot be known: the outputs of what does not run, and all
    // that reads them.
    for (bool changing = true; changing;) {
        // Repeats until a pass changes nothing, as one stopped step can stop others earlier or
        // later in the scan. If A cannot run, its output becomes unknown, then B that reads it
        // stops, then C that reads B. Slots only ever go from known to unknown, so the loop ends.
        changing = false;
        for (Step &step : m_steps) {
            bool known = step.copy || step.control || step.type != nullptr;
            for (quint32 k = 0; known && k < step.inputCount; ++k) {
                const Input &input = m_inputs[step.firstInput + k];
                // Unwired inputs pass, because the zero slots are known.
                known = m_known[input.slot] && input.to != Value::Unknown;
            }
            for (quint32 k = 0; known && k < step.outputCount; ++k)
                known = m_slotTypes[step.firstOutput + k] != Value::Unknown;
            step.runs = known;
            if (known)
                continue;
            for (quint32 k = 0; k < step.outputCount; ++k) {
                const quint32 slot = step.firstOutput + k;
                // A forced variable stays known even when the step writing it cannot run, so
                // forcing it lets its readers run.
                if (m_known[slot] && !m_forced[slot]) {
                    m_known[slot] = 0;
                    changing = true;
                }
            }
        }
    }

    // Wires read before their output is written this cycle.
    std::map<quint32, std::size_t> writer;
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        for (quint32 k = 0; k < m_steps[i].outputCount; ++k)
            writer.emplace(m_steps[i].firstOutput + k, i);
    }
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        for (quint32 k = 0; k < m_steps[i].inputCount; ++k) {
            const auto from = writer.find(m_inputs[m_steps[i].firstInput + k].slot);
            // Step 2 reading a slot written by step 5 sees the value of the last cycle, so its
            // wire is feedback; so is a step reading its own output. A slot without a writer, such
            // as a constant, never is.
            if (from == writer.end() || from->second < i)
                continue;
            if (const Wire *wire = m_diagram.wireInto(inputEnds[m_steps[i].firstInput + k]))
                m_feedback.push_back(*wire);
        }
    }
    m_fresh = false;
    m_dirty = false;
}

// Writes each forced value into its variable's current slot and marks it known. The marks are lost
// whenever compile() clears the slots, so it must run in every compile.
void Runtime::applyForced()
{
    for (auto it = m_forcedValues.begin(); it != m_forcedValues.end();) {
        const auto slot = m_variableSlot.find(it->first);
        // The body has no such variable at the moment. The value is kept, and takes effect again
        // if the variable comes back.
        if (slot == m_variableSlot.end()) {
            ++it;
            continue;
        }
        // The value was parsed for the type the variable had when it was forced; the declaration
        // may have changed since.
        m_slots[slot->second] = it->second.as(m_slotTypes[slot->second]).value;
        m_forced[slot->second] = 1;
        m_known[slot->second] = 1;
        ++it;
    }
}

// Gathers the inputs of one step, then either copies the value to a variable or calls the library.
// Must be called only for a step with runs set and control unset: a block step is then sure to
// have a type.
void Runtime::evaluate(Step &step)
{
    // A block's inputs side by side, as its library reads them: on the
    // stack for any ordinary block, so that a scan writes nothing but
    // the outputs.
    fbd_value local[64];
    // More than 64 inputs do not fit on the stack; the step then uses its own stretch of
    // m_gathered.
    fbd_value *gathered = step.inputCount <= 64 ? local : m_gathered.data() + step.firstInput;
    const Input *inputs = m_inputs.data() + step.firstInput;
    for (quint32 k = 0; k < step.inputCount; ++k) {
        const Input &input = inputs[k];
        // Nothing is stored in m_gathered here, as input() reads a plain copy from the slot
        // itself.
        if (Q_LIKELY(input.op == Input::Copy)) {
            gathered[k] = m_slots[input.slot];
            continue;
        }
        const Value from{m_slotTypes[input.slot], m_slots[input.slot]};
        const bool now = from.as(Value::Bool).value.boolean != 0;
        switch (input.op) {
        case Input::Copy:
        case Input::Convert:
            gathered[k] = from.as(input.to).value;
            break;
        case Input::Negate:
            gathered[k] = fbd_value{};
            gathered[k].boolean = !now;
            break;
        case Input::Rising:
        case Input::Falling: {
            fbd_value &last = m_memory[m_inputMemory[step.firstInput + k]];
            // Compares with the last evaluation of this step. For the values TRUE, TRUE, FALSE,
            // Rising gives TRUE, FALSE, FALSE and Falling gives FALSE, FALSE, TRUE. A step skipped
            // by a jump leaves its memory as it was.
            const bool before = last.boolean != 0;
            last.boolean = now;
            gathered[k] = fbd_value{};
            gathered[k].boolean = input.op == Input::Rising ? (now && !before) : (!now && before);
            break;
        }
        }
        // Kept for input(), which cannot work out an edge afterwards since the memory has already
        // moved on.
        m_gathered[step.firstInput + k] = gathered[k];
    }
    if (step.copy) {
        // A forced variable ignores what the diagram writes to it.
        if (!m_forced[step.firstOutput])
            m_slots[step.firstOutput] = gathered[0];
        return;
    }
    // The library works directly on the runtime's arrays: outputs land in the slots at once, and
    // the state pointer is null for a type without state.
    const fbd_block_io io{gathered,
                          step.inputCount,
                          m_slots.data() + step.firstOutput,
                          step.outputCount,
                          m_parameters.data() + step.firstParameter,
                          step.parameterCount,
                          step.type->state_size ? m_state.data() + step.state : nullptr};
    const int fault = step.type->evaluate(&io);
    // Negation is applied in the slot itself, so every reader, output() included, sees the negated
    // value.
    for (quint32 n = 0; n < step.negatedCount; ++n) {
        fbd_value &output = m_slots[step.firstOutput + m_negatedOutputs[step.firstNegated + n]];
        output.boolean = !output.boolean;
    }
    // Still faulty or still sound: nothing to say. While a fault lasts only its code is brought up
    // to date.
    if ((fault != 0) == (step.fault != 0)) {
        if (fault)
            step.fault = fault;
        return;
    }
    step.fault = fault;
    // Said once as it begins and once as it ends, never every cycle.
    const DiagramElement *element = m_diagram.element(step.element);
    const QStringList outputs = element->outputs();
    const QStringList inputNames = element->inputs();
    QString output = outputs.value(0);
    Value shown = slotValue(step.firstOutput);
    // Names the first output that is not finite, or the first output when all are finite.
    for (quint32 k = 0; k < step.outputCount; ++k) {
        const Value value = slotValue(step.firstOutput + k);
        if (!isFinite(value)) {
            output = outputs.value(int(k));
            shown = value;
            break;
        }
    }
    const QString label = m_diagram.label(step.element);
    if (!fault) {
        m_pending.emplace_back(step.element, tr("%1: %2 is finite again (%3)").arg(label, output, shown.text()));
    } else if (fault > 0 && quint32(fault) <= step.inputCount) {
        const Value input{inputs[fault - 1].to, gathered[fault - 1]};
        m_pending.emplace_back(step.element,
                               tr("%1: %2 is %3, from %4 = %5")
                                   .arg(label, output, shown.text(), inputNames.value(fault - 1), input.text()));
    } else {
        m_pending.emplace_back(step.element, tr("%1: %2 is %3").arg(label, output, shown.text()));
    }
}

// One scan. Any compile happens before the loop, so the steps and the slots they refer to stay
// fixed while it runs.
void Runtime::cycle()
{
    if (m_dirty)
        compile();
    // Started after compile(), so the time measured covers the steps alone, without rebuilding or
    // messages.
    QElapsedTimer timer;
    timer.start();
    const std::size_t count = m_steps.size();
    for (std::size_t i = 0; i < count; ++i) {
        Step &step = m_steps[i];
        if (!step.runs)
            continue;
        if (Q_UNLIKELY(step.control)) {
            const Input &input = m_inputs[step.firstInput];
            bool taken = Value{m_slotTypes[input.slot], m_slots[input.slot]}.as(Value::Bool).value.boolean != 0;
            if (input.op == Input::Negate)
                taken = !taken;
            // For input(), which shows a negated pin from here.
            m_gathered[step.firstInput].boolean = taken;
            // Ends the scan for this cycle only; steps after it keep the outputs they had.
            if (taken && step.isReturn)
                break;
            if (taken && step.target >= 0)
                i = std::size_t(step.target) - 1;
            continue;
        }
        evaluate(step);
    }
    m_scanNanoseconds = timer.nsecsElapsed();
    ++m_cycles;
    // Told after the scan: a listener may change the diagram.
    std::vector<std::pair<ElementId, QString>> pending;
    // Swapped out first, because a listener that forces a variable or restarts causes a compile
    // that may add to m_pending. Such messages wait for the next cycle.
    pending.swap(m_pending);
    for (const auto &said : pending)
        Q_EMIT message(said.first, said.second);
    Q_EMIT cycled();
}

Value Runtime::slotValue(quint32 slot) const
{
    // An unknown slot still holds bits, which must not be shown as a value.
    if (slot >= m_slots.size() || !m_known[slot])
        return Value();
    return Value{m_slotTypes[slot], m_slots[slot]};
}

Value Runtime::output(const PortRef &end) const
{
    const auto found = m_outputSlot.find(end);
    return found == m_outputSlot.end() ? Value() : slotValue(found->second);
}

// What the element reads at this pin, after conversion, negation or edge detection, which may
// differ from the value on the wire.
Value Runtime::input(const PortRef &end) const
{
    const auto found = m_inputOf.find(end);
    if (found == m_inputOf.end())
        return Value();
    const Input &input = m_inputs[found->second];
    const Value from = slotValue(input.slot);
    if (from.type == Value::Unknown || input.to == Value::Unknown)
        return Value();
    // These show what the last evaluation used, and read FALSE after a compile until the step has
    // run again. Plain and converted inputs are worked out from the slot as it is now.
    if (input.op == Input::Rising || input.op == Input::Falling || input.op == Input::Negate) {
        Value read{Value::Bool, m_gathered[found->second]};
        return read;
    }
    return from.as(input.to);
}

Value Runtime::variable(const QString &name) const
{
    const auto found = m_variableSlot.find(key(name));
    return found == m_variableSlot.end() ? Value() : slotValue(found->second);
}

bool Runtime::hasVariable(const QString &name) const
{
    follow();
    return m_variableSlot.count(key(name)) > 0;
}

QStringList Runtime::variableNames() const
{
    follow();
    return m_variableNames;
}

bool Runtime::force(const QString &name, const QString &text, QString &error)
{
    // The name and its type must be looked up in the current diagram, not in the one compiled
    // before the last change.
    if (m_dirty)
        compile();
    const auto slot = m_variableSlot.find(key(name));
    if (slot == m_variableSlot.end()) {
        error = tr("%1 is no variable of this body").arg(printable(name));
        return false;
    }
    const Value::Type type = m_slotTypes[slot->second];
    Value value;
    // Everything is checked before anything is stored, so a refused text leaves an earlier forced
    // value in place.
    if (type == Value::Unknown || !Value::parse(text, type, value)) {
        error = type == Value::Unknown
            ? tr("%1 is of a type the runtime does not compute").arg(printable(name))
            : tr("%1 is not a %2 for %3")
                  .arg(printable(text), QLatin1String(Value::typeName(type)), printable(name));
        return false;
    }
    // Forcing a variable again changes its value but not its place in the list. The list takes the
    // spelling from m_variableNames, so a name typed in another form with the same key is shown as
    // the body has it.
    if (!m_forcedValues.count(key(name)))
        m_forcedOrder << m_variableNames.value(
            int(std::find_if(m_variableNames.begin(), m_variableNames.end(),
                             [&](const QString &n) { return key(n) == key(name); })
                - m_variableNames.begin()),
            name);
    m_forcedValues[key(name)] = value;
    // Known from now on, and what it feeds runs again.
    m_dirty = true;
    compile();
    return true;
}

void Runtime::release(const QString &name)
{
    // Not forced, so no compile is needed.
    if (!m_forcedValues.erase(key(name)))
        return;
    for (int k = 0; k < m_forcedOrder.size(); ++k) {
        if (key(m_forcedOrder.at(k)) == key(name)) {
            m_forcedOrder.removeAt(k);
            break;
        }
    }
    // The compile carries the forced value over like any other, so the variable keeps it until a
    // step writes something else.
    m_dirty = true;
    compile();
}

void Runtime::releaseAll()
{
    m_forcedValues.clear();
    m_forcedOrder.clear();
    m_dirty = true;
    compile();
}

bool Runtime::isForced(const QString &name) const
{
    // Asks the stored values and not the slots, so it is also true for a forced variable the body
    // does not have at the moment.
    return m_forcedValues.count(key(name)) > 0;
}

QStringList Runtime::forcedNames() const
{
    return m_forcedOrder;
}

const std::vector<Wire> &Runtime::feedback() const
{
    follow();
    return m_feedback;
}

const std::map<ElementId, qint64> &Runtime::order() const
{
    follow();
    return m_orderOf;
}

bool Runtime::isRunning(ElementId id) const
{
    follow();
    const auto found = m_stepOf.find(id);
    // False for an element without a step, such as a label or an input variable, and for a step
    // stopped by something unknown.
    return found != m_stepOf.end() && m_steps[found->second].runs;
}

bool Runtime::isFaulty(ElementId id) const
{
    const auto found = m_stepOf.find(id);
    // Tells the result of the last evaluation; a step that has since stopped running or been
    // jumped over keeps its fault.
    return found != m_stepOf.end() && m_steps[found->second].fault != 0;
}
