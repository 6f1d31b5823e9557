// SPDX-License-Identifier: BSD-3-Clause
#include "bodyreader.h"

#include <librarycall.h>
#include <plcopen/elementnodes.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using ElementNodes::at;

namespace {

// Reads the elements and wires of one FBD body; the first problem stops it
// with a message naming the file, line and column.
class BodyReader
{
    // Messages are translated in the context DiagramDocument, the one danglingWires() names as
    // well.
    Q_DECLARE_TR_FUNCTIONS(DiagramDocument)

public:
    BodyReader(const QString &name, const Diagram &diagram)
        : m_name(name)
        , m_diagram(diagram)
    {
    }

    // Set by fail(). The results below are filled as the reading goes on, so after a failure they
    // hold only part of the body and must not be used.
    QString error;
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    Routes routes;
    // The node each element was read from, by localId. Sharing ownership keeps the nodes alive for
    // as long as this map is kept.
    std::map<ElementId, std::shared_ptr<XmlNode>> origins;
    // Neither pointer owns anything: the elements belong to the vector above and the nodes are
    // held by origins, so these pairs are valid only together with both.
    std::vector<std::pair<DiagramElement *, const XmlNode *>> blocks; // their properties are read after

    // Runs over the body twice: all ids are collected first, since a connection may refer to an
    // element that comes later in the file.
    bool read(XmlNode *body)
    {
        if (!collectIds(body))
            return false;
        for (const auto &shared : body->children) {
            // Nodes that are not elements, such as text between the tags, are passed over.
            if (shared->kind != XmlNode::Element)
                continue;
            LibraryCall::tick();
            const QString kind = shared->localName();
            if (kind == QLatin1String("inVariable") || kind == QLatin1String("outVariable")
                || kind == QLatin1String("inOutVariable")) {
                if (!readVariable(shared))
                    return false;
            } else if (kind == QLatin1String("block")) {
                if (!readBlock(shared))
                    return false;
            } else if (kind == QLatin1String("comment")) {
                if (!readComment(shared))
                    return false;
            } else if (kind == QLatin1String("connector") || kind == QLatin1String("continuation")) {
                if (!readConnector(shared))
                    return false;
            } else if (kind == QLatin1String("label") || kind == QLatin1String("jump")
                       || kind == QLatin1String("return")) {
                if (!readJump(shared))
                    return false;
            } else if (kind == QLatin1String("vendorElement")) {
                if (!readVendorElement(shared))
                    return false;
            } // anything else of the body is kept as it is
        }
        return true;
    }

private:
    // Returns false so that a caller can report and give up in one statement.
    bool fail(const XmlNode *node, const QString &what)
    {
        error = at(m_name, node, what);
        return false;
    }

    // A missing attribute fails like a malformed one, as an empty text is no number. The target is
    // written only on success.
    bool readId(const XmlNode *node, const QString &attribute, ElementId *id)
    {
        bool ok = false;
        const ElementId value = node->attribute(attribute).toULongLong(&ok);
        if (!ok)
            return fail(node,
                        tr("%1 \"%2\" is not a number from 0 to %3")
                            .arg(attribute, node->attribute(attribute))
                            .arg(std::numeric_limits<ElementId>::max()));
        *id = value;
        return true;
    }

    // The position is required: an element without one stops the reading of the whole body, unlike
    // a missing size or order, which common() lets pass.
    bool readPosition(const XmlNode *element, QPointF *position)
    {
        const XmlNode *node = element->child(QStringLiteral("position"));
        if (!node)
            return fail(element, tr("the element has no position"));
        bool okX = false;
        bool okY = false;
        const double x = node->attribute(QStringLiteral("x")).toDouble(&okX);
        const double y = node->attribute(QStringLiteral("y")).toDouble(&okY);
        // Far beyond any canvas: the view could not show it.
        if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9)
            return fail(node, tr("the position is not a pair of numbers within ±1e9"));
        *position = QPointF(x, y);
        return true;
    }

    // Every localId of the body, whatever element carries it.
    bool collectIds(XmlNode *body)
    {
        for (XmlNode *node : body->childElements()) {
            // An element without an id is let through here. The kinds that become diagram elements
            // are refused by common(); others may do without.
            if (node->attribute(QStringLiteral("localId")).isEmpty())
                continue;
            ElementId id = 0;
            if (!readId(node, QStringLiteral("localId"), &id))
                return false;
            // The set holds the ids of elements that are not shown as well, so a wire may start at
            // one of them and unshownIds() can tell them later.
            if (!m_ids.insert(id).second)
                return fail(node, tr("localId %1 is used twice").arg(id));
        }
        return true;
    }

