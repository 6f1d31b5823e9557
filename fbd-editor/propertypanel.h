// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QPointer>
#include <QSpinBox>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The property editor of the selected block, as the editor's own: each
// property the block's class declares, labelled with propertyShowName(),
// with the editor its "_ValueEditType_<name>" asks for (kind 1: an integer
// spin box), and below it the block's pins for wiring by keyboard: a pin,
// the pin to wire it to, Connect or Disconnect. The pins offered to wire
// to are the nearest ones that match what is typed in Find, at most
// MaxTargets of them, whatever the size of the diagram.
class PropertyPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PropertyPanel(Diagram *diagram, QWidget *parent = nullptr);

    std::optional<ElementId> elementId() const { return m_shown ? std::optional<ElementId>(m_id) : std::nullopt; }
    void showElement(std::optional<ElementId> id); // none: nothing selected
    // The canvas's selection: its element when it is one, else what it is
    // (a wire, or how many are selected).
    void showSelection(const std::set<ElementId> &ids, const std::vector<Wire> &wires);
    // The editor of a property, for tests and for focus.
    QWidget *editorFor(const QByteArray &name) const;
    QComboBox *pinBox() const { return m_pin; }
    QComboBox *targetBox() const { return m_target; }
    QLineEdit *targetFilter() const { return m_targetFilter; }
    static constexpr int MaxTargets = 100;
    QSpinBox *orderBox() const { return m_order; }
    void selectPin(const QString &port, bool input);

Q_SIGNALS:
    // `edit` is the same for the steps of one edit of one field.
    void writeRequested(ElementId id, const QByteArray &name, const QVariant &value, int edit);
    // The element's place in the order of evaluation (0: none).
    void orderRequested(ElementId id, qint64 order);
    void connectRequested(const Wire &wire);
    void disconnectRequested(const Wire &wire);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void refreshPins();
    void refreshValues();
    void refreshTargets();
    QWidget *makeEditor(const QByteArray &name);
    void addOrderField(qint64 order);

    Diagram *m_diagram;
    // The element shown, if any (0 is an id like the others).
    const DiagramElement *shown() const { return m_shown ? m_diagram->element(m_id) : nullptr; }
    ElementId m_id = 0;
    bool m_shown = false;
    int m_edit = 0;
    QLabel *m_title;
    QWidget *m_properties;
    QFormLayout *m_form;
    // The execution order's field, while an element that has one is shown.
    QPointer<QSpinBox> m_order;
    QComboBox *m_pin;
    QLineEdit *m_targetFilter;
    QComboBox *m_target;
    QPushButton *m_connect;
    QPushButton *m_disconnect;
    std::vector<std::pair<QByteArray, QPointer<QWidget>>> m_editors;
};
