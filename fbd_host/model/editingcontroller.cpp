// SPDX-License-Identifier: BSD-3-Clause
#include "editingcontroller.h"

#include <model/diagramcommands.h>
#include <model/executionorder.h>
#include <model/fragmentformat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <algorithm>

// Turns each edit of a diagram into a command and hands it to m_push, which runs it and keeps it
// for undo. The methods work out the new state on copies (declarations, maps of orders, texts or
// routes) and leave the change itself to the command. Edits that may come to nothing go through
// pushUnlessObsolete(), the others are pushed directly. Copy, paste and duplicate need m_format to
// be set first; paste and duplicate meet in pasteData(), which builds the command that places the
// elements read.
EditingController::EditingController(Diagram *diagram, Push push, QObject *parent)
    : QObject(parent)
    , m_diagram(diagram)
    , m_push(std::move(push))
{
}

// The element is made before any command exists, so a type without a block is reported and dropped
// with the local vector, and the undo history gains no step.
ElementId EditingController::place(const QString &typeName, const QPointF &position)
{
    std::vector<std::unique_ptr<DiagramElement>> elements;
    elements.push_back(m_diagram->makeBlock(typeName, position));
    if (!elements.front()->block) {
        Q_EMIT message(typeName,
                       tr("block type \"%1\" cannot be placed: its library offers no block").arg(typeName));
        return 0;
    }
    // The id is read here because the move below hands the elements to the command and leaves this
    // vector empty.
    const ElementId id = elements.front()->id;
    m_push(std::make_unique<PlaceCommand>(m_diagram, std::move(elements), std::vector<Wire>(),
                                          tr("Place %1").arg(typeName)));
    return id;
}

// Each case only fills the elements and the action's name; the single push after the switch makes
// even a connector pair one step to undo.
std::vector<ElementId> EditingController::placeElement(NewElement what, const QPointF &position)
{
    std::vector<std::unique_ptr<DiagramElement>> elements;
    QString text;
    switch (what) {
    case NewElement::InVariable:
        elements.push_back(m_diagram->makeElement(DiagramElement::InVariable, QStringLiteral("in"), position));
        text = tr("Place an input variable");
        break;
    case NewElement::OutVariable:
        elements.push_back(m_diagram->makeElement(DiagramElement::OutVariable, QStringLiteral("out"), position));
        text = tr("Place an output variable");
        break;
    case NewElement::InOutVariable:
        elements.push_back(
            m_diagram->makeElement(DiagramElement::InOutVariable, QStringLiteral("inout"), position));
        text = tr("Place an in/out variable");
        break;
    // A constant is no kind of its own: it is an input variable whose expression is a literal.
    case NewElement::Constant:
        elements.push_back(m_diagram->makeElement(DiagramElement::InVariable, QStringLiteral("1.0"), position));
        text = tr("Place a constant");
        break;
    // Both ends get the same name, as the name alone links them; no wire runs between them. The
    // continuation lies 120 to the right, so a pair placed at (10, 20) has its second end at (130,
    // 20).
    case NewElement::ConnectorPair: {
        const QString name = freeConnectorName();
        elements.push_back(m_diagram->makeElement(DiagramElement::Connector, name, position));
        elements.push_back(m_diagram->makeElement(DiagramElement::Continuation, name, position + QPointF(120, 0)));
        text = tr("Place a connector pair");
        break;
    }
    case NewElement::Comment:
        elements.push_back(m_diagram->makeElement(DiagramElement::Comment, tr("Comment"), position));
        text = tr("Place a comment");
        break;
    }
    // Collected in the order of placing, connector before continuation, and before the elements
    // are moved into the command.
    std::vector<ElementId> ids;
    for (const auto &element : elements)
        ids.push_back(element->id);
    m_push(std::make_unique<PlaceCommand>(m_diagram, std::move(elements), std::vector<Wire>(), text));
    return ids;
}

// Continuations count as well as connectors: a name held only by a lone continuation would
// otherwise be given to a new connector, which would then feed it. The lowest free number wins, so
// with c1 and c3 taken the result is c2.
QString EditingController::freeConnectorName() const
{
    std::set<QString> taken;
    for (const auto &entry : m_diagram->elements()) {
        if (entry.second->kind == DiagramElement::Connector || entry.second->kind == DiagramElement::Continuation)
            taken.insert(entry.second->expression);
    }
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("c%1").arg(n);
        if (!taken.count(name))
            return name;
    }
}

