// SPDX-License-Identifier: BSD-3-Clause
#include "variablestable.h"

#include <model/diagram.h>
#include <model/editingcontroller.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Keeps a table in step with the diagram's declarations, row n standing for declaration n. An edit
// goes to the diagram first: cellEdited() and the class lists copy the declaration, change one
// member and hand the copy to the EditingController. When the diagram reports declarationsChanged,
// refresh() fills the table again. m_refreshing tells refresh()'s own writes from the user's.
VariablesTable::VariablesTable(Diagram *diagram, EditingController *editing, QWidget *parent)
    : QWidget(parent)
    , m_diagram(diagram)
    , m_editing(editing)
    , m_table(new QTableWidget(this))
    , m_add(new QPushButton(tr("&Add"), this))
    , m_delete(new QPushButton(tr("De&lete"), this))
{
    m_table->setColumnCount(5);
    m_table->setHorizontalHeaderLabels({tr("Class"), tr("Name"), tr("Type"), tr("Initial value"), tr("Comment")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAccessibleName(tr("Variables of the POU"));
    m_add->setToolTip(tr("Declare a new variable of the selected row's class"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    connect(m_table, &QTableWidget::cellChanged, this, &VariablesTable::cellEdited);
    connect(m_add, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        const std::vector<Declaration> &declarations = m_diagram->declarations();
        // With no current row, or one beyond the declarations, the new variable is Local.
        const Declaration::Class varClass = row >= 0 && row < int(declarations.size()) ? declarations[row].varClass
                                                                                       : Declaration::Local;
        const int added = m_editing->addVariable(varClass);
        // The new row must have its items by now, or item() gives null: this counts on
        // declarationsChanged having run refresh() within addVariable().
        m_table->setCurrentCell(added, NameColumn);
        m_table->editItem(m_table->item(added, NameColumn));
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            m_editing->removeVariable(m_table->currentRow());
    });
    connect(m_diagram, &Diagram::declarationsChanged, this, &VariablesTable::refresh);
    refresh();
}

VariablesTable::~VariablesTable()
{
    // Done while this class's members still exist: the table is a child widget, destroyed only
    // later by QWidget's destructor.
    detach();
}

void VariablesTable::detach()
{
    // A cell editor still open commits as it goes.
    m_table->disconnect(this);
    // From here on, changed declarations no longer refill the table either.
    m_diagram->disconnect(this);
}

void VariablesTable::refresh()
{
    // setItem() and setText() below emit cellChanged; without the flag each would reach
    // cellEdited() as if the user had typed it.
    m_refreshing = true;
    const int row = m_table->currentRow();
    const std::vector<Declaration> &declarations = m_diagram->declarations();
    m_table->setRowCount(int(declarations.size()));
    for (int n = 0; n < int(declarations.size()); ++n) {
        const Declaration &d = declarations[n];
        auto *classes = qobject_cast<QComboBox *>(m_table->cellWidget(n, ClassColumn));
        if (!classes) {
            classes = new QComboBox;
            // The names must stand in the order of Declaration::Class, since index and enum value
            // are cast to each other.
            classes->addItems(Declaration::classNames());
            classes->setAccessibleName(tr("Class"));
            // activated comes only from the user's choice, so setCurrentIndex() below does not set
            // it off. The row is looked up when the choice is made, by finding which one holds
            // this list.
            connect(classes, QOverload<int>::of(&QComboBox::activated), this, [this, classes](int chosen) {
                for (int r = 0; r < m_table->rowCount(); ++r) {
                    if (m_table->cellWidget(r, ClassColumn) != classes)
                        continue;
                    Declaration changed = m_diagram->declarations().at(r);
                    changed.varClass = Declaration::Class(chosen);
                    m_editing->changeVariable(r, changed);
                }
            });
            m_table->setCellWidget(n, ClassColumn, classes);
        }
        classes->setCurrentIndex(int(d.varClass));
        // Indexed by column; the first entry only fills the place of the class, whose cell holds a
        // list instead.
        const QString texts[] = {QString(), d.name, d.type, d.initialValue, d.comment};
        for (int column = NameColumn; column <= CommentColumn; ++column) {
            QTableWidgetItem *item = m_table->item(n, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(n, column, item);
            }
            item->setText(texts[column]);
        }
    }
    // The place is kept by row number, not by variable: after row 2 of 5 is removed, row 2 stays
    // current and shows the variable that followed.
    if (row >= 0 && row < m_table->rowCount())
        m_table->setCurrentCell(row, m_table->currentColumn());
    m_delete->setEnabled(!declarations.empty());
    m_refreshing = false;
}

void VariablesTable::cellEdited(int row, int column)
{
    if (m_refreshing || row < 0 || row >= int(m_diagram->declarations().size()))
        return;
    Declaration changed = m_diagram->declarations().at(row);
    const QString text = m_table->item(row, column)->text().trimmed();
    switch (column) {
    case NameColumn:
        if (text.isEmpty()) {
            // The diagram still has the old name, so filling the table again puts it back; an
            // empty type is undone the same way.
            refresh(); // a variable needs a name
            return;
        }
        changed.name = text;
        break;
    case TypeColumn:
        if (text.isEmpty()) {
            refresh();
            return;
        }
        changed.type = text;
        break;
    case InitialColumn:
        changed.initialValue = text;
        break;
    case CommentColumn:
        changed.comment = text;
        break;
    default:
        // The class is not edited as text: its list calls changeVariable() itself.
        return;
    }
    m_editing->changeVariable(row, changed);
}
