// SPDX-License-Identifier: BSD-3-Clause
#include "elementnodes.h"

#include <drawing/diagrampicture.h>

#include <blockintrospection.h>
#include <drawing/blockshape.h>
#include <plcopen/diagramdocument.h>

#include <QDateTime>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

namespace ElementNodes {

QString number(qreal value)
{
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

std::shared_ptr<XmlNode> copy(const XmlNode &node)
{
    return std::make_shared<XmlNode>(node);
}

// Formatted content of plain text: a paragraph, or a division of one
// paragraph per line (the schema takes one XHTML element).
std::shared_ptr<XmlNode> formattedNode(const QString &name, const QString &text)
{
    const QString xhtml = QStringLiteral("http://www.w3.org/1999/xhtml");
    const auto paragraph = [&xhtml](const QString &line, const QXmlStreamAttributes &attributes) {
        auto p = XmlNode::element(QStringLiteral("xhtml:p"), attributes);
        p->namespaceUri = xhtml;
        p->children.push_back(XmlNode::textNode(line));
        return p;
    };
    QXmlStreamAttributes declaration;
    declaration.append(QStringLiteral("xmlns:xhtml"), xhtml);
    auto content = XmlNode::element(name);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() == 1) {
        content->children.push_back(paragraph(text, declaration));
        return content;
    }
    auto division = XmlNode::element(QStringLiteral("xhtml:div"), declaration);
    division->namespaceUri = xhtml;
    for (const QString &line : lines)
        division->children.push_back(paragraph(line, QXmlStreamAttributes()));
    content->children.push_back(division);
    return content;
}

namespace {

const QString PropertiesDataName = QLatin1String(DiagramDocument::PropertiesData);

std::shared_ptr<XmlNode> positionNode(const QPointF &position)
{
    QXmlStreamAttributes attributes;
    attributes.append(QStringLiteral("x"), number(position.x()));
    attributes.append(QStringLiteral("y"), number(position.y()));
    return XmlNode::element(QStringLiteral("position"), attributes);
}

// The element's children of the source that this writer does not make: kept
// as they were.
void keepChildren(const XmlNode *source, XmlNode &target, const QStringList &names)
{
    if (!source)
        return;
    for (const QString &name : names) {
        if (const XmlNode *child = source->child(name))
            target.children.push_back(copy(*child));
    }
}

// A copy of a routing point list moved by `offset`: the points an element
// carries move with it.
std::shared_ptr<XmlNode> movedCopy(const XmlNode &node, const QPointF &offset)
{
    auto moved = copy(node);
    if (offset.isNull())
        return moved;
    for (auto &child : moved->children) {
        if (child->kind != XmlNode::Element || child->localName() != QLatin1String("position"))
            continue;
        bool okX = false;
        bool okY = false;
        const double x = child->attribute(QStringLiteral("x")).toDouble(&okX);
        const double y = child->attribute(QStringLiteral("y")).toDouble(&okY);
        if (okX && okY) {
            // A point of its own: the one of the file's tree stays where it
            // was, for the next save and for a copy being written meanwhile.
            child = copy(*child);
            child->setAttribute(QStringLiteral("x"), number(x + offset.x()));
            child->setAttribute(QStringLiteral("y"), number(y + offset.y()));
        }
    }
    return moved;
}

// The last of a connection's points moved by `by`: the one at its output.
void moveLastPoint(XmlNode &connection, const QPointF &by)
{
    if (by.isNull())
        return;
    for (auto it = connection.children.rbegin(); it != connection.children.rend(); ++it) {
        if ((*it)->kind != XmlNode::Element || (*it)->localName() != QLatin1String("position"))
            continue;
        bool okX = false;
        bool okY = false;
        const double x = (*it)->attribute(QStringLiteral("x")).toDouble(&okX);
        const double y = (*it)->attribute(QStringLiteral("y")).toDouble(&okY);
        if (okX && okY) {
            *it = copy(**it);
            (*it)->setAttribute(QStringLiteral("x"), number(x + by.x()));
            (*it)->setAttribute(QStringLiteral("y"), number(y + by.y()));
        }
        return;
    }
}

QPointF movedBy(const DiagramElement &element, const XmlNode *source);

// A connection from that output, without points.
std::shared_ptr<XmlNode> connectionFrom(const PortRef &output)
{
    QXmlStreamAttributes attributes;
    attributes.append(QStringLiteral("refLocalId"), QString::number(output.element));
    if (!output.port.isEmpty())
        attributes.append(QStringLiteral("formalParameter"), output.port);
    return XmlNode::element(QStringLiteral("connection"), attributes);
}

// A connection that gives its way: the input's pin, the bend points back
// to the output, the output's pin, where the diagram draws them. The bends
// are the user's (each a corner of the square line, so a tool that joins
// the points straight draws the same wire) or the file's as it gave them.
std::shared_ptr<XmlNode> routedConnection(const Diagram &diagram, const Wire &wire, const XmlNode *old)
{
    std::shared_ptr<XmlNode> connection = old ? copy(*old) : connectionFrom(wire.from);
    // Made here, so its new points take the body's prefix.
    connection->line = 0;
    std::vector<std::shared_ptr<XmlNode>> kept;
    for (const auto &child : connection->children) {
        if (child->kind != XmlNode::Element || child->localName() != QLatin1String("position"))
            kept.push_back(child);
    }
    connection->children.clear();
    const QPolygonF line = DiagramPicture::wireLine(diagram, wire);
    const Route &route = diagram.route(wire);
    if (!line.isEmpty())
        connection->children.push_back(positionNode(line.back()));
    for (auto bend = route.rbegin(); bend != route.rend(); ++bend)
        connection->children.push_back(positionNode(*bend));
    if (!line.isEmpty())
        connection->children.push_back(positionNode(line.front()));
    connection->children.insert(connection->children.end(), kept.begin(), kept.end());
    return connection;
}

// An input's connections. Where `old` (the input as the file had it) holds
// the same connection, it stays as it was, moved with the input, while the
// wire keeps the file's way; otherwise a wire with bend points is written
// with its way.
std::shared_ptr<XmlNode> connectionIn(const Diagram &diagram, const std::vector<Wire> &wires,
                                      const XmlNode *old = nullptr, const QPointF &offset = QPointF(),
                                      bool keepPinPosition = true, const Origins *origins = nullptr)
{
    auto point = XmlNode::element(QStringLiteral("connectionPointIn"));
    if (old) {
        point->attributes = old->attributes;
        if (keepPinPosition)
            keepChildren(old, *point, {QStringLiteral("relPosition")});
    }
    for (const Wire &wire : wires) {
        const XmlNode *same = nullptr;
        for (const XmlNode *connection :
             old ? old->childElements(QStringLiteral("connection")) : std::vector<XmlNode *>()) {
            if (connection->attribute(QStringLiteral("refLocalId")) == QString::number(wire.from.element)
                && connection->attribute(QStringLiteral("formalParameter")) == wire.from.port) {
                same = connection;
                break;
            }
        }
        // The file's points move with the input they are kept with, as
        // the diagram moves the bends.
        std::optional<Route> fileBends = same ? connectionBends(*same) : std::nullopt;
        if (fileBends) {
            for (QPointF &bend : *fileBends)
                bend += offset;
        }
        if (fileBends && diagram.route(wire) == *fileBends) {
            auto kept = movedCopy(*same, offset);
            // Its last point is at the output's pin, which goes with the
            // output's element.
            const DiagramElement *output = diagram.element(wire.from.element);
            const auto origin = origins && output ? origins->find(output->id) : Origins::const_iterator();
            if (origins && output && origin != origins->end())
                moveLastPoint(*kept, movedBy(*output, origin->second.get()) - offset);
            point->children.push_back(kept);
            continue;
        }
        const Route &route = diagram.route(wire);
        if (same || !route.empty()) {
            point->children.push_back(routedConnection(diagram, wire, same));
            continue;
        }
        point->children.push_back(connectionFrom(wire.from));
    }
    return point;
}

// Where the element was in its file: routing points it carries move by the
// distance it has moved since.
QPointF movedBy(const DiagramElement &element, const XmlNode *source)
{
    const QPointF at = source ? XmlTree::positionOf(*source) : QPointF(qQNaN(), qQNaN());
    return std::isnan(at.x()) || std::isnan(at.y()) ? QPointF() : element.position - at;
}

std::vector<Wire> wiresInto(const Diagram &diagram, const PortRef &input, const std::set<ElementId> *subset)
{
    std::vector<Wire> found;
    for (const Wire &wire : diagram.wiresAt(input.element)) {
        if (wire.to == input && (!subset || subset->count(wire.from.element)))
            found.push_back(wire);
    }
    return found;
}

// Whether the file's `list` of the element names `pins`, in that order.
bool listsPins(const XmlNode &node, const QString &list, const QStringList &pins)
{
    int at = 0;
    if (const XmlNode *variables = node.child(list)) {
        for (const auto &variable : variables->children) {
            if (variable->kind != XmlNode::Element || !variable->hasLocalName(QStringLiteral("variable")))
                continue;
            if (at == pins.size() || variable->attributes.value(QStringLiteral("formalParameter")) != pins[at])
                return false;
            ++at;
        }
    }
    return at == pins.size();
}

// The inputs written for a block: its ports, then those of the file it
// does not have that still carry a wire.
QStringList writtenInputs(const DiagramElement &element, const Diagram &diagram)
{
    QStringList all = element.inputs();
    for (const Wire &wire : diagram.wiresAt(element.id)) {
        if (wire.to.element == element.id && !all.contains(wire.to.port))
            all << wire.to.port;
    }
    return all;
}

bool samePins(const DiagramElement &element, const XmlNode &source, const Diagram &diagram)
{
    if (element.kind != DiagramElement::Block && element.kind != DiagramElement::VendorElement)
        return true;
    return listsPins(source, QStringLiteral("inputVariables"), writtenInputs(element, diagram))
        && listsPins(source, QStringLiteral("outputVariables"), element.outputs());
}

// `keepPinPositions` when the block has the pins of its source (samePins):
// pin positions laid out for other pins are dropped with the file's size.
std::shared_ptr<XmlNode> variablesNode(const QString &name, const QStringList &ports, const XmlNode *source,
                                       bool inputs, bool keepPinPositions, const DiagramElement &element,
                                       const Diagram &diagram, const std::set<ElementId> *subset,
                                       const Origins *origins)
{
    const QPointF moved = inputs ? movedBy(element, source) : QPointF();
    auto list = XmlNode::element(name);
    // The file's variables by pin, the last of a name where it has two: a
    // block has a few dozen pins at most, looked up in their order.
    std::vector<std::pair<QString, const XmlNode *>> old;
    if (const XmlNode *oldList = source ? source->child(name) : nullptr) {
        for (const XmlNode *variable : oldList->childElements(QStringLiteral("variable")))
            old.emplace_back(variable->attribute(QStringLiteral("formalParameter")), variable);
    }
    // Wires on ports the block does not have (kept from a file) keep theirs.
    const QStringList all = inputs ? writtenInputs(element, diagram) : ports;
    for (const QString &port : all) {
        const auto found = std::find_if(old.rbegin(), old.rend(),
                                        [&port](const auto &v) { return v.first == port; });
        const auto it = found == old.rend() ? old.end() : std::prev(found.base());
        auto variable = XmlNode::element(QStringLiteral("variable"));
        if (it != old.end())
            variable->attributes = it->second->attributes;
        variable->setAttribute(QStringLiteral("formalParameter"), port);
        if (inputs) {
            const XmlNode *point = it != old.end() ? it->second->child(QStringLiteral("connectionPointIn"))
                                                   : nullptr;
            variable->children.push_back(connectionIn(diagram, wiresInto(diagram, {element.id, port}, subset),
                                                      point, moved, keepPinPositions, origins));
        } else {
            const XmlNode *point = it != old.end() ? it->second->child(QStringLiteral("connectionPointOut"))
                                                   : nullptr;
            auto out = point ? copy(*point) : XmlNode::element(QStringLiteral("connectionPointOut"));
            if (!keepPinPositions)
                out->children.clear();
            variable->children.push_back(out);
        }
        if (it != old.end())
            keepChildren(it->second, *variable, {QStringLiteral("documentation")});
        list->children.push_back(variable);
    }
    return list;
}

// The block's own properties, with those of the file it does not know.
std::shared_ptr<XmlNode> propertiesData(const DiagramElement &element, const XmlNode *source)
{
    QXmlStreamAttributes attributes;
    attributes.append(QStringLiteral("name"), PropertiesDataName);
    attributes.append(QStringLiteral("handleUnknown"), QStringLiteral("preserve"));
    auto data = XmlNode::element(QStringLiteral("data"), attributes);
    auto properties = XmlNode::element(QStringLiteral("properties"));
    QList<QByteArray> own = BlockIntrospection::ownProperties(element.block.get());
    for (const QByteArray &name : own) {
        QXmlStreamAttributes property;
        property.append(QStringLiteral("name"), QString::fromLatin1(name));
        property.append(QStringLiteral("value"), element.block->property(name.constData()).toString());
        properties->children.push_back(XmlNode::element(QStringLiteral("property"), property));
    }
    if (const XmlNode *addData = source ? source->child(QStringLiteral("addData")) : nullptr) {
        for (const XmlNode *old : addData->childElements(QStringLiteral("data"))) {
            if (old->attribute(QStringLiteral("name")) != PropertiesDataName)
                continue;
            if (const XmlNode *oldProperties = old->child(QStringLiteral("properties"))) {
                for (const XmlNode *property : oldProperties->childElements(QStringLiteral("property"))) {
                    if (!own.contains(property->attribute(QStringLiteral("name")).toLatin1()))
                        properties->children.push_back(copy(*property));
                }
            }
        }
    }
    data->children.push_back(properties);
    return data;
}

std::shared_ptr<XmlNode> addDataNode(const DiagramElement &element, const XmlNode *source)
{
    const XmlNode *old = source ? source->child(QStringLiteral("addData")) : nullptr;
    if (!element.block)
        return old ? copy(*old) : nullptr;
    auto addData = XmlNode::element(QStringLiteral("addData"));
    bool written = false;
    if (old) {
        addData->attributes = old->attributes;
        for (const auto &child : old->children) {
            if (child->kind == XmlNode::Element && child->localName() == QLatin1String("data")
                && child->attribute(QStringLiteral("name")) == PropertiesDataName) {
                addData->children.push_back(propertiesData(element, source));
                written = true;
            } else {
                addData->children.push_back(copy(*child));
            }
        }
    }
    if (!written)
        addData->children.push_back(propertiesData(element, source));
    return addData;
}

bool needsPrefix(const XmlNode &node, const QString &prefix)
{
    if (node.kind != XmlNode::Element)
        return false;
    const bool made = node.line == 0 && node.namespaceUri.isEmpty();
    if (!made && node.namespaceUri != QLatin1String(DiagramDocument::Namespace))
        return false;
    // Spelled with another prefix than `prefix` (which ends in its colon).
    const int from = node.name.indexOf(QLatin1Char(':')) + 1;
    return from != prefix.size() || !std::equal(prefix.constBegin(), prefix.constEnd(), node.name.constBegin());
}

// Children are shared with the tree they were copied from: each one
// renamed is copied first.
void applyPrefix(XmlNode &node, const QString &prefix)
{
    for (auto &child : node.children) {
        if (child->kind != XmlNode::Element)
            continue;
        if (needsPrefix(*child, prefix)) {
            child = copy(*child);
            child->name = prefix + child->localName();
        } else if (child->line != 0) {
            continue; // as read, with its own names
        }
        applyPrefix(*child, prefix);
    }
}

std::shared_ptr<XmlNode> contentNode(const QString &text)
{
    return formattedNode(QStringLiteral("content"), text);
}

// A label, a jump or a return: the label they name, the wire into a jump
// or a return.
void writeJump(XmlNode &node, const DiagramElement &element, const XmlNode *source, const Diagram &diagram,
               const std::set<ElementId> *subset, const Origins *origins)
{
    if (element.kind != DiagramElement::Return)
        node.setAttribute(QStringLiteral("label"), element.expression);
    if (element.kind != DiagramElement::Label)
        node.children.push_back(connectionIn(diagram, wiresInto(diagram, {element.id, QString()}, subset),
                                             source ? source->child(QStringLiteral("connectionPointIn")) : nullptr,
                                             movedBy(element, source), true, origins));
    keepChildren(source, node, {QStringLiteral("addData"), QStringLiteral("documentation")});
}

// Another tool's element: what it holds stays; its pins take the wires the
// diagram has into them.
void writeVendorElement(XmlNode &node, const DiagramElement &element, const XmlNode *source, bool pinsKept,
                        const Diagram &diagram, const std::set<ElementId> *subset, const Origins *origins)
{
    const XmlNode *text = source ? source->child(QStringLiteral("alternativeText")) : nullptr;
    node.children.push_back(text ? copy(*text) : XmlNode::element(QStringLiteral("alternativeText")));
    node.children.push_back(variablesNode(QStringLiteral("inputVariables"), element.inputs(), source, true,
                                          pinsKept, element, diagram, subset, origins));
    if (const XmlNode *inOut = source ? source->child(QStringLiteral("inOutVariables")) : nullptr)
        node.children.push_back(copy(*inOut));
    node.children.push_back(variablesNode(QStringLiteral("outputVariables"), element.outputs(), source, false,
                                          pinsKept, element, diagram, subset, origins));
    const XmlNode *addData = source ? source->child(QStringLiteral("addData")) : nullptr;
    node.children.push_back(addData ? copy(*addData) : XmlNode::element(QStringLiteral("addData")));
}

} // namespace

std::optional<Route> connectionBends(const XmlNode &connection)
{
    Route points;
    for (const XmlNode *position : connection.childElements(QStringLiteral("position"))) {
        bool okX = false;
        bool okY = false;
        const double x = position->attribute(QStringLiteral("x")).toDouble(&okX);
        const double y = position->attribute(QStringLiteral("y")).toDouble(&okY);
        if (!okX || !okY || !(std::abs(x) <= 1e9) || !(std::abs(y) <= 1e9))
            return std::nullopt;
        points.insert(points.begin(), QPointF(x, y));
    }
    return points.size() > 2 ? Route(points.begin() + 1, points.end() - 1) : Route();
}

// An element made anew from the diagram, keeping what of its source this
// writer does not make.
std::shared_ptr<XmlNode> elementNode(const DiagramElement &element, const XmlNode *source, const Diagram &diagram,
                                     const std::set<ElementId> *subset, const Origins *origins)
{
    // An element kept as its bytes is read whole to be made anew.
    const std::shared_ptr<XmlNode> read = source && source->source ? XmlTree::whole(*source) : nullptr;
    if (read)
        source = read.get();
    auto node = XmlNode::element(QLatin1String(elementName(element.kind)));
    if (source)
        node->attributes = source->attributes;
    node->setAttribute(QStringLiteral("localId"), QString::number(element.id));
    if (element.executionOrder > 0 && element.kind != DiagramElement::Comment)
        node->setAttribute(QStringLiteral("executionOrderId"), QString::number(element.executionOrder));
    else if (source && source->attribute(QStringLiteral("executionOrderId")).toLongLong() > 0)
        node->removeAttribute(QStringLiteral("executionOrderId")); // taken away; one beyond qint64 stays
    // The file's size stays while the element keeps the pins it had there:
    // its pins' positions were laid out for it.
    const bool pinsKept = source && samePins(element, *source, diagram);
    if (!pinsKept || source->attribute(QStringLiteral("width")).isEmpty()
        || source->attribute(QStringLiteral("height")).isEmpty()) {
        const BlockShape shape = shapeOf(element, false);
        node->setAttribute(QStringLiteral("width"), number(shape.box().width()));
        node->setAttribute(QStringLiteral("height"), number(shape.box().height()));
    } else if (element.kind == DiagramElement::Comment && !element.size.isEmpty()) {
        // Resized by the user: the size is the element's now.
        node->setAttribute(QStringLiteral("width"), number(element.size.width()));
        node->setAttribute(QStringLiteral("height"), number(element.size.height()));
    }
    node->children.push_back(positionNode(element.position));
    switch (element.kind) {
    case DiagramElement::Label:
    case DiagramElement::Jump:
    case DiagramElement::Return:
        writeJump(*node, element, source, diagram, subset, origins);
        break;
    case DiagramElement::VendorElement:
        writeVendorElement(*node, element, source, pinsKept, diagram, subset, origins);
        break;
    case DiagramElement::Block: {
        node->setAttribute(QStringLiteral("typeName"), element.typeName);
        node->children.push_back(variablesNode(QStringLiteral("inputVariables"), element.inputs(), source, true,
                                               pinsKept, element, diagram, subset, origins));
        const XmlNode *inOut = source ? source->child(QStringLiteral("inOutVariables")) : nullptr;
        node->children.push_back(inOut ? copy(*inOut) : XmlNode::element(QStringLiteral("inOutVariables")));
        node->children.push_back(variablesNode(QStringLiteral("outputVariables"), element.outputs(), source, false,
                                               pinsKept, element, diagram, subset, origins));
        if (auto addData = addDataNode(element, source))
            node->children.push_back(addData);
        keepChildren(source, *node, {QStringLiteral("documentation")});
        break;
    }
    case DiagramElement::InVariable: {
        const XmlNode *point = source ? source->child(QStringLiteral("connectionPointOut")) : nullptr;
        node->children.push_back(point ? copy(*point) : XmlNode::element(QStringLiteral("connectionPointOut")));
        auto expression = XmlNode::element(QStringLiteral("expression"));
        expression->children.push_back(XmlNode::textNode(element.expression));
        node->children.push_back(expression);
        keepChildren(source, *node, {QStringLiteral("addData"), QStringLiteral("documentation")});
        break;
    }
    case DiagramElement::Connector:
    case DiagramElement::Continuation: {
        node->setAttribute(QStringLiteral("name"), element.expression);
        if (element.kind == DiagramElement::Connector) {
            node->children.push_back(
                connectionIn(diagram, wiresInto(diagram, {element.id, QString()}, subset),
                             source ? source->child(QStringLiteral("connectionPointIn")) : nullptr,
                             movedBy(element, source), true, origins));
        } else {
            const XmlNode *point = source ? source->child(QStringLiteral("connectionPointOut")) : nullptr;
            node->children.push_back(point ? copy(*point)
                                           : XmlNode::element(QStringLiteral("connectionPointOut")));
        }
        keepChildren(source, *node, {QStringLiteral("addData"), QStringLiteral("documentation")});
        break;
    }
    case DiagramElement::Comment: {
        // The text as the file formatted it; a comment of its own in a
        // paragraph of its own.
        const XmlNode *content = source ? source->child(QStringLiteral("content")) : nullptr;
        if (content && formattedText(*content).trimmed() == element.expression)
            node->children.push_back(copy(*content));
        else
            node->children.push_back(contentNode(element.expression));
        keepChildren(source, *node, {QStringLiteral("addData"), QStringLiteral("documentation")});
        break;
    }
    case DiagramElement::OutVariable:
    case DiagramElement::InOutVariable: {
        node->children.push_back(
            connectionIn(diagram, wiresInto(diagram, {element.id, QString()}, subset),
                         source ? source->child(QStringLiteral("connectionPointIn")) : nullptr,
                         movedBy(element, source), true, origins));
        if (element.kind == DiagramElement::InOutVariable) {
            const XmlNode *point = source ? source->child(QStringLiteral("connectionPointOut")) : nullptr;
            node->children.push_back(point ? copy(*point)
                                           : XmlNode::element(QStringLiteral("connectionPointOut")));
        }
        auto expression = XmlNode::element(QStringLiteral("expression"));
        expression->children.push_back(XmlNode::textNode(element.expression));
        node->children.push_back(expression);
        keepChildren(source, *node, {QStringLiteral("addData"), QStringLiteral("documentation")});
        break;
    }
    }
    return node;
}

namespace {

// Values as their bits (a move is compared exactly) and texts with their
// lengths, so that no two sets of values run together into the same bytes.
class MadeFrom
{
public:
    explicit MadeFrom(QByteArray &into, bool anew = true)
        : bytes(into)
    {
        if (anew)
            bytes.resize(0);
    }
    QByteArray &bytes;

