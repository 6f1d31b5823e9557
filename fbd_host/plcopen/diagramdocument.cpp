// SPDX-License-Identifier: BSD-3-Clause
#include "diagramdocument.h"

#include <atomicfile.h>
#include <blockintrospection.h>
#include <drawing/blockshape.h>
#include <librarycall.h>
#include <plcopen/xmltree.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString PropertiesDataName = QLatin1String(DiagramDocument::PropertiesData);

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
    for (const auto &child : moved->children) {
        if (child->kind != XmlNode::Element || child->localName() != QLatin1String("position"))
            continue;
        bool okX = false;
        bool okY = false;
        const double x = child->attribute(QStringLiteral("x")).toDouble(&okX);
        const double y = child->attribute(QStringLiteral("y")).toDouble(&okY);
        if (okX && okY) {
            child->setAttribute(QStringLiteral("x"), number(x + offset.x()));
            child->setAttribute(QStringLiteral("y"), number(y + offset.y()));
        }
    }
    return moved;
}

// An input's connections; where `old` (the input as the file had it) holds
// the same connection, its routing points and the pin's own position stay.
std::shared_ptr<XmlNode> connectionIn(const std::vector<Wire> &wires, const XmlNode *old = nullptr,
                                      const QPointF &offset = QPointF(), bool keepPinPosition = true)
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
        if (same) {
            point->children.push_back(movedCopy(*same, offset));
            continue;
        }
        QXmlStreamAttributes attributes;
        attributes.append(QStringLiteral("refLocalId"), QString::number(wire.from.element));
        if (!wire.from.port.isEmpty())
            attributes.append(QStringLiteral("formalParameter"), wire.from.port);
        point->children.push_back(XmlNode::element(QStringLiteral("connection"), attributes));
    }
    return point;
}

// Where the element was in its file: routing points it carries move by the
// distance it has moved since.
QPointF movedBy(const DiagramElement &element, const XmlNode *source)
{
    const XmlNode *position = source ? source->child(QStringLiteral("position")) : nullptr;
    if (!position)
        return QPointF();
    bool okX = false;
    bool okY = false;
    const double x = position->attribute(QStringLiteral("x")).toDouble(&okX);
    const double y = position->attribute(QStringLiteral("y")).toDouble(&okY);
    return okX && okY ? element.position - QPointF(x, y) : QPointF();
}

std::vector<Wire> wiresInto(const Diagram &diagram, const PortRef &input, const std::set<int> *subset)
{
    std::vector<Wire> found;
    for (const Wire &wire : diagram.wiresOf(input.element)) {
        if (wire.to == input && (!subset || subset->count(wire.from.element)))
            found.push_back(wire);
    }
    return found;
}

QStringList pinsOf(const XmlNode &node, const QString &list)
{
    QStringList names;
    if (const XmlNode *variables = node.child(list)) {
        for (const XmlNode *variable : variables->childElements(QStringLiteral("variable")))
            names << variable->attribute(QStringLiteral("formalParameter"));
    }
    return names;
}

// The inputs written for a block: its ports, then those of the file it
// does not have that still carry a wire.
QStringList writtenInputs(const DiagramElement &element, const Diagram &diagram)
{
    QStringList all = element.inputs();
    for (const Wire &wire : diagram.wiresOf(element.id)) {
        if (wire.to.element == element.id && !all.contains(wire.to.port))
            all << wire.to.port;
    }
    return all;
}

bool samePins(const DiagramElement &element, const XmlNode &source, const Diagram &diagram)
{
    if (element.kind != DiagramElement::Block)
        return true;
    return pinsOf(source, QStringLiteral("inputVariables")) == writtenInputs(element, diagram)
        && pinsOf(source, QStringLiteral("outputVariables")) == element.outputs();
}

