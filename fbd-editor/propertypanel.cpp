// SPDX-License-Identifier: BSD-3-Clause
#include "propertypanel.h"

#include <blockintrospection.h>
#include <model/executionorder.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <limits>

namespace {

// A floating-point property as the block holds it: shown with the fewest
// digits that read back as the same double, never rounded to a number of
// decimals, over the whole range of double.
class RealSpinBox : public QDoubleSpinBox
{
public:
    // Validating, reading and showing text all go through the widget's locale, so what is shown
    // can be read back.
    explicit RealSpinBox(QWidget *parent = nullptr)
        : QDoubleSpinBox(parent)
    {
        // QDoubleSpinBox rounds every value to its decimals; at the most it
        // allows, a double keeps every digit down to 1e-323.
        setDecimals(std::numeric_limits<double>::max_exponent10 + std::numeric_limits<double>::digits10);
        // The default range of 0.0 to 99.99 would clamp the block's value. The lower end is
        // lowest(), since min() is the smallest positive double.
        setRange(std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
    }

    QString textFromValue(double value) const override
    {
        // The large number of decimals serves only the rounding inside the base class: 0.1 is
        // still shown as "0.1", without trailing zeros.
        return locale().toString(value, 'g', QLocale::FloatingPointShortest);
    }

    double valueFromText(const QString &text) const override
    {
        // Text that is not a number yet, such as "1e", stands for the value held before, so
        // reading it midway changes nothing.
        bool ok = false;
        const double value = locale().toDouble(text.trimmed(), &ok);
        return ok ? value : this->value();
    }

    QValidator::State validate(QString &text, int &) const override
    {
        const QString trimmed = text.trimmed();
        bool ok = false;
        locale().toDouble(trimmed, &ok);
        if (ok)
            return QValidator::Acceptable;
        // On the way to a number: "-", "1e", "2.".
        static const QRegularExpression partial(QStringLiteral("^[-+]?[0-9]*([.,][0-9]*)?([eE][-+]?[0-9]*)?$"));
        // The empty text matches as well, so the field can be cleared before a new number is
        // typed. Anything that matches neither test is refused as it is typed.
        return partial.match(trimmed).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }

    // Runs when editing ends on unfinished text: "1e" gives way to the last good value.
    void fixup(QString &text) const override { text = textFromValue(value()); }
};

// Item data of the pin boxes: "i PORT" or "o PORT"; targets "ID i PORT".
QString pinData(const QString &port, bool input)
{
    // The prefix is two characters long, so mid(2) gives back the port even when its name is empty
    // or holds spaces.
    return QLatin1String(input ? "i " : "o ") + port;
}
} // namespace

// The panel does not change the diagram itself: it emits requests, and the diagram's own signals
// bring the result back into the fields. A request that is refused therefore needs no undoing
// here.
PropertyPanel::PropertyPanel(Diagram *diagram, QWidget *parent)
    : QWidget(parent)
    , m_diagram(diagram)
    , m_title(new QLabel(this))
    , m_properties(new QWidget(this))
    , m_form(new QFormLayout(m_properties))
    , m_pin(new QComboBox(this))
    , m_targetFilter(new QLineEdit(this))
    , m_target(new QComboBox(this))
    , m_connect(new QPushButton(tr("&Connect"), this))
    , m_disconnect(new QPushButton(tr("&Disconnect"), this))
{
    auto *layout = new QVBoxLayout(this);
    m_title->setObjectName(QStringLiteral("selection"));
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_properties);

