// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/elementid.h>

#include <QObject>
#include <QPointer>
#include <QStringList>

class Diagram;
class DiagramView;
class QWidget;

// Edits an element's text over the element itself, on the canvas: a line
// for a variable's expression (offered from the names the POU declares), a
// connector's or a label's name, lines for a comment. Enter (Ctrl+Enter in
// a comment) or leaving the field commits; Escape leaves the text as it was.
class InPlaceEditor : public QObject
{
    Q_OBJECT

public:
    InPlaceEditor(DiagramView *view, Diagram *diagram);
    ~InPlaceEditor() override;

    // Commits an edit already open first. Nothing for an element without a
    // text of its own.
    void open(ElementId id, const QStringList &completions);
    bool isOpen() const { return !m_field.isNull(); }
    QWidget *field() const { return m_field; }

Q_SIGNALS:
    // Only for a text that differs from the element's.
    void committed(ElementId id, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish(bool commit);
    QString text() const;

    DiagramView *m_view;
    Diagram *m_diagram;
    QPointer<QWidget> m_field;
    ElementId m_id = 0;
    bool m_finishing = false;
};