    // The file keeps a wire at its receiving end: each connection names the source, and the pin it
    // stands in is the target. A connection to element 3 found in pin IN1 of block 7 becomes the
    // wire from 3 to 7.IN1. One pin may hold several connections.
    bool readConnections(const XmlNode *point, const PortRef &to)
    {
        // A pin without a connection point is simply not wired, which is no error.
        if (!point)
            return true;
        for (const XmlNode *connection : point->childElements(QStringLiteral("connection"))) {
            ElementId from = 0;
            if (!readId(connection, QStringLiteral("refLocalId"), &from))
                return false;
            // Checked against all ids of the body, not only those read so far, so the order of the
            // elements does not matter.
            if (!m_ids.count(from))
                return fail(connection, tr("refLocalId %1 names no element of this diagram").arg(from));
            const Wire wire{{from, connection->attribute(QStringLiteral("formalParameter"))}, to};
            wires.push_back(wire);
            // Points beyond any canvas leave the wire to the canvas's route:
            // the element still opens.
            const std::optional<Route> bends = ElementNodes::connectionBends(*connection);
            // A route is kept only where the file gives bend points; a wire without an entry is
            // routed by the canvas.
            if (bends && !bends->empty())
                routes[wire] = *bends;
        }
        return true;
    }

    // Reads what every kind of element has in common and leaves the kind and its texts to the
    // caller. A null result means that the error is already set, so callers just return false.
    std::unique_ptr<DiagramElement> common(const std::shared_ptr<XmlNode> &node)
    {
        auto element = std::make_unique<DiagramElement>();
        // Tested apart from readId() to give a missing id its own message.
        if (node->attribute(QStringLiteral("localId")).isEmpty()) {
            fail(node.get(), tr("the element has no localId"));
            return nullptr;
        }
        if (!readId(node.get(), QStringLiteral("localId"), &element->id)
            || !readPosition(node.get(), &element->position))
            return nullptr;
        // An order beyond what the model counts stays in the file, unshown.
        bool okOrder = false;
        // A missing, zero, negative or overflowing number leaves the order at its default and does
        // not stop the reading.
        const qint64 order = node->attribute(QStringLiteral("executionOrderId")).toLongLong(&okOrder);
        if (okOrder && order > 0)
            element->executionOrder = order;
        bool okWidth = false;
        bool okHeight = false;
        // The size is taken only when both sides are usable: 80 by 0, or a width without a height,
        // leaves the element without a size from the file, and readPinLayout() then may have none
        // to work with.
        const qreal width = node->attribute(QStringLiteral("width")).toDouble(&okWidth);
        const qreal height = node->attribute(QStringLiteral("height")).toDouble(&okHeight);
        // A size beyond what a canvas draws is the file's own business.
        if (okWidth && okHeight && width > 0 && height > 0 && width < 1e6 && height < 1e6)
            element->size = QSizeF(width, height);
        origins[element->id] = node;
        return element;
    }

    // Serves the three kinds of variable box, which differ only in whether they take a wire.
    bool readVariable(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        const QString kind = node->localName();
        element->kind = kind == QLatin1String("inVariable") ? DiagramElement::InVariable
            : kind == QLatin1String("outVariable")          ? DiagramElement::OutVariable
                                                            : DiagramElement::InOutVariable;
        const XmlNode *expression = node->child(QStringLiteral("expression"));
        element->expression = expression ? expression->innerText() : QString();
        // An input variable only gives a value, so it has no pin to read connections for. The
        // other two have a single input, whose port name is empty.
        if (element->kind != DiagramElement::InVariable
            && !readConnections(node->child(QStringLiteral("connectionPointIn")), {element->id, QString()}))
            return false;
        elements.push_back(std::move(element));
        return true;
    }

    bool readComment(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        element->kind = DiagramElement::Comment;
        const XmlNode *content = node->child(QStringLiteral("content"));
        element->expression = content ? ElementNodes::formattedText(*content).trimmed() : QString();
        elements.push_back(std::move(element));
        return true;
    }

    // One end of a named pair: the connector takes the wire, each
    // continuation of the same name gives it on.
    bool readConnector(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        const bool connector = node->localName() == QLatin1String("connector");
        element->kind = connector ? DiagramElement::Connector : DiagramElement::Continuation;
        element->expression = node->attribute(QStringLiteral("name"));
        // A continuation gets its value through the name it shares with a connector, so it has no
        // incoming wire to read.
        if (connector
            && !readConnections(node->child(QStringLiteral("connectionPointIn")), {element->id, QString()}))
            return false;
        elements.push_back(std::move(element));
        return true;
    }