    auto *wiring = new QGroupBox(tr("Wiring"), this);
    auto *wiringForm = new QFormLayout(wiring);
    wiringForm->addRow(tr("&Pin:"), m_pin);
    m_targetFilter->setPlaceholderText(tr("Block, variable or pin"));
    m_targetFilter->setClearButtonEnabled(true);
    wiringForm->addRow(tr("F&ind:"), m_targetFilter);
    wiringForm->addRow(tr("&To:"), m_target);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_connect);
    buttons->addWidget(m_disconnect);
    wiringForm->addRow(buttons);
    layout->addWidget(wiring);
    layout->addStretch();

    connect(m_pin, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PropertyPanel::refreshTargets);
    connect(m_targetFilter, &QLineEdit::textChanged, this, &PropertyPanel::refreshTargets);
    connect(m_connect, &QPushButton::clicked, this, [this] {
        const QString pin = m_pin->currentData().toString();
        // Without a target the split gives one empty part and stops below. An unnamed port still
        // passes: "7 o " splits into "7", "o" and an empty third part.
        const QStringList target = m_target->currentData().toString().split(QLatin1Char(' '));
        if (pin.isEmpty() || target.size() < 3)
            return;
        const PortRef mine{m_id, pin.mid(2)};
        // A port name with spaces was split too, so its parts are joined again.
        const PortRef other{target.at(0).toULongLong(), target.mid(2).join(QLatin1Char(' '))};
        // A wire runs from an output to an input, so the chosen pin is its end when it is an input
        // and its start when it is an output.
        Q_EMIT connectRequested(pin.startsWith(QLatin1Char('i')) ? Wire{other, mine} : Wire{mine, other});
    });
    connect(m_disconnect, &QPushButton::clicked, this, [this] {
        const QString pin = m_pin->currentData().toString();
        if (pin.isEmpty())
            return;
        const PortRef mine{m_id, pin.mid(2)};
        // One press asks for one wire, the first found at the pin, even if an output feeds
        // several.
        for (const Wire &wire : m_diagram->wiresOf(m_id)) {
            if ((pin.startsWith(QLatin1Char('i')) && wire.to == mine)
                || (pin.startsWith(QLatin1Char('o')) && wire.from == mine)) {
                Q_EMIT disconnectRequested(wire);
                return;
            }
        }
    });

    connect(diagram, &Diagram::propertyWritten, this, [this](ElementId id) {
        if (m_shown && id == m_id)
            refreshValues();
    });
    // The block keeps its properties when its ports change: the editors
    // stay (one of them may be the one in its key handler now), with the
    // focus; only the pins are listed anew.
    connect(diagram, &Diagram::portsChanged, this, [this](ElementId id) {
        if (m_shown && id == m_id)
            refreshPins();
    });
    // A swap moves the other element too: the field follows either way.
    connect(diagram, &Diagram::executionOrderChanged, this, [this](ElementId id) {
        if (m_shown && id == m_id && m_order) {
            // Without the blocker, showing the new order would emit orderRequested and ask for the
            // same change again.
            const QSignalBlocker quiet(m_order.data());
            // The diagram keeps 64 bits and the spin box an int: an order of 3000000000 is shown
            // as 2147483647.
            m_order->setValue(int(qMin(m_diagram->element(id)->executionOrder, qint64(INT_MAX))));
        }
    });
    connect(diagram, &Diagram::textChanged, this, [this](ElementId id) {
        if (m_shown && id == m_id)
            m_title->setText(m_diagram->label(m_id));
    });
    // The editors must go with the element, or they would stay on screen for something that can no
    // longer be written.
    connect(diagram, &Diagram::elementRemoved, this, [this](ElementId id) {
        if (m_shown && id == m_id)
            showElement(std::nullopt);
    });
    // Any wire change refreshes the list, whether or not it touches the element shown. With
    // nothing shown there is no pin, and refreshTargets() ends early.
    connect(diagram, &Diagram::wireAdded, this, &PropertyPanel::refreshTargets);
    connect(diagram, &Diagram::wireRemoved, this, &PropertyPanel::refreshTargets);
    showElement(std::nullopt);
}

void PropertyPanel::showSelection(const std::set<ElementId> &ids, const std::vector<Wire> &wires)
{
    // A single element wins over wires selected along with it: one element and three wires show
    // the element.
    if (ids.size() == 1) {
        showElement(*ids.begin());
        return;
    }
    // A count of one means a single wire here, because a single element has already returned
    // above; wires.front() therefore exists.
    const std::size_t count = ids.size() + wires.size();
    const QString title = count == 0 ? tr("Nothing selected")
        : count == 1                 ? m_diagram->describe(wires.front())
                                     : tr("%n items selected", nullptr, int(qMin<std::size_t>(count, INT_MAX)));
    // Comes before the title is set, since rebuild() writes its own "Nothing selected" there.
    if (m_shown)
        showElement(std::nullopt);
    m_title->setText(title);
}

