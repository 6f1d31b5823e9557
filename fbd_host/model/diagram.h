// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/blockfactory.h>
#include <model/declaration.h>
#include <model/elementid.h>
#include <model/sharedvalues.h>

#include <cblock.h>

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

// One end of a wire: a block's port by name, never by index, so a wire
// stays on its port whatever the block does to the others. A variable's
// own connection point has no name.
struct PortRef {
    ElementId element = 0;
    QString port;

    bool operator==(const PortRef &other) const { return element == other.element && port == other.port; }
    bool operator!=(const PortRef &other) const { return !(*this == other); }
    bool operator<(const PortRef &other) const
    {
        return element != other.element ? element < other.element : port < other.port;
    }
};

// From an output to an input; an input takes one wire.
struct Wire {
    PortRef from;
    PortRef to;

    bool operator==(const Wire &other) const { return from == other.from && to == other.to; }
    bool operator<(const Wire &other) const { return to != other.to ? to < other.to : from < other.from; }
};

// The points a wire bends at on its way from its output to its input, in
// the diagram's coordinates, as the user or the file placed them; empty
// for a wire the canvas routes itself.
using Route = std::vector<QPointF>;
using Routes = std::map<Wire, Route>;

// An element of an FBD diagram: a block, a variable (an expression in a
// small box) that feeds inputs, takes an output, or both (an in/out
// variable, written by one wire and read by others), a connector and its
// continuations (a named pair that carries a wire across the diagram), a
// comment, a jump to a label, a return, or another tool's element (kept
// whole, with the pins it names).
class DiagramElement
{
public:
    enum Kind {
        Block,
        InVariable,
        OutVariable,
        InOutVariable,
        Comment,
        Connector,
        Continuation,
        Label,
        Jump,
        Return,
        VendorElement
    };

    Kind kind = Block;
    // The diagram (Diagram's serial) its block's signals are connected to,
    // 0 for none: taken from a diagram the block stays connected, so that
    // its undo connects nothing anew. Whoever gives it another block sets
    // this back to 0.
    quint32 listenedBy = 0;
    ElementId id = 0; // the file's localId
    QPointF position;
    QString typeName; // blocks
    // A variable's expression, a comment's text, a connector's name, the
    // label of a label or a jump, another tool's element's alternative text.
    QString expression;
    // The position of a block in the body's order of evaluation (the
    // file's executionOrderId); 0 where none is given.
    qint64 executionOrder = 0;
    // The size the file gives the element (a variable, a connector, a
    // comment are drawn in it); empty for one of its own size.
    QSizeF size;
    // The block as its library made it; null for a variable, or for a
    // block of a type no loaded library provides (a placeholder that keeps
    // the pins the file names, as another tool's element does).
    std::unique_ptr<CBlock> block;
    // The file of the library that made the block, named while it is
    // called (LibraryCall).
    QByteArray library;
    QStringList placeholderInputs;
    QStringList placeholderOutputs;
    // A block's instance name (a function block's), drawn above it.
    QString instanceName;
    // Where the file put a block's pins (each relPosition's y, NaN where
    // it gives none), for the pins it named: the block is drawn in the
    // file's size with its pins there while it has those pins. Shared, as
    // it never changes once read; null for a block of its own layout.
    struct PinLayout {
        QStringList inputs;
        QStringList outputs;
        std::vector<qreal> inputY;
        std::vector<qreal> outputY;
    };
    std::shared_ptr<const PinLayout> pinLayout;
    // The file's pin modifiers, by port: negated, or read on an edge.
    struct PinMarks {
        QStringList negatedInputs;
        QStringList negatedOutputs;
        QStringList risingInputs;
        QStringList fallingInputs;
        bool operator==(const PinMarks &other) const
        {
            return negatedInputs == other.negatedInputs && negatedOutputs == other.negatedOutputs
                && risingInputs == other.risingInputs && fallingInputs == other.fallingInputs;
        }
        bool isEmpty() const
        {
            return negatedInputs.isEmpty() && negatedOutputs.isEmpty() && risingInputs.isEmpty()
                && fallingInputs.isEmpty();
        }
    };
    const PinMarks &pinMarks() const;
    void setPinMarks(const PinMarks &marks);

    // Its inputs and outputs as the diagram holding it last saw them, to
    // tell which ports a block's change took away; kept by that diagram.
    std::pair<QStringList, QStringList> seenPorts;

    DiagramElement() = default;
    // The block goes in its library's name.
    ~DiagramElement();
    DiagramElement(const DiagramElement &) = delete;
    DiagramElement &operator=(const DiagramElement &) = delete;

