// SPDX-License-Identifier: BSD-3-Clause
#include "blockreport.h"

#include <printable.h>

#include <blockintrospection.h>

#include <cblock.h>

#include <QMetaProperty>
#include <QSet>
#include <QTextStream>

namespace {
// Builds the path from the type name alone, so type T gives ":/icon/T.png". The report shows it
// even when the icon does not resolve, which tells the reader where a picture was looked for.
QString iconPath(const QString &typeName)
{
    // Where the editor's block libraries keep their palette icons.
    return QStringLiteral(":/icon/") + typeName + QStringLiteral(".png");
}
} // namespace

// The first snapshot is taken during construction, before write() can change anything. snapshot()
// reads m_block, so m_block must stay declared before m_initial in the class. The block is not
// owned and must outlive the calls to write() and snapshot().
BlockReport::BlockReport(CBlock *block)
    : m_block(block)
    , m_initial(snapshot())
{
}

QJsonArray BlockReport::ports(const QVector<CPort> &ports)
{
    QJsonArray list;
    for (const CPort &port : ports)
        list.append(QJsonObject{{QStringLiteral("name"), port.name()},
                                {QStringLiteral("dataType"), int(port.dataType())}});
    return list;
}

// Asks the block afresh on every call and changes nothing in m_initial or m_writes. The keys used
// here are the ones text() reads, so a renamed key has to change in both.
QJsonObject BlockReport::snapshot() const
{
    const QString typeName = m_block->blockName();
    const QIcon icon = m_block->blockIcon();
    const QList<QSize> sizes = icon.availableSizes();
    QJsonObject iconJson{{QStringLiteral("path"), iconPath(typeName)},
                         {QStringLiteral("resolves"), !sizes.isEmpty()}};
    // The size is written only for an icon that resolves; text() looks at "resolves" before it
    // reads width and height.
    if (!sizes.isEmpty()) {
        iconJson.insert(QStringLiteral("width"), sizes.first().width());
        iconJson.insert(QStringLiteral("height"), sizes.first().height());
    }

    QJsonArray properties;
    for (const QString &name : BlockIntrospection::ownPropertyNames(m_block)) {
        const QByteArray latin = name.toLatin1();
        QJsonObject property{
            {QStringLiteral("name"), name},
            {QStringLiteral("label"), m_block->propertyShowName(name)},
            {QStringLiteral("type"),
             QString::fromLatin1(
                 m_block->metaObject()->property(m_block->metaObject()->indexOfProperty(latin)).typeName())},
            {QStringLiteral("value"), QJsonValue::fromVariant(m_block->property(latin))},
        };
        // How a property is edited is held in a companion property whose name is derived from its
        // own. An invalid value means there is none; the key is then left out, and text() tests
        // for exactly that absence.
        const QVariant editKind = m_block->property(BlockIntrospection::editTypeProperty(latin));
        if (editKind.isValid())
            property.insert(QStringLiteral("editorKind"), QJsonValue::fromVariant(editKind));
        properties.append(property);
    }

    QJsonObject dynamic;
    const QList<QByteArray> dynamicNames = m_block->dynamicPropertyNames();
    for (const QByteArray &name : dynamicNames) {
        // Companion properties that carry an edit kind are passed over here, so they are not
        // listed as dynamic properties in their own right.
        if (BlockIntrospection::editTypeOf(name).isEmpty())
            dynamic.insert(QString::fromLatin1(name), QJsonValue::fromVariant(m_block->property(name)));
    }

    return QJsonObject{
        {QStringLiteral("type"), typeName},
        {QStringLiteral("title"), m_block->showName()},
        {QStringLiteral("icon"), iconJson},
        {QStringLiteral("inputs"), ports(m_block->inPorts())},
        {QStringLiteral("outputs"), ports(m_block->outPorts())},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("dynamicProperties"), dynamic},
    };
}

// Records the answer whether or not the value was accepted. The value and ports are read after the
// write, so "requested" and "value" differ when the block kept or adjusted its own value.
bool BlockReport::write(const QString &name, const QVariant &value)
{
    const QByteArray latin = name.toLatin1();
    const BlockIntrospection::Written written = BlockIntrospection::write(m_block, latin, value);
    QJsonObject answer{
        {QStringLiteral("property"), name},
        {QStringLiteral("requested"), QJsonValue::fromVariant(value)},
        {QStringLiteral("accepted"), written.accepted()},
        {QStringLiteral("portsChanged"), written.portsChanged},
        {QStringLiteral("value"), QJsonValue::fromVariant(m_block->property(latin.constData()))},
        {QStringLiteral("inputs"), ports(m_block->inPorts())},
        {QStringLiteral("outputs"), ports(m_block->outPorts())},
    };
    // Only the last refusal is kept as the message. A write can also fail without one, and text()
    // then prints "not written".
    if (!written.refusals.isEmpty())
        answer.insert(QStringLiteral("message"), written.refusals.last());
    m_writes.append(answer);
    return written.accepted();
}