// expandedTo() takes the larger value for each side separately, so a request for 10 by 50 becomes
// 30 by 50.
void EditingController::resize(ElementId id, const QSizeF &size)
{
    pushUnlessObsolete(std::make_unique<ResizeCommand>(m_diagram, id, size.expandedTo(QSizeF(30, 16))));
}

void EditingController::setText(ElementId id, const QString &text)
{
    pushUnlessObsolete(std::make_unique<TextCommand>(m_diagram, id, text));
}

// Builds one map holding the element's new order and, where the place is occupied, the swap. If
// element 5 has order 2 and is set to 4, which element 9 holds, the map is 5 to 4 and 9 to 2, and
// a single undo restores both.
void EditingController::setExecutionOrder(ElementId id, qint64 order)
{
    const DiagramElement *element = m_diagram->element(id);
    // An unknown id, an element that takes no part in the evaluation and a negative order are
    // ignored without a message.
    if (!element || !ExecutionOrder::isEvaluated(*element) || order < 0)
        return;
    std::map<ElementId, qint64> orders{{id, order}};
    // Two elements never share a place: the one there takes this one's.
    for (const auto &entry : m_diagram->elements()) {
        // Order 0 means no place and may be held by many elements, so it is never swapped. If this
        // element had no place before, the one it displaces ends with 0 too.
        if (order > 0 && entry.first != id && entry.second->executionOrder == order)
            orders[entry.first] = element->executionOrder;
    }
    pushUnlessObsolete(std::make_unique<OrderCommand>(m_diagram, orders, tr("Change the execution order")));
}

// Works on a copy of the declarations and hands the whole new list to the command, with no texts
// to change, since no box can follow a variable that is new.
int EditingController::addVariable(Declaration::Class varClass)
{
    std::vector<Declaration> declarations = m_diagram->declarations();
    Declaration made;
    made.varClass = varClass;
    made.type = QStringLiteral("REAL");
    for (int n = 1;; ++n) {
        // Names are compared without regard to case, as IEC 61131-3 identifiers are: a declared
        // VAR1 makes the new variable var2.
        made.name = QStringLiteral("var%1").arg(n);
        if (std::none_of(declarations.begin(), declarations.end(), [&made](const Declaration &d) {
                return d.name.compare(made.name, Qt::CaseInsensitive) == 0;
            }))
            break;
    }
    // Ends one past the last declaration of the class, or at the end of the list when there is
    // none. With input, input, output, a new input goes to index 2.
    auto at = declarations.end();
    for (auto it = declarations.begin(); it != declarations.end(); ++it) {
        if (it->varClass == varClass)
            at = it + 1;
    }
    // Taken before the insertion, which may move the vector's storage and leave the iterator
    // invalid.
    const int index = int(at - declarations.begin());
    declarations.insert(at, made);
    m_push(std::make_unique<InterfaceCommand>(m_diagram, declarations, std::map<ElementId, QString>(),
                                              tr("Declare %1").arg(made.name)));
    return index;
}

// The changed declaration and the texts of the boxes that follow a rename go into one command, so
// undo never leaves them apart. A bad index or a blank name is ignored.
void EditingController::changeVariable(int index, const Declaration &changed)
{
    std::vector<Declaration> declarations = m_diagram->declarations();
    if (index < 0 || index >= int(declarations.size()) || changed.name.trimmed().isEmpty())
        return;
    // A copy of the old name, as the next line overwrites the declaration and both the search and
    // the action's name still need it.
    const QString old = declarations[index].name;
    declarations[index] = changed;
    // The boxes that named the variable name it by its new name.
    std::map<ElementId, QString> texts;
    // This comparison heeds case while the search below does not, so a change from speed to Speed
    // also respells the boxes.
    if (old != changed.name) {
        for (const auto &entry : m_diagram->elements()) {
            const QString named = Expression::variableName(entry.second->expression);
            // Only the name is replaced and what follows it is kept: where the name found in
            // "pos[2]" is "pos", renaming to "place" skips three characters and gives "place[2]".
            if (entry.second->isVariable() && named.compare(old, Qt::CaseInsensitive) == 0)
                texts[entry.first] = changed.name + entry.second->expression.trimmed().mid(named.size());
        }
    }
    pushUnlessObsolete(std::make_unique<InterfaceCommand>(m_diagram, declarations, texts,
                                                          old != changed.name ? tr("Rename %1").arg(old)
                                                                              : tr("Change %1").arg(old)));
}

