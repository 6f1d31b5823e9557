// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QWidget>

class Diagram;
class EditingController;
class QPushButton;
class QTableWidget;

// The open POU's variables: class, name, type, initial value and comment,
// each edited in its cell (the class from a list); Add declares a new one
// of the class chosen, Delete removes the selected row. Every change is one
// undoable action of the diagram's.
class VariablesTable : public QWidget
{
    Q_OBJECT

public:
    enum Column { ClassColumn, NameColumn, TypeColumn, InitialColumn, CommentColumn };

    VariablesTable(Diagram *diagram, EditingController *editing, QWidget *parent = nullptr);
    ~VariablesTable() override;
    // From now on a cell still being edited changes nothing: its window is
    // going.
    void detach();

    QTableWidget *table() const { return m_table; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *deleteButton() const { return m_delete; }

private:
    void refresh();
    void cellEdited(int row, int column);

    Diagram *m_diagram;
    EditingController *m_editing;
    QTableWidget *m_table;
    QPushButton *m_add;
    QPushButton *m_delete;
    bool m_refreshing = false;
};
