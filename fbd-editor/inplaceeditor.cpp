// SPDX-License-Identifier: BSD-3-Clause
#include "inplaceeditor.h"

#include "diagramscene.h"
#include "diagramview.h"

#include <drawing/blockshape.h>
#include <model/diagram.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

// Puts a text field over an element on the canvas and reports a changed text through committed();
// the diagram itself is not written here. open() builds and places the field, while Enter, Escape,
// the loss of focus and the element's removal all lead to finish(), which takes the field down
// before it emits. m_field tells whether an edit is open, m_id whose it is, and m_finishing keeps
// finish() from running inside itself.
InPlaceEditor::InPlaceEditor(DiagramView *view, Diagram *diagram)
    : QObject(view)
    , m_view(view)
    , m_diagram(diagram)
{
    // Undone or deleted under the field: there is nothing left to edit.
    connect(diagram, &Diagram::elementRemoved, this, [this](ElementId id) {
        if (isOpen() && id == m_id)
            finish(false);
    });
}

InPlaceEditor::~InPlaceEditor()
{
    m_finishing = true; // the field's focus-out, as it goes, commits nothing
    // The field is the viewport's child, not this object's, so it is deleted by hand; if it went
    // with the viewport, the QPointer is null and this does nothing.
    delete m_field;
}

void InPlaceEditor::open(ElementId id, const QStringList &completions)
{
    // Comes before the lookups below: the commit emits a signal, and a listener that changes the
    // diagram could leave earlier pointers stale.
    if (isOpen())
        finish(true);
    const DiagramElement *element = m_diagram->element(id);
    const ElementItem *item = m_view->diagramScene()->item(id);
    if (!element || !element->hasEditableText() || !item)
        return;
    m_id = id;
    QWidget *field = nullptr;
    if (element->kind == DiagramElement::Comment) {
        auto *lines = new QPlainTextEdit(element->expression, m_view->viewport());
        lines->setAccessibleName(tr("Comment text; Ctrl+Enter to finish"));
        lines->selectAll();
        field = lines;
    } else {
        auto *line = new QLineEdit(element->expression, m_view->viewport());
        line->setAccessibleName(element->isVariable() ? tr("Expression") : tr("Name"));
        line->selectAll();
        if (element->isVariable() && !completions.isEmpty()) {
            auto *completer = new QCompleter(completions, line);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            line->setCompleter(completer);
        }
        connect(line, &QLineEdit::returnPressed, this, [this] { finish(true); });
        field = line;
    }
    m_field = field;
    field->installEventFilter(this);
    // Over the element's box, wide enough to type in.
    QRect over = m_view->mapFromScene(item->mapToScene(item->blockShape().box())).boundingRect();
    // Measured in viewport pixels, so the minimum holds at any zoom: a box shown 60 wide gets a
    // field of 140, one of 200 keeps its 200.
    over.setWidth(qMax(over.width(), 140));
    over.setHeight(qMax(over.height(), field->sizeHint().height()));
    if (element->kind == DiagramElement::Comment)
        over.setHeight(qMax(over.height(), 80));
    field->setGeometry(over);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
}

// Trimmed, so that blanks typed around "x1" count as no change in finish().
QString InPlaceEditor::text() const
{
    if (const auto *line = qobject_cast<QLineEdit *>(m_field.data()))
        return line->text().trimmed();
    if (const auto *lines = qobject_cast<QPlainTextEdit *>(m_field.data()))
        return lines->toPlainText().trimmed();
    return QString();
}

void InPlaceEditor::finish(bool commit)
{
    if (m_finishing || !isOpen())
        return;
    // Hiding the field and moving the focus can send it a focus-out, which must not start a second
    // commit.
    m_finishing = true;
    const QString typed = text();
    QWidget *field = m_field;
    m_field.clear();
    // Deleted later: this may run inside one of the field's own handlers.
    field->removeEventFilter(this);
    field->hide();
    field->deleteLater();
    m_view->setFocus(Qt::OtherFocusReason);
    m_finishing = false;
    // Looked up afresh by id, as the element may have gone since open(); without one nothing is
    // committed.
    const DiagramElement *element = m_diagram->element(m_id);
    // An expression needs something to name; a comment may be emptied.
    if (commit && element && typed != element->expression
        && (!typed.isEmpty() || element->kind == DiagramElement::Comment))
        Q_EMIT committed(m_id, typed);
}

bool InPlaceEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            finish(false);
            return true;
        }
        // A plain Enter is left to the comment's field, where it starts a new line.
        if (qobject_cast<QPlainTextEdit *>(m_field.data())
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & Qt::ControlModifier)) {
            finish(true);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // The completer's popup takes the focus for a while; it is the
        // field's own.
        const auto *line = qobject_cast<QLineEdit *>(m_field.data());
        if (!(line && line->completer() && line->completer()->popup()->isVisible()))
            finish(true);
    }
    // finish() may have cleared m_field by now, but deleteLater() keeps the watched field alive
    // for this call.
    return QObject::eventFilter(watched, event);
}