std::shared_ptr<XmlNode> variablesNode(const QString &name, const QStringList &ports, const XmlNode *source,
                                       bool inputs, const DiagramElement &element, const Diagram &diagram,
                                       const std::set<int> *subset)
{
    // Pin positions laid out for other pins than the block has now are
    // dropped with the file's size.
    const bool keepPinPositions = source && samePins(element, *source, diagram);
    auto list = XmlNode::element(name);
    std::map<QString, const XmlNode *> old;
    if (const XmlNode *oldList = source ? source->child(name) : nullptr) {
        for (const XmlNode *variable : oldList->childElements(QStringLiteral("variable")))
            old[variable->attribute(QStringLiteral("formalParameter"))] = variable;
    }
    // Wires on ports the block does not have (kept from a file) keep theirs.
    const QStringList all = inputs ? writtenInputs(element, diagram) : ports;
    for (const QString &port : all) {
        const auto it = old.find(port);
        auto variable = XmlNode::element(QStringLiteral("variable"));
        if (it != old.end())
            variable->attributes = it->second->attributes;
        variable->setAttribute(QStringLiteral("formalParameter"), port);
        if (inputs) {
            const XmlNode *point = it != old.end() ? it->second->child(QStringLiteral("connectionPointIn"))
                                                   : nullptr;
            variable->children.push_back(connectionIn(wiresInto(diagram, {element.id, port}, subset), point,
                                                      movedBy(element, source), keepPinPositions));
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

// An element made anew from the diagram, keeping what of its source this
// writer does not make.
std::shared_ptr<XmlNode> elementNode(const DiagramElement &element, const XmlNode *source, const Diagram &diagram,
                                     const std::set<int> *subset)
{
    static const char *const names[] = {"block", "inVariable", "outVariable"};
    auto node = XmlNode::element(QLatin1String(names[element.kind]));
    if (source)
        node->attributes = source->attributes;
    node->setAttribute(QStringLiteral("localId"), QString::number(element.id));
    // The file's size stays while the element keeps the pins it had there:
    // its pins' positions were laid out for it.
    if (!source || source->attribute(QStringLiteral("width")).isEmpty()
        || source->attribute(QStringLiteral("height")).isEmpty() || !samePins(element, *source, diagram)) {
        const BlockShape shape = shapeOf(element, false);
        node->setAttribute(QStringLiteral("width"), number(shape.box().width()));
        node->setAttribute(QStringLiteral("height"), number(shape.box().height()));
    }
    node->children.push_back(positionNode(element.position));
    switch (element.kind) {
    case DiagramElement::Block: {
        node->setAttribute(QStringLiteral("typeName"), element.typeName);
        node->children.push_back(variablesNode(QStringLiteral("inputVariables"), element.inputs(), source, true,
                                               element, diagram, subset));
        const XmlNode *inOut = source ? source->child(QStringLiteral("inOutVariables")) : nullptr;
        node->children.push_back(inOut ? copy(*inOut) : XmlNode::element(QStringLiteral("inOutVariables")));
        node->children.push_back(variablesNode(QStringLiteral("outputVariables"), element.outputs(), source, false,
                                               element, diagram, subset));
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
    case DiagramElement::OutVariable: {
        node->children.push_back(connectionIn(
            wiresInto(diagram, {element.id, QString()}, subset),
            source ? source->child(QStringLiteral("connectionPointIn")) : nullptr, movedBy(element, source)));
        auto expression = XmlNode::element(QStringLiteral("expression"));
        expression->children.push_back(XmlNode::textNode(element.expression));
        node->children.push_back(expression);
        keepChildren(source, *node, {QStringLiteral("addData"), QStringLiteral("documentation")});
        break;
    }
    }
    return node;
}

const QByteArray NewProject = QByteArrayLiteral(
    "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\" xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">"
    "<fileHeader companyName=\"divf\" productName=\"" FBD_PRODUCT_NAME "\" productVersion=\"" FBD_PRODUCT_VERSION
    "\" creationDateTime=\"@NOW@\"/>"
    "<contentHeader name=\"Untitled\" modificationDateTime=\"@NOW@\"><coordinateInfo>"
    "<fbd><scaling x=\"1\" y=\"1\"/></fbd><ld><scaling x=\"1\" y=\"1\"/></ld><sfc><scaling x=\"1\" y=\"1\"/></sfc>"
    "</coordinateInfo></contentHeader>"
    "<types><dataTypes/><pous><pou name=\"main\" pouType=\"program\"><body><FBD/></body></pou></pous></types>"
    "<instances><configurations/></instances></project>");

QString at(const QString &name, const XmlNode *node, const QString &what)
{
    return QStringLiteral("%1, line %2, column %3: %4").arg(name).arg(node->line).arg(node->column).arg(what);
}

} // namespace

DiagramDocument::~DiagramDocument() = default;

std::unique_ptr<DiagramDocument> DiagramDocument::create()
{
    QString error;
    QByteArray xml = NewProject;
    xml.replace("@NOW@", now().toUtf8());
    auto document = parse(xml, tr("new diagram"), error);
    Q_ASSERT(document);
    document->m_original.clear();
    document->m_body = document->findBody(QString(), &document->m_pou);
    return document;
}

std::unique_ptr<DiagramDocument> DiagramDocument::open(const QString &fileName, QString &error)
{
    QFile file(fileName);
    const QString name = QFileInfo(fileName).fileName();
    if (QFileInfo(fileName).isDir()) {
        error = tr("%1: it is a folder, not a diagram file").arg(fileName);
        return nullptr;
    }
    // A pipe or a device would block the editor or never end.
    if (QFileInfo::exists(fileName) && !QFileInfo(fileName).isFile()) {
        error = tr("%1: not a regular file, not a diagram file").arg(fileName);
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = tr("%1: %2").arg(fileName, file.errorString());
        return nullptr;
    }
    // A diagram file is text of a few megabytes; anything far larger is
    // refused before it is read into memory.
    constexpr qint64 MaxSize = qint64(1) << 30;
    if (file.size() > MaxSize) {
        error = tr("%1: larger than 1 GiB, not a diagram file").arg(fileName);
        return nullptr;
    }
    return parse(file.readAll(), fileName, error);
}

std::unique_ptr<DiagramDocument> DiagramDocument::parse(const QByteArray &data, const QString &name,
                                                        QString &error)
{
    QString xmlError;
    std::shared_ptr<XmlNode> root = XmlTree::parse(data, xmlError);
    if (!root) {
        error = tr("%1, %2").arg(name, xmlError);
        return nullptr;
    }
    const std::vector<XmlNode *> top = root->childElements();
    if (top.empty()) {
        error = tr("%1: no XML element in the file").arg(name);
        return nullptr;
    }
    XmlNode *project = top.front();
    if (project->localName() != QLatin1String("project") || project->namespaceUri != QLatin1String(Namespace)) {
        error = at(name, project,
                   project->localName() == QLatin1String("project")
                       ? tr("a PLCopen project of another version (namespace \"%1\"), not TC6 XML 2.01")
                             .arg(project->namespaceUri)
                       : tr("not a PLCopen TC6 XML project (root element \"%1\")").arg(project->name));
        return nullptr;
    }
    std::unique_ptr<DiagramDocument> document(new DiagramDocument);
    document->m_root = root;
    document->m_name = name;
    document->m_original = data;
    return document;
}

std::vector<DiagramDocument::Pou> DiagramDocument::pous() const
{
    std::vector<Pou> list;
    const XmlNode *project = m_root->childElements().front();
    const XmlNode *types = project->child(QStringLiteral("types"));
    const XmlNode *pous = types ? types->child(QStringLiteral("pous")) : nullptr;
    if (!pous)
        return list;
    for (const XmlNode *pou : pous->childElements(QStringLiteral("pou"))) {
        const XmlNode *body = pou->child(QStringLiteral("body"));
        const std::vector<XmlNode *> languages = body ? body->childElements() : std::vector<XmlNode *>();
        list.push_back({pou->attribute(QStringLiteral("name")),
                        languages.empty() ? QString() : languages.front()->localName()});
    }
    return list;
}

XmlNode *DiagramDocument::findBody(const QString &pou, QString *name) const
{
    const XmlNode *project = m_root->childElements().front();
    const XmlNode *types = project->child(QStringLiteral("types"));
    const XmlNode *pous = types ? types->child(QStringLiteral("pous")) : nullptr;
    if (!pous)
        return nullptr;
    for (const XmlNode *node : pous->childElements(QStringLiteral("pou"))) {
        if (!pou.isEmpty() && node->attribute(QStringLiteral("name")) != pou)
            continue;
        const XmlNode *body = node->child(QStringLiteral("body"));
        if (XmlNode *fbd = body ? body->child(QStringLiteral("FBD")) : nullptr) {
            *name = node->attribute(QStringLiteral("name"));
            return fbd;
        }
    }
    return nullptr;
}

bool DiagramDocument::load(Diagram &diagram, const QString &pou, QStringList *messages, QString &error)
{
    QString found;
    XmlNode *body = findBody(pou, &found);
    if (!body) {
        if (!pou.isEmpty()) {
            error = tr("%1: no POU \"%2\" with an FBD body").arg(m_name, pou);
            return false;
        }
        // A project without an FBD POU opens empty; what is drawn goes into a
        // POU of its own, written only when it holds something.
        if (messages && !pous().empty())
            *messages << tr("no POU of this project has an FBD body; the others are kept as they are");
        QString name = QStringLiteral("diagram");
        const std::vector<Pou> existing = pous();
        for (int n = 2;
             std::any_of(existing.begin(), existing.end(), [&name](const Pou &p) { return p.name == name; }); ++n)
            name = QStringLiteral("diagram%1").arg(n);
        QXmlStreamAttributes attributes;
        attributes.append(QStringLiteral("name"), name);
        attributes.append(QStringLiteral("pouType"), QStringLiteral("program"));
        m_addedPou = XmlNode::element(QStringLiteral("pou"), attributes);
        auto pouBody = XmlNode::element(QStringLiteral("body"));
        pouBody->children.push_back(XmlNode::element(QStringLiteral("FBD")));
        m_addedPou->children.push_back(pouBody);
        m_pou = name;
        m_body = m_addedPou->child(QStringLiteral("body"))->child(QStringLiteral("FBD"));
        return true;
    }
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    if (!readElements(body, diagram, elements, wires, messages, error))
        return false;
    for (auto &element : elements)
        diagram.insertElement(std::move(element));
    for (const Wire &wire : wires)
        diagram.addWire(wire);
    m_body = body;
    m_pou = found;
    m_opened = state(diagram);
    m_changed.clear();
    attach(diagram);
    return true;
}

void DiagramDocument::attach(Diagram &diagram)
{
    // Every way the model changes an element, as it says it: a primitive
    // added to the model later is followed as soon as it signals.
    m_listener = std::make_unique<QObject>();
    QObject *context = m_listener.get();
    QObject::connect(&diagram, &Diagram::elementInserted, context, [this](int id) {
        if (!m_origins.count(id))
            changed(id);
    });
    QObject::connect(&diagram, &Diagram::elementMoved, context, [this](int id) { changed(id); });
    QObject::connect(&diagram, &Diagram::portsChanged, context, [this](int id) { changed(id); });
    QObject::connect(&diagram, &Diagram::propertyChanged, context, [this](int id) { changed(id); });
    // A wire is written with the input it ends at.
    QObject::connect(&diagram, &Diagram::wireAdded, context,
                     [this](const Wire &wire) { changed(wire.to.element); });
    QObject::connect(&diagram, &Diagram::wireRemoved, context,
                     [this](const Wire &wire) { changed(wire.to.element); });
}

namespace {

// Reads the elements and wires of one FBD body; the first problem stops it
// with a message naming the file, line and column.
class BodyReader
{
    Q_DECLARE_TR_FUNCTIONS(DiagramDocument)

public:
    BodyReader(const QString &name, const Diagram &diagram)
        : m_name(name)
        , m_diagram(diagram)
    {
    }

    QString error;
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    std::map<int, std::shared_ptr<XmlNode>> origins;
    std::vector<std::pair<DiagramElement *, const XmlNode *>> blocks; // their properties are read after

    bool read(XmlNode *body)
    {
        if (!collectIds(body))
            return false;
        for (const auto &shared : body->children) {
            if (shared->kind != XmlNode::Element)
                continue;
            const QString kind = shared->localName();
            if (kind == QLatin1String("inVariable") || kind == QLatin1String("outVariable")) {
                if (!readVariable(shared))
                    return false;
            } else if (kind == QLatin1String("block")) {
                if (!readBlock(shared))
                    return false;
            } // anything else of the body is kept as it is
        }
        return true;
    }

    // Wires with a port missing at one end: kept, and said.
    QStringList danglingWires() const
    {
        std::map<int, const DiagramElement *> byId;
        for (const auto &element : elements)
            byId[element->id] = element.get();
        const auto has = [&byId](const PortRef &end, bool input) {
            const auto it = byId.find(end.element);
            return it != byId.end() && (input ? it->second->inputs() : it->second->outputs()).contains(end.port);
        };
        QStringList lines;
        for (const Wire &wire : wires) {
            if (!has(wire.from, false) || !has(wire.to, true))
                lines << tr("the wire from %1.%2 to %3.%4 has no port at one end; it is kept and drawn marked")
                             .arg(wire.from.element)
                             .arg(wire.from.port)
                             .arg(wire.to.element)
                             .arg(wire.to.port);
        }
        return lines;
    }

private:
    bool fail(const XmlNode *node, const QString &what)
    {
        error = at(m_name, node, what);
        return false;
    }

    bool readId(const XmlNode *node, const QString &attribute, int *id)
    {
        bool ok = false;
        const qulonglong value = node->attribute(attribute).toULongLong(&ok);
        if (!ok || value == 0 || value > qulonglong(INT_MAX))
            return fail(node,
                        tr("%1 \"%2\" is not a number from 1 to %3")
                            .arg(attribute, node->attribute(attribute))
                            .arg(INT_MAX));
        *id = int(value);
        return true;
    }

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
            if (node->attribute(QStringLiteral("localId")).isEmpty())
                continue;
            int id = 0;
            if (!readId(node, QStringLiteral("localId"), &id))
                return false;
            if (!m_ids.insert(id).second)
                return fail(node, tr("localId %1 is used twice").arg(id));
        }
        return true;
    }

    bool readConnections(const XmlNode *point, const PortRef &to)
    {
        if (!point)
            return true;
        for (const XmlNode *connection : point->childElements(QStringLiteral("connection"))) {
            int from = 0;
            if (!readId(connection, QStringLiteral("refLocalId"), &from))
                return false;
            if (!m_ids.count(from))
                return fail(connection, tr("refLocalId %1 names no element of this diagram").arg(from));
            wires.push_back({{from, connection->attribute(QStringLiteral("formalParameter"))}, to});
        }
        return true;
    }

    std::unique_ptr<DiagramElement> common(const std::shared_ptr<XmlNode> &node)
    {
        auto element = std::make_unique<DiagramElement>();
        if (node->attribute(QStringLiteral("localId")).isEmpty()) {
            fail(node.get(), tr("the element has no localId"));
            return nullptr;
        }
        if (!readId(node.get(), QStringLiteral("localId"), &element->id)
            || !readPosition(node.get(), &element->position))
            return nullptr;
        origins[element->id] = node;
        return element;
    }

    bool readVariable(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        const bool in = node->localName() == QLatin1String("inVariable");
        element->kind = in ? DiagramElement::InVariable : DiagramElement::OutVariable;
        const XmlNode *expression = node->child(QStringLiteral("expression"));
        element->expression = expression ? expression->innerText() : QString();
        if (!in && !readConnections(node->child(QStringLiteral("connectionPointIn")), {element->id, QString()}))
            return false;
        elements.push_back(std::move(element));
        return true;
    }

    static std::vector<XmlNode *> variables(const XmlNode *node, const QString &list)
    {
        const XmlNode *variables = node->child(list);
        return variables ? variables->childElements(QStringLiteral("variable")) : std::vector<XmlNode *>();
    }

    bool readBlock(const std::shared_ptr<XmlNode> &node)
    {
        std::unique_ptr<DiagramElement> element = common(node);
        if (!element)
            return false;
        element->kind = DiagramElement::Block;
        element->typeName = node->attribute(QStringLiteral("typeName"));
        m_diagram.makeBlockOf(*element);
        if (!element->block) {
            // A placeholder keeps the pins the file names.
            for (const XmlNode *variable : variables(node.get(), QStringLiteral("inputVariables")))
                element->placeholderInputs << variable->attribute(QStringLiteral("formalParameter"));
            for (const XmlNode *variable : variables(node.get(), QStringLiteral("outputVariables")))
                element->placeholderOutputs << variable->attribute(QStringLiteral("formalParameter"));
        } else {
            blocks.emplace_back(element.get(), node.get());
        }
        for (const XmlNode *variable : variables(node.get(), QStringLiteral("inputVariables"))) {
            if (!readConnections(variable->child(QStringLiteral("connectionPointIn")),
                                 {element->id, variable->attribute(QStringLiteral("formalParameter"))}))
                return false;
        }
        elements.push_back(std::move(element));
        return true;
    }

public:
    int highestId() const { return m_ids.empty() ? 0 : *m_ids.rbegin(); }

private:
    const QString &m_name;
    const Diagram &m_diagram;
    std::set<int> m_ids;
};

} // namespace

bool DiagramDocument::readElements(XmlNode *body, Diagram &diagram,
                                   std::vector<std::unique_ptr<DiagramElement>> &elements,
                                   std::vector<Wire> &wires, QStringList *messages, QString &error)
{
    BodyReader reader(m_name, diagram);
    if (!reader.read(body)) {
        error = reader.error;
        return false;
    }
    // Properties are written once every reference of the body is known good.
    for (const auto &block : reader.blocks) {
        if (!readProperties(block.second, *block.first, messages, error))
            return false;
    }
    if (messages) {
        for (const auto &element : reader.elements) {
            if (element->isPlaceholder())
                *messages << tr("block %1: no loaded library provides the type \"%2\"; it is kept as it is")
                                 .arg(element->id)
                                 .arg(element->typeName);
        }
        *messages << reader.danglingWires();
    }
    elements = std::move(reader.elements);
    wires = std::move(reader.wires);
    m_origins = std::move(reader.origins);
    // New elements never take an id that something of the body the
    // diagram does not show (a comment, a connector) already has.
    diagram.reserveId(reader.highestId());
    return true;
}

bool DiagramDocument::readProperties(const XmlNode *node, DiagramElement &element, QStringList *messages,
                                     QString &error) const
{
    const XmlNode *addData = node->child(QStringLiteral("addData"));
    if (!addData)
        return true;
    CBlock *block = element.block.get();
    const LibraryCall::Scope calling(element.library);
    const QList<QByteArray> own = BlockIntrospection::ownProperties(block);
    for (const XmlNode *data : addData->childElements(QStringLiteral("data"))) {
        if (data->attribute(QStringLiteral("name")) != PropertiesDataName)
            continue;
        const XmlNode *properties = data->child(QStringLiteral("properties"));
        for (const XmlNode *property :
             properties ? properties->childElements(QStringLiteral("property")) : std::vector<XmlNode *>()) {
            const QByteArray name = property->attribute(QStringLiteral("name")).toLatin1();
            const QString value = property->attribute(QStringLiteral("value"));
            if (!own.contains(name)) {
                if (messages)
                    *messages << tr("block %1: the type \"%2\" has no property \"%3\"; it is kept in the file")
                                     .arg(element.id)
                                     .arg(element.typeName, QString::fromLatin1(name));
                continue;
            }
            QVariant written;
            const BlockIntrospection::TextValue read = BlockIntrospection::fromText(block, name, value, &written);
            if (read != BlockIntrospection::TextValue::Valid) {
                error = at(m_name, property,
                           read == BlockIntrospection::TextValue::BeyondInt
                               ? tr("the value \"%1\" of %2 is beyond the range of int")
                                     .arg(value, QString::fromLatin1(name))
                               : tr("the value \"%1\" of %2 is not a whole number")
                                     .arg(value, QString::fromLatin1(name)));
                return false;
            }
            // The block is in that state already: a write would only be
            // refused as the same value.
            if (block->property(name.constData()) == written)
                continue;
            // Written through the property, as a property editor would: a
            // value the block refuses is reported in its words, and the
            // block keeps its own.
            const BlockIntrospection::Written answer = BlockIntrospection::write(block, name, written);
            if (messages) {
                for (const QString &refusal : answer.refusals)
                    *messages << tr("%1 (block %2): %3").arg(element.title()).arg(element.id).arg(refusal);
            }
        }
    }
    return true;
}

namespace {

bool needsPrefix(const XmlNode &node, const QString &prefix)
{
    if (node.kind != XmlNode::Element)
        return false;
    const bool made = node.line == 0 && node.namespaceUri.isEmpty();
    return (made || node.namespaceUri == QLatin1String(DiagramDocument::Namespace))
        && node.name != prefix + node.localName();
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

bool isDiagramElement(const XmlNode &node)
{
    const QString kind = node.localName();
    return node.kind == XmlNode::Element
        && (kind == QLatin1String("block") || kind == QLatin1String("inVariable")
            || kind == QLatin1String("outVariable"));
}

// Writes a project back: every node as it was read but the edited body,
// whose elements are made anew where the diagram touched them, and the
// header's modification time when anything was edited.
class ProjectWriter
{
public:
    // `origins` and `changed`: where each element came from and which
    // changed since, as the document kept them.
    ProjectWriter(const Diagram &diagram, const XmlNode *body, const XmlNode *pouList, const XmlNode *addedPou,
                  const std::map<int, std::shared_ptr<XmlNode>> &origins, const std::set<int> &changed)
        : m_diagram(diagram)
        , m_body(body)
        , m_pouList(pouList)
        , m_addedPou(addedPou)
        , m_origins(origins)
        , m_changed(changed)
    {
        // Only elements read from this body are written in its place; a
        // pasted element's source is the clipboard's file, so it is new here.
        std::set<const XmlNode *> inBody;
        for (const auto &child : body ? body->children : std::vector<std::shared_ptr<XmlNode>>())
            inBody.insert(child.get());
        for (const auto &entry : diagram.elements()) {
            const XmlNode *source = origin(entry.first);
            if (source && inBody.count(source))
                m_fromSource[source] = entry.second.get();
            m_edited = m_edited || !source || changed.count(entry.first);
        }
        // An element of the body that is gone is an edit too.
        for (const auto &child : body ? body->children : std::vector<std::shared_ptr<XmlNode>>()) {
            if (isDiagramElement(*child) && !m_fromSource.count(child.get()))
                m_edited = true;
        }
        if (body)
            m_prefix = body->name.left(body->name.indexOf(QLatin1Char(':')) + 1);
    }

    // `declaration`: the file's own XML declaration, written as it was
    // (its quotes, standalone) in place of the writer's.
    QByteArray write(const XmlNode &root, const XmlNode *header, const QByteArray &declaration)
    {
        m_header = header;
        m_declaration = declaration;
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(2);
        m_writer = &writer;
        writeNode(root);
        if (!declaration.isEmpty()) {
            // The writer starts its first node on a line of its own.
            return declaration + (bytes.startsWith('\n') ? bytes : '\n' + bytes);
        }
        return bytes;
    }

private:
    const XmlNode *origin(int id) const
    {
        const auto it = m_origins.find(id);
        return it == m_origins.end() ? nullptr : it->second.get();
    }

    void writeNode(const XmlNode &node)
    {
        if (&node == m_header && m_edited) {
            XmlNode changed = node;
            changed.setAttribute(QStringLiteral("modificationDateTime"), now());
            XmlTree::write(*m_writer, changed);
        } else if (&node == m_body) {
            writeBody(node);
        } else if (node.kind == XmlNode::Document) {
            if (m_declaration.isEmpty())
                m_writer->writeStartDocument();
            for (const auto &child : node.children)
                writeNode(*child);
            m_writer->writeEndDocument();
        } else if (node.kind != XmlNode::Element) {
            XmlTree::write(*m_writer, node);
        } else {
            writeElement(node);
        }
    }

    void writeElement(const XmlNode &node)
    {
        const bool addPou = &node == m_pouList && m_addedPou && !m_diagram.elements().empty();
        if (node.children.empty() && !addPou) {
            XmlTree::write(*m_writer, node);
            return;
        }
        m_writer->writeStartElement(node.name);
        for (const QXmlStreamAttribute &attribute : node.attributes)
            m_writer->writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        const bool formatting = m_writer->autoFormatting();
        if (XmlTree::hasText(node))
            m_writer->setAutoFormatting(false);
        for (const auto &child : node.children)
            writeNode(*child);
        if (addPou)
            writeNode(*m_addedPou);
        m_writer->writeEndElement();
        m_writer->setAutoFormatting(formatting);
    }

public:
    // Edits outside the diagram (another POU's) count as the diagram's.
    void alsoEdited(bool edited) { m_edited = m_edited || edited; }

    // The edited body: its children in their order, each diagram element as
    // it is now, then the new elements.
    std::shared_ptr<XmlNode> bodyNode(const XmlNode &node) const
    {
        auto made = std::make_shared<XmlNode>(node);
        XmlNode &fbd = *made;
        fbd.children.clear();
        // What the body keeps without showing it (comments, connectors,
        // other tools' elements) keeps its localId, and no reference of
        // it names an element that was deleted.
        std::set<QString> ids;
        for (const auto &entry : m_diagram.elements())
            ids.insert(QString::number(entry.first));
        for (const auto &child : node.children) {
            if (child->kind == XmlNode::Element && !isDiagramElement(*child)
                && !child->attribute(QStringLiteral("localId")).isEmpty())
                ids.insert(child->attribute(QStringLiteral("localId")));
        }
        for (const auto &child : node.children) {
            const auto it = m_fromSource.find(child.get());
            if (it == m_fromSource.end()) {
                if (!isDiagramElement(*child))
                    fbd.children.push_back(withoutConnectionsTo(child, ids));
                continue;
            }
            const DiagramElement &element = *it->second;
            fbd.children.push_back(m_changed.count(element.id) ? withPrefix(
                                       elementNode(element, child.get(), m_diagram, nullptr), m_prefix)
                                                               : child);
        }
        for (const auto &entry : m_diagram.elements()) {
            const XmlNode *source = origin(entry.first);
            if (!source || !m_fromSource.count(source))
                fbd.children.push_back(
                    withPrefix(elementNode(*entry.second, source, m_diagram, nullptr), m_prefix));
        }
        return made;
    }

private:
    void writeBody(const XmlNode &node) { XmlTree::write(*m_writer, *bodyNode(node)); }

    // A kept element whose connections name a localId no longer in the
    // body: a copy without them, so the file stays readable.
    static std::shared_ptr<XmlNode> withoutConnectionsTo(const std::shared_ptr<XmlNode> &node,
                                                         const std::set<QString> &ids)
    {
        const std::function<bool(const XmlNode &)> dangles = [&](const XmlNode &n) {
            for (const auto &child : n.children) {
                if (child->kind != XmlNode::Element)
                    continue;
                if (child->localName() == QLatin1String("connection")
                    && !ids.count(child->attribute(QStringLiteral("refLocalId"))))
                    return true;
                if (dangles(*child))
                    return true;
            }
            return false;
        };
        if (node->kind != XmlNode::Element || !dangles(*node))
            return node;
        const std::function<void(XmlNode &)> prune = [&](XmlNode &n) {
            std::vector<std::shared_ptr<XmlNode>> kept;
            for (auto &child : n.children) {
                if (child->kind == XmlNode::Element && child->localName() == QLatin1String("connection")
                    && !ids.count(child->attribute(QStringLiteral("refLocalId"))))
                    continue;
                if (child->kind == XmlNode::Element) {
                    child = copy(*child);
                    prune(*child);
                }
                kept.push_back(child);
            }
            n.children = std::move(kept);
        };
        auto pruned = copy(*node);
        prune(*pruned);
        return pruned;
    }

    const Diagram &m_diagram;
    const XmlNode *m_body;
    const XmlNode *m_pouList;
    const XmlNode *m_addedPou;
    const XmlNode *m_header = nullptr;
    QByteArray m_declaration;
    QXmlStreamWriter *m_writer = nullptr;
    const std::map<int, std::shared_ptr<XmlNode>> &m_origins;
    const std::set<int> &m_changed;
    std::map<const XmlNode *, const DiagramElement *> m_fromSource;
    QString m_prefix;
    bool m_edited = false;
};

} // namespace

namespace {

// The XML declaration the file began with, when what it says is still true
// of what the writer makes (UTF-8); empty otherwise.
QByteArray declarationOf(const QByteArray &original)
{
    if (!original.startsWith("<?xml"))
        return QByteArray();
    const int end = original.indexOf("?>");
    if (end < 0)
        return QByteArray();
    const QByteArray declaration = original.left(end + 2);
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(declaration));
    if (match.hasMatch() && match.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
        return QByteArray();
    return declaration;
}

} // namespace

QString DiagramDocument::state(const Diagram &diagram)
{
    // dump() rounds positions for reading; a move is compared exactly.
    QString text = diagram.dump();
    for (const auto &entry : diagram.elements())
        text += QStringLiteral("\n%1 %2 %3")
                    .arg(entry.first)
                    .arg(entry.second->position.x(), 0, 'g', 17)
                    .arg(entry.second->position.y(), 0, 'g', 17);
    return text;
}

QByteArray DiagramDocument::toXml(const Diagram &diagram) const
{
    // A diagram as it was opened (nothing edited, or every edit undone)
    // is the file as it was read, byte for byte.
    if (!m_original.isEmpty() && m_body && !m_otherPousEdited && state(diagram) == m_opened)
        return m_original;
    const XmlNode *project = m_root->childElements().front();
    const XmlNode *types = project->child(QStringLiteral("types"));
    ProjectWriter writer(diagram, m_body, types ? types->child(QStringLiteral("pous")) : nullptr, m_addedPou.get(),
                         m_origins, m_changed);
    writer.alsoEdited(m_otherPousEdited);
    return writer.write(*m_root, project->child(QStringLiteral("contentHeader")), declarationOf(m_original));
}

bool DiagramDocument::save(const QString &fileName, const Diagram &diagram, QString &error) const
{
    const QByteArray bytes = toXml(diagram);
    const QFileInfo info(fileName);
    if (info.isDir()) {
        error = tr("cannot save \"%1\": it is a folder").arg(fileName);
        return false;
    }
    if (info.exists() && !info.isFile()) {
        error = tr("cannot save \"%1\": not a regular file").arg(fileName);
        return false;
    }
    // Replacing the file would make a read-only file writable.
    if (info.exists() && !info.isWritable()) {
        error = tr("cannot save \"%1\": the file is read-only").arg(fileName);
        return false;
    }
    // The new file is made beside the old one before it replaces it.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
        error = tr("cannot save \"%1\": the folder \"%2\" does not exist").arg(fileName, folder.filePath());
        return false;
    }
    if (!folder.isWritable()) {
        error = tr("cannot save \"%1\": the folder \"%2\" is not writable").arg(fileName, folder.filePath());
        return false;
    }
    // A file with other names (hard links) is written in place, so that
    // every name shows the new diagram; the complete new file is made
    // beside it first and stays there should writing in place fail.
    struct stat status = {};
    const bool linked = ::stat(QFile::encodeName(fileName).constData(), &status) == 0 && status.st_nlink > 1;
    QSaveFile file(linked ? fileName + QStringLiteral(".saving") : fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = tr("cannot save \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    // The old file is replaced only by a complete one.
    if (QString reason; !AtomicFile::commit(file, bytes, &reason)) {
        error = tr("cannot save \"%1\": %2").arg(fileName, reason);
        return false;
    }
    if (linked) {
        QFile inPlace(fileName);
        errno = 0;
        if (!inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
            || inPlace.write(bytes) != bytes.size() || ::fsync(inPlace.handle()) != 0) {
            const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : inPlace.errorString();
            error = tr("cannot save \"%1\" in place (it has other names): %2; the saved diagram is in \"%3\"")
                        .arg(fileName, reason, file.fileName());
            return false;
        }
        inPlace.close();
        QFile::remove(file.fileName());
    }
    return true;
}

namespace {

// The tree with `target` replaced, sharing every node off the path to it.
std::shared_ptr<XmlNode> replacedIn(const std::shared_ptr<XmlNode> &node, const XmlNode *target,
                                    const std::shared_ptr<XmlNode> &with)
{
    if (node.get() == target)
        return with;
    for (std::size_t i = 0; i < node->children.size(); ++i) {
        const std::shared_ptr<XmlNode> changed = replacedIn(node->children[i], target, with);
        if (changed != node->children[i]) {
            auto path = copy(*node);
            path->children[i] = changed;
            return path;
        }
    }
    return node;
}

} // namespace

std::unique_ptr<DiagramDocument> DiagramDocument::atPou(const Diagram &diagram, const QString &pou, Diagram &into,
                                                        QStringList *messages, QString &error) const
{
    if (!m_body || m_addedPou) {
        error = tr("%1: no POU \"%2\" with an FBD body").arg(m_name, pou);
        return nullptr;
    }
    std::unique_ptr<DiagramDocument> next(new DiagramDocument);
    next->m_name = m_name;
    next->m_original = m_original;
    next->m_root = m_root;
    const bool edited = state(diagram) != m_opened;
    next->m_otherPousEdited = m_otherPousEdited || edited;
    if (edited) {
        const XmlNode *project = m_root->childElements().front();
        const XmlNode *types = project->child(QStringLiteral("types"));
        const ProjectWriter writer(diagram, m_body, types ? types->child(QStringLiteral("pous")) : nullptr,
                                   nullptr, m_origins, m_changed);
        next->m_root = replacedIn(m_root, m_body, writer.bodyNode(*m_body));
    }
    if (!next->load(into, pou, messages, error))
        return nullptr;
    return next;
}

QString DiagramDocument::mimeType() const
{
    return QStringLiteral("application/x-plcopen+xml");
}

QByteArray DiagramDocument::writeFragment(const Diagram &diagram, const std::set<int> &ids) const
{
    std::unique_ptr<DiagramDocument> document = create();
    QString name;
    XmlNode *body = document->findBody(QString(), &name);
    for (const int id : ids) {
        const DiagramElement *element = diagram.element(id);
        if (!element)
            continue;
        const auto origin = m_origins.find(id);
        body->children.push_back(withPrefix(
            elementNode(*element, origin == m_origins.end() ? nullptr : origin->second.get(), diagram, &ids),
            QString()));
    }
    return XmlTree::toByteArray(*document->m_root);
}

bool DiagramDocument::readFragment(const QByteArray &data, Diagram &diagram, const QPointF &offset,
                                   std::vector<std::unique_ptr<DiagramElement>> &elements,
                                   std::vector<Wire> &wires, QString &error)
{
    std::unique_ptr<DiagramDocument> document = parse(data, tr("the clipboard"), error);
    if (!document)
        return false;
    Diagram read(diagram.factory());
    if (!document->load(read, QString(), nullptr, error))
        return false;
    std::map<int, int> renumbered;
    for (const auto &entry : read.elements())
        renumbered[entry.first] = diagram.takeId();
    std::vector<Wire> readWires = read.wires();
    for (const Wire &wire : readWires)
        read.removeWire(wire);
    // The copies' connections in their source name the new ids, so a
    // wire between copies keeps its route. The tree is this paste's own.
    const std::function<void(XmlNode &)> renumber = [&](XmlNode &node) {
        for (const auto &child : node.children) {
            if (child->kind != XmlNode::Element)
                continue;
            if (child->localName() == QLatin1String("connection")) {
                const auto it = renumbered.find(child->attribute(QStringLiteral("refLocalId")).toInt());
                if (it != renumbered.end())
                    child->setAttribute(QStringLiteral("refLocalId"), QString::number(it->second));
            }
            renumber(*child);
        }
    };
    for (const auto &ids : renumbered) {
        std::unique_ptr<DiagramElement> element = read.removeElement(ids.first);
        element->id = ids.second;
        element->position += offset;
        // A copy, not the element of the file it came from; what the writer
        // keeps of the source stays with it.
        if (const auto origin = document->m_origins.find(ids.first); origin != document->m_origins.end()) {
            renumber(*origin->second);
            m_origins[ids.second] = origin->second;
        }
        changed(ids.second);
        elements.push_back(std::move(element));
    }
    for (Wire wire : readWires) {
        if (!renumbered.count(wire.from.element) || !renumbered.count(wire.to.element))
            continue;
        wire.from.element = renumbered[wire.from.element];
        wire.to.element = renumbered[wire.to.element];
        wires.push_back(wire);
    }
    return true;
}