    // A label, a jump to one (both name it), or a return: the jump and the
    // return take the wire that decides them.
    bool readJump(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        const QString kind = node->localName();
        element->kind = kind == QLatin1String("label") ? DiagramElement::Label
            : kind == QLatin1String("jump")            ? DiagramElement::Jump
                                                       : DiagramElement::Return;
        element->expression = node->attribute(QStringLiteral("label"));
        // A label is only a target and takes no wire.
        if (element->kind != DiagramElement::Label
            && !readConnections(node->child(QStringLiteral("connectionPointIn")), {element->id, QString()}))
            return false;
        elements.push_back(std::move(element));
        return true;
    }

    // Another tool's element: its alternative text and the pins it names,
    // the wires into them; the rest stays in the file as it is.
    bool readVendorElement(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        element->kind = DiagramElement::VendorElement;
        const XmlNode *text = node->child(QStringLiteral("alternativeText"));
        element->expression = text ? ElementNodes::formattedText(*text).trimmed() : QString();
        // Needs the size that common() has just read, as it checks the pins' heights against it.
        readPinLayout(*node, *element);
        for (const XmlNode *variable : variables(node.get(), QStringLiteral("inputVariables"))) {
            const QString port = variable->attribute(QStringLiteral("formalParameter"));
            // The pins come from the file, and each is added under the same name its wires use as
            // their target, so the two match.
            element->placeholderInputs << port;
            if (!readConnections(variable->child(QStringLiteral("connectionPointIn")), {element->id, port}))
                return false;
        }
        for (const XmlNode *variable : variables(node.get(), QStringLiteral("outputVariables")))
            element->placeholderOutputs << variable->attribute(QStringLiteral("formalParameter"));
        elements.push_back(std::move(element));
        return true;
    }

    // Collects the marks of all pins into lists of port names. Negation and edge are read
    // independently, so one input can be in both a negated and an edge list; for outputs only
    // negation is read.
    static void readPinMarks(const XmlNode &node, DiagramElement::PinMarks &marks)
    {
        const auto isTrue = [](const QString &value) {
            // The two spellings of true that an XML Schema boolean allows.
            return value == QLatin1String("true") || value == QLatin1String("1");
        };
        for (const XmlNode *variable : variables(&node, QStringLiteral("inputVariables"))) {
            const QString port = variable->attribute(QStringLiteral("formalParameter"));
            if (isTrue(variable->attribute(QStringLiteral("negated"))))
                marks.negatedInputs << port;
            const QString edge = variable->attribute(QStringLiteral("edge"));
            // Any other value, or none, leaves the input without an edge mark.
            if (edge == QLatin1String("rising"))
                marks.risingInputs << port;
            else if (edge == QLatin1String("falling"))
                marks.fallingInputs << port;
        }
        for (const XmlNode *variable : variables(&node, QStringLiteral("outputVariables"))) {
            if (isTrue(variable->attribute(QStringLiteral("negated"))))
                marks.negatedOutputs << variable->attribute(QStringLiteral("formalParameter"));
        }
    }

    // The pins' heights the file laid the block out with, where it gives
    // the block a size to lay them out in.
    static void readPinLayout(const XmlNode &node, DiagramElement &element)
    {
        if (element.size.isEmpty())
            return;
        auto layout = std::make_shared<DiagramElement::PinLayout>();
        bool any = false;
        // Gives NaN for a pin without a usable height, so that the heights stay in step with the
        // names. In a block 60 high a pin at 20 keeps its height, while one at 80 gets NaN.
        const auto heightOf = [&](const XmlNode *point) {
            const XmlNode *position = point ? point->child(QStringLiteral("relPosition")) : nullptr;
            bool ok = false;
            const qreal y = position ? position->attribute(QStringLiteral("y")).toDouble(&ok) : 0;
            // Written as a negated range test so that a NaN from the file is refused as well,
            // since it fails every comparison.
            if (!ok || !(y >= 0 && y <= element.size.height()))
                return std::numeric_limits<qreal>::quiet_NaN();
            any = true;
            return y;
        };
        for (const XmlNode *variable : variables(&node, QStringLiteral("inputVariables"))) {
            layout->inputs << variable->attribute(QStringLiteral("formalParameter"));
            layout->inputY.push_back(heightOf(variable->child(QStringLiteral("connectionPointIn"))));
        }
        for (const XmlNode *variable : variables(&node, QStringLiteral("outputVariables"))) {
            layout->outputs << variable->attribute(QStringLiteral("formalParameter"));
            layout->outputY.push_back(heightOf(variable->child(QStringLiteral("connectionPointOut"))));
        }
        // When no pin has a usable height the layout is dropped, and the element stays as if the
        // file had said nothing of it.
        if (any)
            element.pinLayout = std::move(layout);
    }

