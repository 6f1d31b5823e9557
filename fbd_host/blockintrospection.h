// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class CBlock;

// What a host reads from a block beyond CBlock's own functions, and how it
// writes a property: the names of the block's dynamic properties and the
// editor's way of writing, in one place for the model, the files, the
// children and the property panel.
namespace BlockIntrospection {

// The dynamic property holding the block's title, set by CBlock.
inline const char *showNameProperty()
{
    return "_ShowName";
}
// "_ValueEditType_<name>": the editor kind a block asks for a property.
QByteArray editTypeProperty(const QByteArray &name);
// The property an edit-type name is about, or empty for another name.
QByteArray editTypeOf(const QByteArray &dynamicName);

// The properties the block declares itself, beyond CBlock's.
QList<QByteArray> ownProperties(const CBlock *block);
// Where they begin in the block's meta-object, for reading them without
// a list of their names.
int firstOwnProperty();
QStringList ownPropertyNames(const CBlock *block);

// A property's value from text (the command line's, a file's). Qt's own
// conversion would cut a number beyond int to 32 bits before the block
// sees it, so such a number is told apart from one that is no number.
enum class TextValue { Valid, BeyondInt, NotANumber };
TextValue fromText(const CBlock *block, const QByteArray &name, const QString &text, QVariant *value);
TextValue readInt(const QString &text, int *value);

// A write as a property editor makes it: through Qt's property system, so
// the block's own refusals apply, with what the block said about it.
struct Written {
    bool stored = false;  // what setProperty returned
    bool changed = false; // the value read back differs from before
    bool portsChanged = false;
    QStringList refusals; // signalErrorDisplay during the write

    bool accepted() const { return stored && refusals.isEmpty(); }
};
Written write(CBlock *block, const QByteArray &name, const QVariant &value);

} // namespace BlockIntrospection