    QString title() const;
    QStringList inputs() const;
    QStringList outputs() const;
    bool isPlaceholder() const { return kind == Block && !block; }
    // "block", "in", "out", "inout", "comment", "connector", "continuation",
    // "label", "jump", "return", "vendor": how dumps and fbd-inspect name it.
    static const char *kindName(Kind kind);
    bool isVariable() const { return kind == InVariable || kind == OutVariable || kind == InOutVariable; }
    // Whether the user edits its text: a variable's expression, a
    // comment's text, a connector's or a label's name, a jump's label.
    bool hasEditableText() const { return kind != Block && kind != Return && kind != VendorElement; }

private:
    // Kept apart: a diagram holds thousands of elements, and most have no
    // marks.
    std::unique_ptr<PinMarks> m_pinMarks;
};

// The diagram an editor shows: elements and wires, with no widgets. Views
// follow its signals; every change goes through the primitives below,
// which DiagramCommand builds the editor's undoable actions from.
//
// It listens to every block directly, as the README's host does: when a
// block's ports change, wires on ports that are gone are dropped (and
// named in message()), the others stay.
class Diagram : public QObject
{
    Q_OBJECT

public:
    // Blocks are made by `factory` (none: every block is a placeholder).
    explicit Diagram(const BlockFactory *factory = nullptr, QObject *parent = nullptr);
    ~Diagram() override;

    const BlockFactory *factory() const { return m_factory; }
    const std::map<ElementId, std::unique_ptr<DiagramElement>> &elements() const { return m_elements; }
    const DiagramElement *element(ElementId id) const;
    // In no particular order.
    const std::vector<Wire> &wires() const { return m_wires; }

    // A new element, not yet in the diagram, with the next free id. A
    // block of an unknown type is a placeholder without pins.
    std::unique_ptr<DiagramElement> makeBlock(const QString &typeName, const QPointF &position);
    std::unique_ptr<DiagramElement> makeElement(DiagramElement::Kind kind, const QString &expression,
                                                const QPointF &position);
    // Gives a block element of the factory's type its block and library.
    void makeBlockOf(DiagramElement &element) const;
    // A new element's id: above the highest the diagram has held, below
    // the lowest once those are used up, never one of the reserved ids or
    // 0 (which some tools read as no element).
    ElementId takeId();
    // An id that something the diagram does not show (a label, another
    // tool's element) holds: no new element takes it.
    void reserveId(ElementId id);

    // The primitives. Wires must be removed before their element.
    void insertElement(std::unique_ptr<DiagramElement> element);
    std::unique_ptr<DiagramElement> removeElement(ElementId id);
    // The bend points of the wires into the element go with it: a file
    // keeps them with the input they end at.
    void setPosition(ElementId id, const QPointF &position);
    // The element's text (`expression`); its shape follows.
    void setText(ElementId id, const QString &text);
    // Its place in the order of evaluation; 0 for none.
    void setExecutionOrder(ElementId id, qint64 order);
    // The size it is drawn in (a comment's, resized); empty for its own.
    void setSize(ElementId id, const QSizeF &size);
    void addWire(const Wire &wire);
    // Its route goes with it.
    void removeWire(const Wire &wire);
    // Room for `count` wires more, to be added at once (a file's): the list
    // of wires is then as long as it needs to be.
    void reserveWires(std::size_t count);
    bool hasWire(const Wire &wire) const;
    // A wire's bend points; empty for one routed by the canvas.
    const Route &route(const Wire &wire) const;
    // Only for a wire of the diagram.
    void setRoute(const Wire &wire, const Route &route);
    // The routes of those of `wires` that have one.
    Routes routesOf(const std::vector<Wire> &wires) const;

    // Takes every element and wire of `other` in place of its own, as
    // opening a file does once the file has been read whole.
    void replaceWith(Diagram &other);

    // Writes a property of a block through Qt's property system, so the
    // block's own refusals apply. Returns whether the value changed;
    // `dropped` gets the wires the block's port change took away.
    bool writeProperty(ElementId id, const QByteArray &name, const QVariant &value,
                       std::vector<Wire> *dropped = nullptr);

    bool hasPort(const PortRef &end, bool input) const;
    // The element's input and output names as the block last said they
    // are; null for an element the diagram does not have.
    const std::pair<QStringList, QStringList> *ports(ElementId id) const;
    // A block's port's data type by its IEC 61131-3 name ("BOOL", "REAL",
    // "INT"); empty for other elements and ports it does not have.
    QString portType(const PortRef &end, bool input) const;
    const Wire *wireInto(const PortRef &input) const;
    std::vector<Wire> wiresOf(ElementId id) const;
    // The wires on an element, read where the diagram keeps them, in the
    // order they were added: for a loop that changes no wire, valid until
    // a wire of the diagram is added or removed.
    class WiresAt
    {
    public:
        class const_iterator
        {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Wire;
            using difference_type = std::ptrdiff_t;
            using pointer = const Wire *;
            using reference = const Wire &;

            const_iterator(const std::vector<Wire> *wires, const std::uint32_t *at)
                : m_wires(wires)
                , m_at(at)
            {
            }
            const Wire &operator*() const { return (*m_wires)[*m_at]; }
            const Wire *operator->() const { return &(*m_wires)[*m_at]; }
            const_iterator &operator++()
            {
                ++m_at;
                return *this;
            }
            bool operator==(const const_iterator &other) const { return m_at == other.m_at; }
            bool operator!=(const const_iterator &other) const { return m_at != other.m_at; }