    // A list the node does not have gives an empty result, so callers can loop over it without a
    // test.
    static std::vector<XmlNode *> variables(const XmlNode *node, const QString &list)
    {
        const XmlNode *variables = node->child(list);
        return variables ? variables->childElements(QStringLiteral("variable")) : std::vector<XmlNode *>();
    }

    // A block of an unknown type is no error: it becomes a placeholder with the pins and wires the
    // file names, and the body still opens.
    bool readBlock(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        element->kind = DiagramElement::Block;
        element->typeName = node->attribute(QStringLiteral("typeName"));
        element->instanceName = node->attribute(QStringLiteral("instanceName"));
        DiagramElement::PinMarks marks;
        readPinMarks(*node, marks);
        element->setPinMarks(marks);
        readPinLayout(*node, *element);
        m_diagram.makeBlockOf(*element);
        // Whether makeBlockOf() found a block for the type decides where the pins come from: the
        // block itself, or the file.
        if (!element->block) {
            // A placeholder keeps the pins the file names.
            for (const XmlNode *variable : variables(node.get(), QStringLiteral("inputVariables")))
                element->placeholderInputs << variable->attribute(QStringLiteral("formalParameter"));
            for (const XmlNode *variable : variables(node.get(), QStringLiteral("outputVariables")))
                element->placeholderOutputs << variable->attribute(QStringLiteral("formalParameter"));
        } else {
            // The pointer outlives the move into the vector below, as moving a unique_ptr does not
            // move the element it owns.
            blocks.emplace_back(element.get(), node.get());
        }
        // Done for placeholders too, so that the wires of an unknown type are not lost.
        for (const XmlNode *variable : variables(node.get(), QStringLiteral("inputVariables"))) {
            if (!readConnections(variable->child(QStringLiteral("connectionPointIn")),
                                 {element->id, variable->attribute(QStringLiteral("formalParameter"))}))
                return false;
        }
        elements.push_back(std::move(element));
        return true;
    }

public:
    // The ids of the body that no element read holds.
    std::vector<ElementId> unshownIds() const
    {
        std::set<ElementId> shown;
        for (const auto &element : elements)
            shown.insert(element->id);
        std::vector<ElementId> unshown;
        // set_difference() needs both ranges sorted alike, which two sets of ids are by nature.
        std::set_difference(m_ids.begin(), m_ids.end(), shown.begin(), shown.end(), std::back_inserter(unshown));
        return unshown;
    }

private:
    // Both are references, so the name and the diagram must outlive the reader; it lives only
    // within BodyReading::read().
    const QString &m_name;
    const Diagram &m_diagram;
    std::set<ElementId> m_ids;
};

} // namespace

namespace BodyReading {

// All or nothing: on failure only the error is set and the caller's body stays untouched.
bool read(XmlNode *body, const QString &name, const Diagram &diagram, Body &read, QString &error)
{
    BodyReader reader(name, diagram);
    if (!reader.read(body)) {
        error = reader.error;
        return false;
    }
    // Must come before the elements are moved away; afterwards every id would look unshown.
    read.unshownIds = reader.unshownIds();
    // Moving the vector keeps the elements where they are on the heap, so the pointers in blocks,
    // moved below, still point to them.
    read.elements = std::move(reader.elements);
    read.wires = std::move(reader.wires);
    read.routes = std::move(reader.routes);
    read.origins = std::move(reader.origins);
    read.blocks = std::move(reader.blocks);
    return true;
}

// Makes one line of text for each wire with a missing port and changes nothing in the body. A wire
// is listed once even when both its ends lack a port.
QStringList danglingWires(const Body &read)
{
    // An index by id, so that each wire's ends are found without a search through all elements.
    std::map<ElementId, const DiagramElement *> byId;
    for (const auto &element : read.elements)
        byId[element->id] = element.get();
    // The direction matters: the source must be among the outputs and the target among the inputs,
    // so a wire that starts at an input's name is reported. An end at an element that was not read
    // has no port either.
    const auto has = [&byId](const PortRef &end, bool input) {
        const auto it = byId.find(end.element);
        return it != byId.end() && (input ? it->second->inputs() : it->second->outputs()).contains(end.port);
    };
    QStringList lines;
    for (const Wire &wire : read.wires) {
        if (!has(wire.from, false) || !has(wire.to, true))
            lines << QCoreApplication::translate(
                         "DiagramDocument",
                         "the wire from %1.%2 to %3.%4 has no port at one end; it is kept and drawn marked")
                         .arg(wire.from.element)
                         .arg(wire.from.port)
                         .arg(wire.to.element)
                         .arg(wire.to.port);
    }
    return lines;
}

} // namespace BodyReading
