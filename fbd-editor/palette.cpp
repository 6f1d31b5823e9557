// SPDX-License-Identifier: BSD-3-Clause
#include "palette.h"

#include "diagramview.h"

#include <libraries/blocklibraries.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QVBoxLayout>

namespace {
constexpr int TypeNameRole = Qt::UserRole;

class PaletteList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {DiagramView::blockTypeMimeType()}; }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
#else
    QMimeData *mimeData(const QList<QListWidgetItem *> items) const override
#endif
    {
        if (items.isEmpty())
            return nullptr;
        auto *data = new QMimeData;
        data->setData(DiagramView::blockTypeMimeType(), items.first()->data(TypeNameRole).toString().toUtf8());
        return data;
    }
};
} // namespace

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

    for (const BlockLibraries::Type &type : libraries->types()) {
        auto *item = new QListWidgetItem(type.instance->blockIcon(), type.instance->showName(), m_list);
        item->setData(TypeNameRole, type.typeName);
        item->setToolTip(type.typeName);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);

    connect(m_filter, &QLineEdit::textChanged, this, &Palette::applyFilter);
    // Enter in the filter places the first type shown.
    connect(m_filter, &QLineEdit::returnPressed, this, [this] {
        if (QListWidgetItem *item = m_list->currentItem(); item && !item->isHidden())
            Q_EMIT placeRequested(item->data(TypeNameRole).toString());
    });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { Q_EMIT placeRequested(item->data(TypeNameRole).toString()); });
}

void Palette::applyFilter(const QString &text)
{
    QListWidgetItem *first = nullptr;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const bool shown = text.isEmpty() || item->text().contains(text, Qt::CaseInsensitive)
            || item->data(TypeNameRole).toString().contains(text, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !first)
            first = item;
    }
    if (first)
        m_list->setCurrentItem(first);
}
