// SPDX-License-Identifier: BSD-3-Clause
#include "canvasaccessible.h"

#include "diagramscene.h"
#include "diagramview.h"

#include <QCoreApplication>
#include <QWindow>

#include <algorithm>

namespace {

CanvasItemKey elementKey(ElementId id)
{
    return {'e', id, QString(), Wire()};
}

CanvasItemKey pinKey(ElementId id, const QString &port, bool input)
{
    return {input ? 'i' : 'o', id, port, Wire()};
}

CanvasItemKey wireKey(const Wire &wire)
{
    return {'w', wire.to.element, QString(), wire};
}

class ItemAccessible : public QAccessibleInterface
{
    Q_DECLARE_TR_FUNCTIONS(CanvasAccessible)

public:
    ItemAccessible(const CanvasAccessible *canvas, const CanvasItemKey &key)
        : m_canvas(canvas)
        , m_key(key.text())
        , m_kind(key.kind)
        , m_id(key.id)
        , m_port(key.port)
        , m_wire(key.wire)
    {
    }

    bool isValid() const override
    {
        const Diagram *diagram = this->diagram();
        if (!diagram)
            return false;
        switch (m_kind) {
        case 'e':
            return diagram->element(m_id);
        case 'i':
            return diagram->hasPort({m_id, m_port}, true);
        case 'o':
            return diagram->hasPort({m_id, m_port}, false);
        default:
            return diagram->hasWire(m_wire);
        }
    }

    QObject *object() const override { return nullptr; }
    const QString &key() const { return m_key; }
    QWindow *window() const override { return m_canvas->window(); }
    QAccessibleInterface *parent() const override
    {
        if (m_kind == 'i' || m_kind == 'o')
            return m_canvas->itemInterface(elementKey(m_id));
        return const_cast<CanvasAccessible *>(m_canvas);
    }

    std::vector<CanvasItemKey> pins() const
    {
        std::vector<CanvasItemKey> keys;
        const DiagramElement *element = diagram() ? diagram()->element(m_id) : nullptr;
        if (m_kind != 'e' || !element)
            return keys;
        for (const QString &port : element->inputs())
            keys.push_back(pinKey(m_id, port, true));
        for (const QString &port : element->outputs())
            keys.push_back(pinKey(m_id, port, false));
        return keys;
    }