void PropertyPanel::showElement(std::optional<ElementId> id)
{
    // An id the diagram does not know is treated as no selection, so the code after this can rely
    // on the element.
    if (id && !m_diagram->element(*id))
        id.reset();
    // Selecting the same element again keeps its editors, and with them the focus. An element
    // without property editors is simply rebuilt.
    if (id && m_shown && *id == m_id && !m_editors.empty()) {
        refreshPins();
        refreshValues();
        return;
    }
    m_shown = id.has_value();
    m_id = id.value_or(0);
    rebuild();
}

// Null for an unknown name, and also for an editor that has been destroyed, since the list holds
// guarded pointers.
QWidget *PropertyPanel::editorFor(const QByteArray &name) const
{
    for (const auto &editor : m_editors) {
        if (editor.first == name)
            return editor.second;
    }
    return nullptr;
}

// A pin the element does not have leaves the choice as it was. A change of choice lists the
// targets anew through the box's signal.
void PropertyPanel::selectPin(const QString &port, bool input)
{
    const int index = m_pin->findData(pinData(port, input));
    if (index >= 0)
        m_pin->setCurrentIndex(index);
}

void PropertyPanel::rebuild()
{
    // Taken out now, deleted later: this may run inside one of their
    // own handlers.
    const bool hadFocus = m_properties->isAncestorOf(QApplication::focusWidget());
    while (m_form->rowCount() > 0) {
        const QFormLayout::TakeRowResult row = m_form->takeRow(0);
        for (QLayoutItem *item : {row.labelItem, row.fieldItem}) {
            if (item && item->widget()) {
                // Deletion waits for the event loop; until then the old widget would still be
                // drawn among the new ones.
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            // A layout item does not own its widget, so deleting it at once is independent of the
            // widget's later deletion.
            delete item;
        }
    }
    m_editors.clear();
    // A new number keeps the first write to this element from joining the last edit of the one
    // before as a single undo step.
    ++m_edit;
    const DiagramElement *element = shown();
    setEnabled(element);
    if (!element) {
        m_title->setText(tr("Nothing selected"));
        // Still needed with nothing shown: it empties the pin and target boxes and turns the
        // buttons off.
        refreshPins();
        return;
    }
    m_title->setText(m_diagram->label(m_id));
    // An element without a block has no property rows, but may still have an execution order and
    // pins.
    if (element->block) {
        for (const QByteArray &name : BlockIntrospection::ownProperties(element->block.get())) {
            QWidget *editor = makeEditor(name);
            auto *label = new QLabel(element->block->propertyShowName(QString::fromLatin1(name))
                                     + QLatin1Char(':'));
            label->setBuddy(editor);
            m_form->addRow(label, editor);
            m_editors.emplace_back(name, editor);
        }
    }
    if (ExecutionOrder::isEvaluated(*element))
        addOrderField(element->executionOrder);
    refreshPins();
    // makeEditor() leaves the editors without the block's values. Filling them here, with their
    // signals blocked, means that showing a block writes nothing to it.
    refreshValues();
    if (hadFocus && !m_editors.empty() && m_editors.front().second)
        m_editors.front().second->setFocus(Qt::OtherFocusReason);
}

void PropertyPanel::addOrderField(qint64 order)
{
    auto *spin = new QSpinBox;
    // The minimum, 0, stands for no place in the order and is shown as "none".
    spin->setRange(0, INT_MAX);
    spin->setSpecialValueText(tr("none"));
    // Set before the signal is connected, so that making the field requests no change.
    spin->setValue(int(qMin(order, qint64(INT_MAX))));
    // Typed digits count on Enter or on leaving; each arrow step counts.
    spin->setKeyboardTracking(false);
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        if (m_shown)
            Q_EMIT orderRequested(m_id, value);
    });
    auto *label = new QLabel(tr("Execution &order:"));
    label->setBuddy(spin);
    m_form->addRow(label, spin);
    // The field is not among m_editors: refreshValues() passes it by, and executionOrderChanged
    // keeps it current.
    m_order = spin;
}