    template<typename T>
    void add(T value)
    {
        bytes.append(reinterpret_cast<const char *>(&value), int(sizeof value));
    }
    void add(const QString &text)
    {
        add(qint64(text.size()));
        bytes.append(reinterpret_cast<const char *>(text.constData()), int(text.size() * sizeof(QChar)));
    }
    void add(const QStringList &list)
    {
        add(qint64(list.size()));
        for (const QString &text : list)
            add(text);
    }
    void add(const QPointF &point)
    {
        add(point.x());
        add(point.y());
    }

    void addValues(const DiagramElement &e)
    {
        add(quint64(e.id));
        add(int(e.kind));
        add(e.typeName);
        add(e.expression);
        add(e.position);
        add(qint64(e.executionOrder));
        add(e.size.width());
        add(e.size.height());
        if (e.block) {
            // Read through the block's class, which names them without a
            // list made for each block.
            const QMetaObject *meta = e.block->metaObject();
            const int first = BlockIntrospection::firstOwnProperty();
            add(qint64(meta->propertyCount() - first));
            for (int i = first; i < meta->propertyCount(); ++i) {
                const QMetaProperty property = meta->property(i);
                const char *name = property.name();
                const auto size = qint64(std::strlen(name));
                add(size);
                bytes.append(name, int(size));
                add(property.read(e.block.get()).toString());
            }
        } else {
            add(qint64(-1));
        }
        add(e.inputs());
        add(e.outputs());
    }