    int childCount() const override { return int(pins().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const std::vector<CanvasItemKey> keys = pins();
        return index >= 0 && index < int(keys.size()) ? m_canvas->itemInterface(keys[std::size_t(index)])
                                                      : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const ItemAccessible *>(child);
        const std::vector<CanvasItemKey> keys = pins();
        for (std::size_t i = 0; item && i < keys.size(); ++i) {
            if (keys[i].text() == item->m_key)
                return int(i);
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (child(i)->rect().contains(x, y))
                return child(i);
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return QString();
        const Diagram &d = *diagram();
        const DiagramElement *element = d.element(m_id);
        switch (m_kind) {
        case 'e':
            if (element->kind != DiagramElement::Block)
                return d.label(m_id);
            if (element->inputs().size() == 1)
                return tr("%1, block %2, 1 input").arg(element->title()).arg(m_id);
            return tr("%1, block %2, %3 inputs").arg(element->title()).arg(m_id).arg(element->inputs().size());
        case 'i': {
            const Wire *wire = d.wireInto({m_id, m_port});
            // A variable's one pin is the variable's.
            const QString pin = m_port.isEmpty() ? tr("input of %1").arg(d.label(m_id))
                                                 : tr("%1, input of block %2").arg(m_port).arg(m_id);
            return wire ? tr("%1, wired to %2").arg(pin, d.describe(wire->from)) : tr("%1, not wired").arg(pin);
        }
        case 'o': {
            QStringList targets;
            for (const Wire &wire : d.wiresOf(m_id)) {
                if (wire.from == PortRef{m_id, m_port})
                    targets << d.describe(wire.to);
            }
            const QString pin = m_port.isEmpty() ? tr("output of %1").arg(d.label(m_id))
                                                 : tr("%1, output of block %2").arg(m_port).arg(m_id);
            return targets.isEmpty() ? tr("%1, not wired").arg(pin)
                                     : tr("%1, wired to %2").arg(pin, targets.join(QStringLiteral(", ")));
        }
        default:
            return d.describe(m_wire);
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        const DiagramView *view = m_canvas->view();
        const ElementItem *item = view ? view->diagramScene()->item(m_id) : nullptr;
        if (!item)
            return QRect();
        QRectF area;
        if (m_kind == 'e') {
            area = item->sceneBoundingRect();
        } else if (m_kind == 'w') {
            const WireItem *wire = view->diagramScene()->wireItem(m_wire);
            area = wire ? wire->sceneBoundingRect() : QRectF();
        } else {
            // From the tip to the box: inward from an input's tip on the
            // left, from an output's on the right.
            const QPointF tip = item->pinTip(m_port, m_kind == 'i');
            const qreal left = m_kind == 'i' ? tip.x() - 2 : tip.x() - BlockShape::PinLength - 2;
            area = QRectF(QPointF(left, tip.y() - BlockShape::RowHeight / 2),
                          QSizeF(BlockShape::PinLength + 4, BlockShape::RowHeight));
        }
        const QRect local = view->mapFromScene(area).boundingRect();
        return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        switch (m_kind) {
        case 'e':
            return QAccessible::Graphic;
        case 'w':
            return QAccessible::Separator;
        default:
            return QAccessible::Button;
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const DiagramView *view = m_canvas->view();
        if (m_kind == 'e' || m_kind == 'w') {
            state.selectable = true;
            const QGraphicsItem *item = m_kind == 'e'
                ? static_cast<const QGraphicsItem *>(view->diagramScene()->item(m_id))
                : view->diagramScene()->wireItem(m_wire);
            state.selected = item && item->isSelected();
        }
        return state;
    }

private:
    const Diagram *diagram() const
    {
        const DiagramView *view = m_canvas->view();
        return view ? view->diagramScene()->diagram() : nullptr;
    }

    const CanvasAccessible *m_canvas;
    QString m_key;
    char m_kind = 'e';
    ElementId m_id = 0;
    QString m_port;
    Wire m_wire;
};

QAccessibleInterface *canvasFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("DiagramView") && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<DiagramView *>(object));
    return nullptr;
}

} // namespace

QString CanvasItemKey::text() const
{
    // Each name with its length before it: any text in a name stays whole.
    const auto part = [](const QString &name) { return QString::number(name.size()) + QLatin1Char(':') + name; };
    if (kind == 'w')
        return QStringLiteral("w %1 %2 %3 %4")
            .arg(wire.from.element)
            .arg(part(wire.from.port))
            .arg(wire.to.element)
            .arg(part(wire.to.port));
    return QStringLiteral("%1 %2 %3").arg(QLatin1Char(kind)).arg(id).arg(part(port));
}

CanvasAccessible::CanvasAccessible(DiagramView *view)
    : QAccessibleWidget(view, QAccessible::Canvas)
    , m_listener(std::make_unique<QObject>())
{
    Diagram *diagram = view->diagramScene()->diagram();
    const auto stale = [this] { m_keysStale = true; };
    QObject::connect(diagram, &Diagram::elementInserted, m_listener.get(), stale);
    QObject::connect(diagram, &Diagram::elementRemoved, m_listener.get(), stale);
    QObject::connect(diagram, &Diagram::wireAdded, m_listener.get(), stale);
    QObject::connect(diagram, &Diagram::wireRemoved, m_listener.get(), stale);
}
CanvasAccessible::~CanvasAccessible()
{
    for (const auto &entry : m_items)
        QAccessible::deleteAccessibleInterface(entry.second);
}

void CanvasAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(canvasFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

DiagramView *CanvasAccessible::view() const
{
    return static_cast<DiagramView *>(widget());
}

QAccessibleInterface *CanvasAccessible::itemInterface(const CanvasItemKey &key) const
{
    const QString text = key.text();
    const auto it = m_items.find(text);
    if (it != m_items.end())
        return QAccessible::accessibleInterface(it->second);
    auto *item = new ItemAccessible(this, key);
    m_items[text] = QAccessible::registerAccessibleInterface(item);
    return item;
}

const std::vector<CanvasItemKey> &CanvasAccessible::childKeys() const
{
    if (!m_keysStale)
        return m_keys;
    m_keys.clear();
    m_indexes.clear();
    const Diagram *diagram = view()->diagramScene()->diagram();
    for (const auto &entry : diagram->elements())
        m_keys.push_back(elementKey(entry.first));
    // The wires in a lasting order: the diagram's own changes as wires go.
    std::vector<Wire> wires = diagram->wires();
    std::sort(wires.begin(), wires.end());
    for (const Wire &wire : wires)
        m_keys.push_back(wireKey(wire));
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        m_indexes.insert(m_keys[i].text(), int(i));
    m_keysStale = false;
    return m_keys;
}

int CanvasAccessible::childCount() const
{
    const Diagram *diagram = view()->diagramScene()->diagram();
    return int(diagram->elements().size() + diagram->wires().size());
}

QAccessibleInterface *CanvasAccessible::child(int index) const
{
    const std::vector<CanvasItemKey> &keys = childKeys();
    return index >= 0 && index < int(keys.size()) ? itemInterface(keys[std::size_t(index)]) : nullptr;
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *item = dynamic_cast<const ItemAccessible *>(child);
    if (!item)
        return -1;
    childKeys();
    return m_indexes.value(item->key(), -1);
}

QAccessibleInterface *CanvasAccessible::childAt(int x, int y) const
{
    // Through the scene's own index: the topmost element or wire there.
    const DiagramView *canvas = view();
    const QPoint local = canvas->viewport()->mapFromGlobal(QPoint(x, y));
    for (QGraphicsItem *under : canvas->items(local)) {
        if (const auto *element = dynamic_cast<const ElementItem *>(under))
            return itemInterface(elementKey(element->id()));
        if (const auto *wire = dynamic_cast<const WireItem *>(under))
            return itemInterface(wireKey(wire->wire()));
    }
    return nullptr;
}

QString CanvasAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return QCoreApplication::translate("CanvasAccessible", "Diagram");
    return QAccessibleWidget::text(t);
}