void PropertyPanel::refreshPins()
{
    // The choice is remembered by direction and name, not by row, so it survives ports being added
    // before it. If the port itself is gone, the first pin is chosen.
    const QString pinBefore = m_pin->currentData().toString();
    {
        // Clearing and filling would otherwise list the targets several times, from a half-filled
        // box.
        const QSignalBlocker quiet(m_pin);
        m_pin->clear();
        if (const DiagramElement *element = shown()) {
            for (const QString &port : element->inputs())
                m_pin->addItem(port.isEmpty() ? tr("input") : tr("%1 (input)").arg(port), pinData(port, true));
            for (const QString &port : element->outputs())
                m_pin->addItem(port.isEmpty() ? tr("output") : tr("%1 (output)").arg(port), pinData(port, false));
            const int index = m_pin->findData(pinBefore);
            m_pin->setCurrentIndex(index >= 0 ? index : 0);
        }
    }
    // An element without pins (a comment) has nothing to wire.
    m_pin->setEnabled(m_pin->count() > 0);
    // Called directly because the box's own signal was blocked above.
    refreshTargets();
}

// Watches the property editors, where makeEditor() installs it. It only counts and lets the event
// go on to the editor.
bool PropertyPanel::eventFilter(QObject *watched, QEvent *event)
{
    // One edit of a field lasts while it has the focus: its steps (each
    // arrow, each Up key) are one step to undo.
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn)
        ++m_edit;
    return QWidget::eventFilter(watched, event);
}

// Needs an element with a block to be shown; rebuild() checks this before it calls. The result has
// no parent until the form takes it.
QWidget *PropertyPanel::makeEditor(const QByteArray &name)
{
    const DiagramElement *element = shown();
    CBlock *block = element->block.get();
    const QMetaProperty property = block->metaObject()->property(block->metaObject()->indexOfProperty(name));
    // A block that gives no edit type reads as 0 here, and the property's own type then decides.
    const int kind = block->property(BlockIntrospection::editTypeProperty(name)).toInt();
    const int type = property.userType();
    QWidget *editor = nullptr;
    // Bound to this block: an editor that loses focus as the selection
    // moves on must not write into the next block. Focus leaving an
    // unchanged editor writes nothing.
    const ElementId id = m_id;
    const auto write = [this, id, name](const QVariant &value) {
        // The element is looked up again at each write, since it may have gone while its editor
        // waited for deletion. The comparison also stops a second write when a field reports the
        // end of editing on Enter and again on losing focus.
        const DiagramElement *target = m_diagram->element(id);
        if (target && target->block && target->block->property(name.constData()) != value)
            Q_EMIT writeRequested(id, name, value, m_edit);
    };
    // Spin boxes write each value the user chooses: an arrow, Up or Down,
    // the wheel, or typed text once Enter is pressed or the field is left
    // (no keyboard tracking).
    if (type == QMetaType::Double || kind == 2) {
        // This test comes first, so a double keeps this editor even when the block asks for kind
        // 1, and an int property with kind 2 gets it as well.
        auto *spin = new RealSpinBox;
        spin->setKeyboardTracking(false);
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [write](double value) { write(value); });
        editor = spin;
    } else if (kind == 1 || type == QMetaType::Int) {
        // The whole int range: the block's own refusal answers a value it
        // does not take, as in the editor.
        auto *spin = new QSpinBox;
        spin->setRange(INT_MIN, INT_MAX);
        spin->setKeyboardTracking(false);
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [write](int value) { write(value); });
        editor = spin;
    } else if (type == QMetaType::Bool) {
        auto *check = new QCheckBox;
        // clicked comes only from the user, while toggled would also follow a setChecked() from
        // the program.
        connect(check, &QCheckBox::clicked, this, [write](bool on) { write(on); });
        editor = check;
    } else {
        auto *line = new QLineEdit;
        connect(line, &QLineEdit::editingFinished, this, [line, write] { write(line->text()); });
        editor = line;
    }
    // A read-only property is still listed with its value, but cannot be edited.
    editor->setEnabled(property.isWritable());
    editor->installEventFilter(this);
    editor->setObjectName(QString::fromLatin1(name));
    editor->setAccessibleName(block->propertyShowName(QString::fromLatin1(name)));
    return editor;
}

