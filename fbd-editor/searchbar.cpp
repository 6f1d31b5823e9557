// SPDX-License-Identifier: BSD-3-Clause
#include "searchbar.h"

#include <model/diagram.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

// Searches the diagram as the field's text changes and steps through what is found. refresh()
// fetches the matches and keeps the place among them; step() moves that place and announces it
// with matchChosen(). Both share m_matches and m_current, where -1 means that no match is shown
// yet. Keys pressed in the field come through eventFilter(), and changes in the diagram refresh
// the matches only while the bar is visible.
SearchBar::SearchBar(const Diagram *diagram, QWidget *parent)
    : QWidget(parent)
    , m_diagram(diagram)
    , m_field(new QLineEdit(this))
    , m_count(new QLabel(this))
{
    m_field->setPlaceholderText(tr("Find in the diagram: type, title, name"));
    m_field->setAccessibleName(tr("Find in the diagram"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    auto *close = new QToolButton(this);
    close->setText(tr("Close"));
    close->setAutoRaise(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_count);
    layout->addWidget(close);
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        // Forgotten before refresh(), which would otherwise keep the old match when the new text
        // finds it too; step(1) then begins at the first match.
        m_current = -1;
        refresh();
        step(1);
    });
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        Q_EMIT closed();
    });
    // What the diagram holds changes under the matches.
    for (const auto signal : {&Diagram::elementInserted, &Diagram::elementRemoved, &Diagram::textChanged})
        connect(diagram, signal, this, [this] {
            if (isVisible())
                refresh();
        });
    hide();
}

void SearchBar::start()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    refresh();
}

void SearchBar::refresh()
{
    // The element is remembered, not its position: with matches 4, 7, 9 and 7 shown, losing 4
    // leaves 7, 9 and m_current goes from 1 to 0. If 7 itself is gone, m_current becomes -1.
    const ElementId shown = m_current >= 0 && m_current < int(m_matches.size()) ? m_matches[m_current] : 0;
    const bool hadOne = m_current >= 0 && m_current < int(m_matches.size());
    m_matches = m_diagram->search(m_field->text());
    const auto it = std::find(m_matches.begin(), m_matches.end(), shown);
    m_current = hadOne && it != m_matches.end() ? int(it - m_matches.begin()) : -1;
    if (m_field->text().isEmpty())
        m_count->clear();
    else if (m_matches.empty())
        m_count->setText(tr("no match"));
    else
        m_count->setText(m_current >= 0 ? tr("%1 of %2").arg(m_current + 1).arg(m_matches.size())
                                        : tr("%n match(es)", nullptr, int(m_matches.size())));
}

void SearchBar::step(int step)
{
    // Opening is the whole step: no match is chosen until the next call.
    if (!isVisible()) {
        start();
        return;
    }
    if (m_matches.empty())
        return;
    const int count = int(m_matches.size());
    // Adding count keeps the remainder from going negative: of three matches, -1 from index 0
    // gives (0 - 1 + 3) % 3 = 2. With none shown, forward starts at 0 and back at the last.
    m_current = m_current < 0 ? (step > 0 ? 0 : count - 1) : (m_current + step + count) % count;
    m_count->setText(tr("%1 of %2").arg(m_current + 1).arg(count));
    Q_EMIT matchChosen(m_matches[m_current]);
}

bool SearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool back = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            step(back ? -1 : 1);
            return true;
        case Qt::Key_Escape:
            hide();
            Q_EMIT closed();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
