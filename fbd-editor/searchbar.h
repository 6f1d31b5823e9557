// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/elementid.h>

#include <QWidget>

#include <vector>

class Diagram;
class QLabel;
class QLineEdit;

// Finds elements of the diagram by type name, title or text, above the
// canvas: each match selected and shown in turn, Enter or F3 for the next,
// Shift+Enter or Shift+F3 for the one before, Escape to close.
class SearchBar : public QWidget
{
    Q_OBJECT

public:
    SearchBar(const Diagram *diagram, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QLabel *countLabel() const { return m_count; }
    // Shows the bar with the field's text chosen, ready to type.
    void start();
    // The next match (`step` 1) or the one before (-1), from the one shown;
    // the bar opens first if it is closed.
    void step(int step);

Q_SIGNALS:
    void matchChosen(ElementId id);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    const Diagram *m_diagram;
    QLineEdit *m_field;
    QLabel *m_count;
    std::vector<ElementId> m_matches;
    int m_current = -1;
};