// The top-level fields show the block before the writes, and what changed is found in "writes", in
// the order the writes were made. snapshot() is the call that gives the later state.
QJsonObject BlockReport::toJson() const
{
    QJsonObject json = m_initial;
    json.insert(QStringLiteral("writes"), m_writes);
    return json;
}

// States a shared data type once and otherwise repeats it per port. Ports A and B of type 3 give
// "A B (data type 3)"; with types 3 and 5 they give "A (data type 3), B (data type 5)".
QString BlockReport::portsText(const QJsonArray &ports)
{
    QStringList names;
    QSet<int> types;
    for (const QJsonValue &port : ports) {
        names << printable(port[QLatin1String("name")].toString());
        types << port[QLatin1String("dataType")].toInt();
    }
    // With no ports the set is empty, so this is passed over and the join below gives an empty
    // string.
    if (types.size() == 1)
        return QStringLiteral("%1 (data type %2)").arg(names.join(QStringLiteral(" "))).arg(*types.begin());
    QStringList each;
    for (const QJsonValue &port : ports)
        each << QStringLiteral("%1 (data type %2)")
                    .arg(printable(port[QLatin1String("name")].toString()))
                    .arg(port[QLatin1String("dataType")].toInt());
    return each.join(QStringLiteral(", "));
}

// Needs no block, only the JSON, so a report can be printed in another process than the one that
// made it. Absent keys read as empty values: an object from snapshot() has no "writes" and simply
// gets no "set" lines.
QString BlockReport::text(const QJsonObject &report)
{
    QString text;
    QTextStream out(&text);
    const QJsonObject icon = report[QLatin1String("icon")].toObject();
    out << "type        " << printable(report[QLatin1String("type")].toString()) << '\n'
        << "title       " << printable(report[QLatin1String("title")].toString()) << '\n'
        << "icon        " << printable(icon[QLatin1String("path")].toString());
    if (icon[QLatin1String("resolves")].toBool())
        out << " (" << icon[QLatin1String("width")].toInt() << 'x' << icon[QLatin1String("height")].toInt()
            << ")\n";
    else
        out << " (does not resolve)\n";
    out << "inputs      " << portsText(report[QLatin1String("inputs")].toArray()) << '\n'
        << "outputs     " << portsText(report[QLatin1String("outputs")].toArray()) << '\n';

    for (const QJsonValue &property : report[QLatin1String("properties")].toArray()) {
        out << "property    " << printable(property[QLatin1String("name")].toString()) << " \""
            << printable(property[QLatin1String("label")].toString())
            << "\" = " << printable(property[QLatin1String("value")].toVariant().toString());
        if (property[QLatin1String("editorKind")].isUndefined())
            out << '\n';
        else
            out << " (editor kind " << printable(property[QLatin1String("editorKind")].toVariant().toString())
                << ")\n";
    }
    // Held in a variable so that begin() and end() belong to the same object. The lines come out
    // in the order of the keys, not in the order the properties were set.
    const QJsonObject dynamic = report[QLatin1String("dynamicProperties")].toObject();
    for (auto it = dynamic.begin(); it != dynamic.end(); ++it)
        out << "dynamic     " << printable(it.key()) << " = " << printable(it.value().toVariant().toString())
            << '\n';

    for (const QJsonValue &write : report[QLatin1String("writes")].toArray()) {
        out << "set         " << printable(write[QLatin1String("property")].toString()) << '='
            << printable(write[QLatin1String("requested")].toVariant().toString()) << ": ";
        // An accepted write is shown by the inputs it left behind, because a property can change
        // the ports. The outputs are recorded in the JSON but not printed here.
        if (write[QLatin1String("accepted")].toBool())
            out << "inputs now " << portsText(write[QLatin1String("inputs")].toArray()) << '\n';
        else if (write[QLatin1String("message")].isString())
            out << "refused: " << printable(write[QLatin1String("message")].toString()) << '\n';
        else
            out << "not written\n";
    }
    return text;
}
