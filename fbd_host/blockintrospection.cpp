// SPDX-License-Identifier: BSD-3-Clause
#include "blockintrospection.h"

#include <cblock.h>

#include <QMetaProperty>
#include <QRegularExpression>

namespace BlockIntrospection {

namespace {
// Reads a block's declared properties through Qt's meta-object, converts text into values for
// them, and writes them while listening to the block's signals.
const QByteArray EditTypePrefix = QByteArrayLiteral("_ValueEditType_");
}

QByteArray editTypeProperty(const QByteArray &name)
{
    return EditTypePrefix + name;
}

// "_ValueEditType_Count" gives "Count".
QByteArray editTypeOf(const QByteArray &dynamicName)
{
    return dynamicName.startsWith(EditTypePrefix) ? dynamicName.mid(EditTypePrefix.size()) : QByteArray();
}

// A meta-object numbers inherited properties first, so CBlock's total count is the index of the
// first one a subclass adds.
int firstOwnProperty()
{
    return CBlock::staticMetaObject.propertyCount();
}

QList<QByteArray> ownProperties(const CBlock *block)
{
    QList<QByteArray> names;
    const QMetaObject *meta = block->metaObject();
    for (int i = firstOwnProperty(); i < meta->propertyCount(); ++i)
        names << QByteArray(meta->property(i).name());
    return names;
}

QStringList ownPropertyNames(const CBlock *block)
{
    QStringList names;
    for (const QByteArray &name : ownProperties(block))
        names << QString::fromLatin1(name);
    return names;
}

TextValue readInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    if (ok)
        return TextValue::Valid;
    // Tells why toInt failed: "2147483648" is all digits and so BeyondInt, "12a" is NotANumber. In
    // both cases *value is 0.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(text.trimmed()).hasMatch() ? TextValue::BeyondInt : TextValue::NotANumber;
}

TextValue fromText(const CBlock *block, const QByteArray &name, const QString &text, QVariant *value)
{
    const QMetaObject *meta = block->metaObject();
    // A name the block does not declare has no int type either, so its text is passed on
    // unchanged.
    if (meta->property(meta->indexOfProperty(name.constData())).userType() != QMetaType::Int) {
        *value = text;
        return TextValue::Valid;
    }
    int number = 0;
    const TextValue read = readInt(text, &number);
    if (read == TextValue::Valid)
        *value = number;
    return read;
}

Written write(CBlock *block, const QByteArray &name, const QVariant &value)
{
    Written written;
    const QVariant before = block->property(name.constData());
    // Declared after `written`, so it is destroyed first and takes both connections with it: no
    // later signal can reach the dead struct.
    QObject listener;
    QObject::connect(block, &CBlock::signalErrorDisplay, &listener,
                     [&written](const QString &text) { written.refusals << text; });
    QObject::connect(block, &CBlock::signalPortSizeChanged, &listener,
                     [&written] { written.portsChanged = true; });
    // setProperty returns false for an undeclared name, even though Qt then keeps the value as a
    // dynamic property.
    written.stored = block->setProperty(name.constData(), value);
    written.changed = block->property(name.constData()) != before;
    return written;
}

} // namespace BlockIntrospection