    // What of an element its own node and the connections into others
    // are made from: its values, its shape's and its pins'.
    void addElement(const DiagramElement &e)
    {
        addValues(e);
        add(e.block ? e.title() : QString());
        add(e.instanceName);
        add(quintptr(e.pinLayout.get()));
        add(e.pinMarks().negatedInputs);
        add(e.pinMarks().negatedOutputs);
        add(e.pinMarks().risingInputs);
        add(e.pinMarks().fallingInputs);
    }
};

} // namespace

void addValues(QByteArray &bytes, const DiagramElement &element)
{
    MadeFrom values(bytes, false);
    values.addValues(element);
}

void madeFrom(QByteArray &bytes, const DiagramElement &element, const XmlNode *source, const Diagram &diagram,
              const Origins *origins)
{
    MadeFrom made(bytes);
    made.add(quintptr(source));
    made.addElement(element);
    // Its wires in, in the diagram's order, with the elements they come
    // from: where their pins are, and how far each moved from its file.
    for (const Wire &wire : diagram.wiresAt(element.id)) {
        if (wire.to.element != element.id)
            continue;
        made.add(wire.to.port);
        made.add(quint64(wire.from.element));
        made.add(wire.from.port);
        const Route &route = diagram.route(wire);
        made.add(qint64(route.size()));
        for (const QPointF &bend : route)
            made.add(bend);
        const DiagramElement *from = diagram.element(wire.from.element);
        made.add(from != nullptr);
        if (!from)
            continue;
        made.addElement(*from);
        const auto origin = origins ? origins->find(from->id) : Origins::const_iterator();
        made.add(quintptr(origins && origin != origins->end() ? origin->second.get() : nullptr));
    }
}

QByteArray madeFromForAll()
{
    return BlockShape::font().key().toUtf8();
}

// A made element in the PLCopen namespace as the body spells it
// (`ns0:block` under `ns0:FBD`, or no prefix); what it copied from another
// file (the clipboard's, a prefixed project's) is spelled so too.
std::shared_ptr<XmlNode> withPrefix(std::shared_ptr<XmlNode> node, const QString &prefix)
{
    if (needsPrefix(*node, prefix))
        node->name = prefix + node->localName();
    applyPrefix(*node, prefix);
    return node;
}

namespace {

void collectPrefixes(const XmlNode &node, std::map<QString, QString> &used, std::set<QString> &declared)
{
    if (node.kind != XmlNode::Element)
        return;
    // Looked at in place: most attributes have no prefix, which their
    // local name being their whole name tells.
    for (const QXmlStreamAttribute &attribute : node.attributes) {
        if (attribute.qualifiedName().size() == attribute.name().size())
            continue;
        const QStringView name(attribute.qualifiedName());
        const auto colon = name.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        if (name.startsWith(QLatin1String("xmlns:")))
            declared.insert(name.mid(6).toString());
        else if (!name.startsWith(QLatin1String("xml:")))
            used.emplace(name.left(colon).toString(), QString());
    }
    if (const int colon = node.name.indexOf(QLatin1Char(':')); colon > 0) {
        QString &uri = used[node.name.left(colon)];
        if (uri.isEmpty())
            uri = node.namespaceUri;
    }
    for (const auto &child : node.children)
        collectPrefixes(*child, used, declared);
}

} // namespace

std::shared_ptr<XmlNode> withNamespaces(const std::shared_ptr<XmlNode> &node,
                                        const QXmlStreamAttributes &declarations)
{
    std::map<QString, QString> used;
    std::set<QString> declared;
    collectPrefixes(*node, used, declared);
    std::shared_ptr<XmlNode> ready = node;
    for (const auto &prefix : used) {
        if (declared.count(prefix.first))
            continue;
        QString uri = prefix.second;
        if (uri.isEmpty()) {
            for (const QXmlStreamAttribute &declaration : declarations) {
                if (declaration.qualifiedName() == QLatin1String("xmlns:") + prefix.first)
                    uri = declaration.value().toString();
            }
        }
        if (uri.isEmpty())
            continue; // undeclared in its own file too: written as it was
        if (ready == node)
            ready = copy(*node);
        ready->attributes.append(QLatin1String("xmlns:") + prefix.first, uri);
    }
    return ready;
}

QString formattedText(const XmlNode &node)
{
    QString text;
    for (const auto &child : node.children) {
        if (child->kind == XmlNode::Text || child->kind == XmlNode::CData) {
            text += child->text;
        } else if (child->kind == XmlNode::Element) {
            const QString local = child->localName();
            if ((local == QLatin1String("p") || local == QLatin1String("div") || local == QLatin1String("br"))
                && !text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += formattedText(*child);
        }
    }
    return text;
}

const char *elementName(DiagramElement::Kind kind)
{
    static const char *const names[] = {"block",   "inVariable", "outVariable",  "inOutVariable",
                                        "comment", "connector",  "continuation", "label",
                                        "jump",    "return",     "vendorElement"};
    return names[kind];
}

bool isDiagramElement(const XmlNode &node)
{
    if (node.kind != XmlNode::Element)
        return false;
    const QString kind = node.localName();
    for (int k = DiagramElement::Block; k <= DiagramElement::VendorElement; ++k) {
        if (kind == QLatin1String(elementName(DiagramElement::Kind(k))))
            return true;
    }
    return false;
}

QString at(const QString &name, const XmlNode *node, const QString &what)
{
    return QStringLiteral("%1, line %2, column %3: %4").arg(name).arg(node->line).arg(node->column).arg(what);
}

} // namespace ElementNodes