        private:
            const std::vector<Wire> *m_wires;
            const std::uint32_t *m_at;
        };

        WiresAt(const std::vector<Wire> &wires, const std::vector<std::uint32_t> &indices)
            : m_wires(&wires)
            , m_indices(&indices)
        {
        }
        const_iterator begin() const { return {m_wires, m_indices->data()}; }
        const_iterator end() const { return {m_wires, m_indices->data() + m_indices->size()}; }
        bool empty() const { return m_indices->empty(); }
        std::size_t size() const { return m_indices->size(); }

    private:
        const std::vector<Wire> *m_wires;
        const std::vector<std::uint32_t> *m_indices;
    };
    WiresAt wiresAt(ElementId id) const;
    // The wires with both ends on elements of `ids`.
    std::vector<Wire> wiresAmong(const std::set<ElementId> &ids) const;

    // "除(A) (block 2)": how messages and the accessible names call it.
    QString label(ElementId id) const;
    QString describe(const PortRef &end) const;
    // "wire from O1 of block 1 to I2 of block 2": messages, the canvas's
    // accessible names.
    QString describe(const Wire &wire) const;
    // The other ends of a connector pair: a connector's continuations, a
    // continuation's connector (the elements of the other kind and the
    // same name); none for other elements.
    std::vector<ElementId> partnersOf(ElementId id) const;
    // The variables the POU declares, in the file's order.
    const std::vector<Declaration> &declarations() const { return m_declarations; }
    void setDeclarations(const std::vector<Declaration> &declarations);
    // Names declared outside the POU (the project's global variables),
    // which expressions may name too.
    void setOuterNames(const QStringList &names) { m_outerNames = names; }
    // Whether a variable box names something neither declared nor a
    // literal: it is drawn marked.
    bool namesUndeclared(ElementId id) const;
    // The elements whose type name, title or text holds `text` (case
    // aside), from top to bottom, then left to right.
    std::vector<ElementId> search(const QString &text) const;
    // Every element, port, property and wire, one line each, sorted: two
    // diagrams are the same when these are.
    QString dump() const;

Q_SIGNALS:
    void elementInserted(ElementId id);
    void elementRemoved(ElementId id);
    void elementMoved(ElementId id);
    void textChanged(ElementId id);
    void executionOrderChanged(ElementId id);
    void sizeChanged(ElementId id);
    void declarationsChanged();
    void portsChanged(ElementId id);
    // After every write, whether the block took the value or not.
    void propertyWritten(ElementId id);
    // A write that changed the property's value.
    void propertyChanged(ElementId id, const QByteArray &name);
    void wireAdded(const Wire &wire);
    void wireRemoved(const Wire &wire);
    void routeChanged(const Wire &wire);
    // A block's own message (signalErrorDisplay), or one of the diagram's.
    void message(ElementId id, const QString &text);

private Q_SLOTS:
    // A block's signals, for the element of the block that sent them.
    void blockSentPorts();
    void blockSentMessage(const QString &text);

private:
    void listen(DiagramElement *element);
    void blockPortsChanged(ElementId id);
    // The element of each block listened to. The blocks' signals are
    // connected to the slots above by name rather than to a functor that
    // holds the id: a connection's functor is an allocation of its own,
    // two for each block of a diagram.
    std::unordered_map<const QObject *, ElementId> m_blockIds;
    // Set apart from every other diagram's, for DiagramElement::listenedBy.
    const quint32 m_serial;

    const BlockFactory *m_factory;
    std::map<ElementId, std::unique_ptr<DiagramElement>> m_elements;
    std::vector<Wire> m_wires;
    // Where in m_wires the wires on each element are, at either end: a
    // diagram of 10,000 blocks looks them up at every change, and a wire is
    // found among those of its ends rather than in an index of every wire
    // (an element has a few; a copy of each wire per end and one more in
    // an index were a third of a placed block's records).
    std::unordered_map<ElementId, std::vector<std::uint32_t>> m_wiresOf;
    // Where `wire` is in m_wires, or -1.
    std::ptrdiff_t indexOf(const Wire &wire) const;
    Routes m_routes;
    // A diagram's blocks have a few lists of port names between them (a
    // division block one per input count): each element's ports are one
    // of these, shared, rather than lists of their own.
    SharedValues<QStringList> m_portNames;
    std::pair<QStringList, QStringList> portsOf(const DiagramElement &element);
    void noteId(ElementId id);

    // 0 once the ids above the highest are used up.
    ElementId m_nextId = 1;
    ElementId m_lowestId = std::numeric_limits<ElementId>::max();
    // The reserved ids, and once both ends are used up, every id held since.
    std::set<ElementId> m_reserved;
    std::vector<Wire> *m_dropped = nullptr;
    std::vector<Declaration> m_declarations;
    QStringList m_outerNames;
};
