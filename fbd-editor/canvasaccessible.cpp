// SPDX-License-Identifier: BSD-3-Clause
#include "canvasaccessible.h"

#include "diagramscene.h"
#include "diagramview.h"

#include <QCoreApplication>
#include <QWindow>

namespace {

// Keys: "e ID" an element, "i ID PORT" / "o ID PORT" a pin, "w FROM PORT TO PORT" a wire.
QString elementKey(ElementId id)
{
    return QStringLiteral("e %1").arg(id);
}

QString pinKey(ElementId id, const QString &port, bool input)
{
    return QStringLiteral("%1 %2 %3").arg(QLatin1Char(input ? 'i' : 'o')).arg(id).arg(port);
}

QString wireKey(const Wire &wire)
{
    return QStringLiteral("w %1 %2 %3 %4")
        .arg(wire.from.element)
        .arg(wire.from.port)
        .arg(wire.to.element)
        .arg(wire.to.port);
}

class ItemAccessible : public QAccessibleInterface
{
    Q_DECLARE_TR_FUNCTIONS(CanvasAccessible)

public:
    ItemAccessible(const CanvasAccessible *canvas, const QString &key)
        : m_canvas(canvas)
        , m_key(key)
    {
        const QStringList parts = key.split(QLatin1Char(' '));
        m_kind = key.at(0).toLatin1();
        if (m_kind == 'w') {
            m_wire = {{parts.value(1).toULongLong(), parts.value(2)},
                      {parts.value(3).toULongLong(), parts.value(4)}};
            m_id = m_wire.to.element;
        } else {
            m_id = parts.value(1).toULongLong();
            m_port = parts.value(2);
        }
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
    QWindow *window() const override { return m_canvas->window(); }
    QAccessibleInterface *parent() const override
    {
        if (m_kind == 'i' || m_kind == 'o')
            return m_canvas->itemInterface(elementKey(m_id));
        return const_cast<CanvasAccessible *>(m_canvas);
    }

    QStringList pins() const
    {
        QStringList keys;
        const DiagramElement *element = diagram() ? diagram()->element(m_id) : nullptr;
        if (m_kind != 'e' || !element)
            return keys;
        for (const QString &port : element->inputs())
            keys << pinKey(m_id, port, true);
        for (const QString &port : element->outputs())
            keys << pinKey(m_id, port, false);
        return keys;
    }

    int childCount() const override { return int(pins().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QStringList keys = pins();
        return index >= 0 && index < keys.size() ? m_canvas->itemInterface(keys.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const ItemAccessible *>(child);
        return item ? int(pins().indexOf(item->m_key)) : -1;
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
            const QString pin = tr("%1, input of block %2").arg(m_port).arg(m_id);
            return wire ? tr("%1, wired to %2").arg(pin, d.describe(wire->from)) : tr("%1, not wired").arg(pin);
        }
        case 'o': {
            QStringList targets;
            for (const Wire &wire : d.wires()) {
                if (wire.from == PortRef{m_id, m_port})
                    targets << d.describe(wire.to);
            }
            const QString pin = tr("%1, output of block %2").arg(m_port).arg(m_id);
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
            const QPointF tip = item->pinTip(m_port, m_kind == 'i');
            area = QRectF(tip - QPointF(2, BlockShape::RowHeight / 2),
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

CanvasAccessible::CanvasAccessible(DiagramView *view)
    : QAccessibleWidget(view, QAccessible::Canvas)
{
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

QAccessibleInterface *CanvasAccessible::itemInterface(const QString &key) const
{
    const auto it = m_items.find(key);
    if (it != m_items.end())
        return QAccessible::accessibleInterface(it->second);
    auto *item = new ItemAccessible(this, key);
    m_items[key] = QAccessible::registerAccessibleInterface(item);
    return item;
}

namespace {
QStringList childKeys(const DiagramView *view)
{
    QStringList keys;
    const Diagram *diagram = view->diagramScene()->diagram();
    for (const auto &entry : diagram->elements())
        keys << elementKey(entry.first);
    for (const Wire &wire : diagram->wires())
        keys << wireKey(wire);
    return keys;
}
} // namespace

int CanvasAccessible::childCount() const
{
    const Diagram *diagram = view()->diagramScene()->diagram();
    return int(diagram->elements().size() + diagram->wires().size());
}

QAccessibleInterface *CanvasAccessible::child(int index) const
{
    const QStringList keys = childKeys(view());
    return index >= 0 && index < keys.size() ? itemInterface(keys.at(index)) : nullptr;
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    for (const auto &entry : m_items) {
        if (QAccessible::accessibleInterface(entry.second) == child)
            return int(childKeys(view()).indexOf(entry.first));
    }
    return -1;
}

QAccessibleInterface *CanvasAccessible::childAt(int x, int y) const
{
    for (int i = 0; i < childCount(); ++i) {
        QAccessibleInterface *item = child(i);
        if (item->rect().contains(x, y))
            return item;
    }
    return nullptr;
}

QString CanvasAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return QCoreApplication::translate("CanvasAccessible", "Diagram");
    return QAccessibleWidget::text(t);
}