// The variables after the deleted one move down by one, so an index a caller kept from before may
// name another declaration afterwards.
void EditingController::removeVariable(int index)
{
    std::vector<Declaration> declarations = m_diagram->declarations();
    if (index < 0 || index >= int(declarations.size()))
        return;
    const QString name = declarations[index].name;
    declarations.erase(declarations.begin() + index);
    m_push(std::make_unique<InterfaceCommand>(m_diagram, declarations, std::map<ElementId, QString>(),
                                              tr("Delete %1").arg(name)));
}

void EditingController::orderByDataFlow()
{
    const ExecutionOrder::Numbering numbering = ExecutionOrder::byDataFlow(*m_diagram);
    // A copy, extended below with the elements that must lose their number.
    std::map<ElementId, qint64> orders = numbering.order;
    for (const auto &entry : m_diagram->elements()) {
        // An element outside the numbering may still carry an order, for example a comment whose
        // file gave it one. It is set to 0 so that it does not share a number with an evaluated
        // element.
        if (!orders.count(entry.first) && entry.second->executionOrder != 0)
            orders[entry.first] = 0;
    }
    pushUnlessObsolete(std::make_unique<OrderCommand>(m_diagram, orders, tr("Order by data flow")));
    // Told even when the order was already right and nothing was pushed, as the loops are there
    // all the same.
    for (const Wire &wire : numbering.feedback)
        Q_EMIT message(m_diagram->label(wire.to.element),
                       tr("%1 is read as the value of the previous cycle").arg(m_diagram->describe(wire)));
}

void EditingController::remove(const std::set<ElementId> &ids, const std::vector<Wire> &wires)
{
    if (ids.empty() && wires.empty())
        return;
    m_push(std::make_unique<DeleteCommand>(m_diagram, ids, wires));
}

void EditingController::move(const std::set<ElementId> &ids, const QPointF &offset, int drag)
{
    m_push(std::make_unique<MoveCommand>(m_diagram, ids, offset, drag));
}

void EditingController::placeEach(const std::map<ElementId, QPointF> &positions, const QString &text)
{
    pushUnlessObsolete(std::make_unique<PlaceEachCommand>(m_diagram, positions, text));
}

void EditingController::setRoute(const Wire &wire, const Route &route, const QString &text)
{
    pushUnlessObsolete(std::make_unique<RouteCommand>(m_diagram, Routes{{wire, route}}, text));
}

// Every wire concerned first gets an empty route, which leaves it to the canvas; the router's
// answers then replace those it covers. A wire joining two of the elements is met twice but is one
// key of the map.
void EditingController::reroute(const std::set<ElementId> &ids, const std::vector<Wire> &wires, const Router &way)
{
    Routes routes;
    for (const Wire &wire : wires)
        routes[wire] = Route();
    for (const ElementId id : ids) {
        for (const Wire &wire : m_diagram->wiresAt(id))
            routes[wire] = Route();
    }
    if (way) {
        std::vector<Wire> all;
        all.reserve(routes.size());
        for (const auto &entry : routes)
            all.push_back(entry.first);
        // The router's result is a temporary that lives until the loop ends, so its routes can be
        // moved out rather than copied.
        for (auto &entry : way(all))
            routes[entry.first] = std::move(entry.second);
    }
    pushUnlessObsolete(std::make_unique<RouteCommand>(m_diagram, routes, tr("Reroute")));
}

// The command is asked before it has run, so it must be able to tell beforehand that it would
// change nothing. An obsolete one is destroyed here, and the caller is not told.
void EditingController::pushUnlessObsolete(std::unique_ptr<DiagramCommand> command)
{
    // A command that changes nothing is no step to undo.
    if (!command->obsolete())
        m_push(std::move(command));
}

void EditingController::connectWire(const Wire &wire)
{
    m_push(std::make_unique<ConnectCommand>(m_diagram, wire));
}

void EditingController::disconnectWire(const Wire &wire)
{
    m_push(std::make_unique<DisconnectCommand>(m_diagram, wire));
}

void EditingController::writeProperty(ElementId id, const QByteArray &name, const QVariant &value, int edit)
{
    m_push(std::make_unique<PropertyCommand>(m_diagram, id, name, value, edit));
}

