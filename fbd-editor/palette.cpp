// SPDX-License-Identifier: BSD-3-Clause
#include "palette.h"

#include "diagramview.h"

#include <drawing/blockshape.h>
#include <libraries/blocklibraries.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Set on block rows only. A language element carries ElementRole instead and a heading carries
// neither, so whether this role is valid tells the blocks from the rest in applyFilter().
constexpr int TypeNameRole = Qt::UserRole;
// A language element's EditingController::NewElement, plus one (0: a block).
constexpr int ElementRole = Qt::UserRole + 1;

// The element as the canvas draws it, shrunk into an icon.
QIcon elementIcon(DiagramElement::Kind kind, const QString &text)
{
    DiagramElement element;
    element.kind = kind;
    element.expression = text;
    const BlockShape shape = shapeOf(element, false);
    // The margin of one unit keeps the strokes of the outline inside the pixmap, and keeps the
    // divisions below from meeting a zero width or height when the bounds are empty.
    const QRectF drawn = shape.bounds().adjusted(-1, -1, 1, 1);
    QPixmap pixmap(60, 60);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // One factor for both axes keeps the proportions: a shape of 120 by 40 gets min(0.5, 1.5) =
    // 0.5 and is drawn 60 by 20.
    const qreal scale = qMin(60 / drawn.width(), 60 / drawn.height());
    // The painter applies these to a point in reverse order: the centre of the shape goes to the
    // origin, is scaled there, and then lands in the middle of the pixmap.
    painter.translate(30, 30);
    painter.scale(scale, scale);
    painter.translate(-drawn.center());
    shape.paint(&painter);
    return QIcon(pixmap);
}

class PaletteList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override
    {
        return {DiagramView::blockTypeMimeType(), DiagramView::elementMimeType()};
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
#else
    QMimeData *mimeData(const QList<QListWidgetItem *> items) const override
#endif
    {
        // Without data the view starts no drag.
        if (items.isEmpty())
            return nullptr;
        // Only the first item travels, and the caller owns the data. An element goes as decimal
        // digits with the plus one taken off again: a stored 3 is sent as "2". A missing role
        // reads as 0, which selects the block branch.
        auto *data = new QMimeData;
        if (const int element = items.first()->data(ElementRole).toInt())
            data->setData(DiagramView::elementMimeType(), QByteArray::number(element - 1));
        else
            data->setData(DiagramView::blockTypeMimeType(), items.first()->data(TypeNameRole).toString().toUtf8());
        return data;
    }
};
} // namespace

// The rows are made once, from the types the libraries hold now; the pointer is not kept, so a
// type added later does not appear.
Palette::Palette(const BlockLibraries *libraries, QWidget *parent)
    : QWidget(parent)
    , m_filter(new QLineEdit(this))
    , m_list(new PaletteList(this))
{
    m_filter->setPlaceholderText(tr("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setAccessibleName(tr("Filter block types"));
    m_list->setAccessibleName(tr("Block types"));
    m_list->setIconSize(QSize(30, 30));
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_filter);
    layout->addWidget(m_list);

    // Headings: neither chosen nor dragged, hidden while filtering.
    const auto heading = [this](const QString &text) {
        auto *item = new QListWidgetItem(text, m_list);
        // Leaving out ItemIsSelectable is also the mark by which activate() and applyFilter() know
        // a heading.
        item->setFlags(Qt::ItemIsEnabled);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    };
    using New = EditingController::NewElement;
    heading(tr("Language"));
    struct Entry {
        New what;
        QString text;
        DiagramElement::Kind kind;
        QString shown;
    };
    const Entry elements[] = {
        {New::InVariable, tr("Input variable"), DiagramElement::InVariable, QStringLiteral("in")},
        {New::OutVariable, tr("Output variable"), DiagramElement::OutVariable, QStringLiteral("out")},
        {New::InOutVariable, tr("In/out variable"), DiagramElement::InOutVariable, QStringLiteral("io")},
        {New::Constant, tr("Constant"), DiagramElement::InVariable, QStringLiteral("1.0")},
        {New::ConnectorPair, tr("Connector pair"), DiagramElement::Connector, QStringLiteral("c")},
        {New::Comment, tr("Comment"), DiagramElement::Comment, QStringLiteral("…")}};
    for (const Entry &element : elements) {
        auto *item = new QListWidgetItem(elementIcon(element.kind, element.shown), element.text, m_list);
        // Without the plus one, an element numbered 0 would read the same as a row that has no
        // such role.
        item->setData(ElementRole, int(element.what) + 1);
    }
    heading(tr("Blocks"));
    QListWidgetItem *firstBlock = nullptr;
    for (const BlockLibraries::Type &type : libraries->types()) {
        auto *item = new QListWidgetItem(type.instance->blockIcon(), type.instance->showName(), m_list);
        item->setData(TypeNameRole, type.typeName);
        item->setToolTip(type.typeName);
        firstBlock = firstBlock ? firstBlock : item;
    }
    // The block types stay what Enter in the filter places first.
    m_list->setCurrentItem(firstBlock ? firstBlock : m_list->item(1));

    connect(m_filter, &QLineEdit::textChanged, this, &Palette::applyFilter);
    // Enter in the filter places the first type shown.
    connect(m_filter, &QLineEdit::returnPressed, this, [this] {
        // A filter that matches nothing leaves the earlier row current though hidden; this check
        // keeps Enter from placing something the user cannot see.
        if (QListWidgetItem *item = m_list->currentItem(); item && !item->isHidden())
            activate(item);
    });
    connect(m_list, &QListWidget::itemActivated, this, &Palette::activate);
}

// Headings are enabled, so a double-click on one can arrive here; it has no element number and is
// not selectable, and nothing is emitted.
void Palette::activate(QListWidgetItem *item)
{
    if (const int element = item->data(ElementRole).toInt())
        Q_EMIT placeElementRequested(EditingController::NewElement(element - 1));
    else if (item->flags() & Qt::ItemIsSelectable)
        Q_EMIT placeRequested(item->data(TypeNameRole).toString());
}

void Palette::applyFilter(const QString &text)
{
    QListWidgetItem *first = nullptr;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const bool isHeading = !(item->flags() & Qt::ItemIsSelectable);
        // A type is found by its title or by its type name, in either case of letters. Headings
        // show only while the filter is empty.
        const bool shown = text.isEmpty()
            || (!isHeading
                && (item->text().contains(text, Qt::CaseInsensitive)
                    || item->data(TypeNameRole).toString().contains(text, Qt::CaseInsensitive)));
        item->setHidden(!shown);
        // With a filter, the first match of either kind becomes current, a language element too.
        // With the filter emptied, only a block qualifies, as at the start.
        if (shown && !isHeading && !first && (!text.isEmpty() || item->data(TypeNameRole).isValid()))
            first = item;
    }
    if (first)
        m_list->setCurrentItem(first);
}
