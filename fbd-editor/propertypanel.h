// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QPointer>
#include <QWidget>

class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;

// The property editor of the selected block, as the editor's own: each
// property the block's class declares, labelled with propertyShowName(),
// with the editor its "_ValueEditType_<name>" asks for (kind 1: an integer
// spin box), and below it the block's pins for wiring by keyboard: a pin,
// the pin to wire it to, Connect or Disconnect.
class PropertyPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PropertyPanel(Diagram *diagram, QWidget *parent = nullptr);

    int elementId() const { return m_id; }
    void showElement(int id); // 0: nothing selected
    // The editor of a property, for tests and for focus.
    QWidget *editorFor(const QByteArray &name) const;
    QComboBox *pinBox() const { return m_pin; }
    QComboBox *targetBox() const { return m_target; }
    void selectPin(const QString &port, bool input);

Q_SIGNALS:
    // `edit` is the same for the steps of one edit of one field.
    void writeRequested(int id, const QByteArray &name, const QVariant &value, int edit);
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

    Diagram *m_diagram;
    int m_id = 0;
    int m_edit = 0;
    QLabel *m_title;
    QWidget *m_properties;
    QFormLayout *m_form;
    QComboBox *m_pin;
    QComboBox *m_target;
    QPushButton *m_connect;
    QPushButton *m_disconnect;
    std::vector<std::pair<QByteArray, QPointer<QWidget>>> m_editors;
};