// Shows what the block holds now: after a refusal, its actual value again.
void PropertyPanel::refreshValues()
{
    const DiagramElement *element = shown();
    if (!element || !element->block)
        return;
    for (const auto &entry : m_editors) {
        QWidget *editor = entry.second;
        if (!editor)
            continue;
        const QVariant value = element->block->property(entry.first.constData());
        // A spin box clamps what it is given and reports the change. Unblocked, merely showing a
        // value could write the clamped one back into the block.
        const QSignalBlocker quiet(editor);
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            spin->setValue(value.toInt());
        else if (auto *check = qobject_cast<QCheckBox *>(editor))
            check->setChecked(value.toBool());
        else if (auto *real = qobject_cast<QDoubleSpinBox *>(editor))
            real->setValue(value.toDouble());
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(value.toString());
    }
}

void PropertyPanel::refreshTargets()
{
    // Remembered by its data, so the chosen target stays chosen while it is still offered,
    // wherever it moves in the list.
    const QString before = m_target->currentData().toString();
    const QSignalBlocker quiet(m_target);
    m_target->clear();
    const QString pin = m_pin->currentData().toString();
    m_connect->setEnabled(!pin.isEmpty());
    m_disconnect->setEnabled(false);
    if (pin.isEmpty())
        return;
    const bool input = pin.startsWith(QLatin1Char('i'));
    const PortRef mine{m_id, pin.mid(2)};
    // The nearest first: a person wires what is close, and finds the rest
    // by typing.
    const QPointF here = shown() ? shown()->position : QPointF();
    // The squared distance sorts like the distance itself and saves the root: an offset of 30 and
    // 40 gives 2500. Elements equally far away are ordered by id.
    std::vector<std::pair<qreal, ElementId>> nearest;
    nearest.reserve(m_diagram->elements().size());
    for (const auto &entry : m_diagram->elements()) {
        // The element itself is left out, so no wire from a block to itself is offered.
        if (entry.first != m_id) {
            const QPointF d = entry.second->position - here;
            nearest.emplace_back(d.x() * d.x() + d.y() * d.y(), entry.first);
        }
    }
    std::sort(nearest.begin(), nearest.end());
    const QString wanted = m_targetFilter->text().trimmed();
    for (const auto &candidate : nearest) {
        // Checked here too, because the break in the inner loop leaves only that loop.
        if (m_target->count() >= MaxTargets)
            break;
        const DiagramElement &other = *m_diagram->element(candidate.second);
        // Only pins of the opposite direction are offered: outputs for an input, inputs for an
        // output.
        for (const QString &port : input ? other.outputs() : other.inputs()) {
            const PortRef end{candidate.second, port};
            const QString text = m_diagram->describe(end);
            // The search runs over the text shown in the list, so whatever the user can read there
            // can be typed.
            if (!wanted.isEmpty() && !text.contains(wanted, Qt::CaseInsensitive))
                continue;
            m_target->addItem(
                text,
                QStringLiteral("%1 %2 %3").arg(candidate.second).arg(QLatin1Char(input ? 'o' : 'i')).arg(port));
            if (m_target->count() >= MaxTargets)
                break;
        }
    }
    const int index = m_target->findData(before);
    if (index >= 0)
        m_target->setCurrentIndex(index);
    // One wire at the pin is enough, so the results are joined with "or". isEnabled() is false
    // under a disabled parent, which is why rebuild() enables the panel before it lists the pins.
    for (const Wire &wire : m_diagram->wiresOf(m_id))
        m_disconnect->setEnabled(m_disconnect->isEnabled() || (input ? wire.to == mine : wire.from == mine));
    // Replaces the setting made above: a filter that matches nothing leaves no target to connect.
    m_connect->setEnabled(m_target->count() > 0);
}