namespace {

// What this process last put on the clipboard, while the clipboard holds
// it: Qt deletes it when anything else is put there, here or by another
// program. The copies of every window of the process share it.
QPointer<QMimeData> &copied()
{
    static QPointer<QMimeData> data;
    return data;
}

// The fragment, and its XML as text for another program (a text editor)
// to take: the text is made only when asked for, as the fragment of a
// whole diagram is tens of megabytes, and twice that as text.
class FragmentData : public QMimeData
{
public:
    // The byte array is shared implicitly, so keeping it here copies no fragment.
    FragmentData(const QString &type, const QByteArray &fragment)
        : m_type(type)
        , m_fragment(fragment)
    {
    }

    // Offers the text type without making the text; retrieveData() does that when a program asks
    // for it.
    QStringList formats() const override { return {m_type, text()}; }

protected:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The type parameter of this virtual function differs between Qt 5 and Qt 6, and override
    // holds only with the matching one.
    QVariant retrieveData(const QString &type, QMetaType) const override
#else
    QVariant retrieveData(const QString &type, QVariant::Type) const override
#endif
    {
        if (type == m_type)
            return m_fragment;
        if (type == text())
            return QString::fromUtf8(m_fragment);
        // An invalid variant tells Qt that there is no data of this type.
        return QVariant();
    }

private:
    static QString text()
    {
        return QStringLiteral("text/plain");
    }

    const QString m_type;
    const QByteArray m_fragment;
};

} // namespace

// The fragment is written at once, so later edits of the diagram do not change what is pasted.
bool EditingController::copy(const std::set<ElementId> &ids)
{
    if (ids.empty() || !m_format)
        return false;
    auto *data = new FragmentData(m_format->mimeType(), m_format->writeFragment(*m_diagram, ids));
    // The clipboard takes ownership of the object, so it is not deleted here. Setting it also
    // deletes the previous one, which clears copied(); hence the new pointer is stored only
    // afterwards.
    QGuiApplication::clipboard()->setMimeData(data);
    copied() = data;
    // The first paste after a copy starts again at the smallest offset.
    m_pasteCount = 0;
    return true;
}

// The copy comes first, while the elements are still in the diagram. With only wires chosen
// nothing is copied and the clipboard keeps what it held, yet the wires are removed.
void EditingController::cut(const std::set<ElementId> &ids, const std::vector<Wire> &wires)
{
    copy(ids);
    remove(ids, wires);
}

std::set<ElementId> EditingController::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !m_format)
        return {};
    const bool fragment = data->hasFormat(m_format->mimeType());
    // Without the fragment's own type the plain text is tried, so a fragment that went through a
    // text editor can be pasted; readFragment() refuses text that is none.
    const QByteArray bytes = fragment ? data->data(m_format->mimeType()) : data->text().toUtf8();
    // The fragment a copy here wrote, still the clipboard's own object.
    const bool written = fragment && data == copied().data();
    // Raised before it is used, so the first paste is moved by (30, 30) and the second by (60,
    // 60).
    ++m_pasteCount;
    return pasteData(bytes, QPointF(30, 30) * m_pasteCount, tr("Paste"), written);
}

// Goes past the clipboard, so its contents and the paste count stay as they are. The bytes come
// straight from writeFragment(), which is why they are passed as written here.
std::set<ElementId> EditingController::duplicate(const std::set<ElementId> &ids)
{
    if (ids.empty() || !m_format)
        return {};
    return pasteData(m_format->writeFragment(*m_diagram, ids), QPointF(30, 30), tr("Duplicate"), true);
}

std::set<ElementId> EditingController::pasteData(const QByteArray &data, const QPointF &offset,
                                                 const QString &text, bool written)
{
    if (!m_format)
        return {};
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    Routes routes;
    QString error;
    if (!m_format->readFragment(data, *m_diagram, offset, elements, wires, error, &routes, written)) {
        Q_EMIT message(tr("clipboard"), error);
        return {};
    }
    // A valid fragment without elements makes no step to undo.
    if (elements.empty())
        return {};
    auto command = std::make_unique<PlaceCommand>(m_diagram, std::move(elements), std::move(wires), text,
                                                  std::move(routes));
    // Asked for before the push, which gives the command away.
    const std::vector<ElementId> ids = command->ids();
    m_push(std::move(command));
    return std::set<ElementId>(ids.begin(), ids.end());
}
