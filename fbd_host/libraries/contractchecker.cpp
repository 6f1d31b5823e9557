// SPDX-License-Identifier: BSD-3-Clause
#include "contractchecker.h"

#include <blockintrospection.h>
#include <libraries/childreport.h>
#include <printable.h>

#include <cblock.h>

#include <QDir>
#include <QJsonArray>
#include <QMetaMethod>
#include <QMetaProperty>

#include <climits>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ContractChecker {

namespace {

// The stage a checker's call is in, with its rule: a crash or a time-out
// there breaks that rule.
void inRule(const char *rule, const QString &what)
{
    // The stage goes first because the rule line belongs to the stage before it. Both stay in
    // force until the next call here, so this has to run before the library is entered, not after.
    ChildReport::stage(QStringLiteral("in rule %1, %2").arg(QLatin1String(rule), what));
    ChildReport::rule(QLatin1String(rule));
}

// Each broken rule is noted as soon as it is found, so that a crash later
// in the check loses none of them.
struct Broken {
    // The same objects as the notes, gathered again for the "broken" member of the final result;
    // it stays empty when nothing was found.
    QJsonArray list;
    void add(const QString &rule, const QString &detail)
    {
        const QJsonObject broken = ChildProtocol::BrokenRule{rule, detail}.toJson();
        list.append(broken);
        ChildReport::note(broken);
    }
};

// The ports as text that can be compared as a whole: inputs first, then outputs, in the block's
// own order. An input A and an output Q give "in A", "out Q". A change of name, order, direction
// or owner therefore shows up as a different list.
QStringList portState(CBlock *block)
{
    QStringList state;
    for (const CPort &port : block->inPorts())
        state << QStringLiteral("in ") + port.name()
                + (port.owner() == block ? QString() : QStringLiteral(" (foreign)"));
    for (const CPort &port : block->outPorts())
        state << QStringLiteral("out ") + port.name()
                + (port.owner() == block ? QString() : QStringLiteral(" (foreign)"));
    return state;
}

// Gives the first problem found, or an empty string when the ports are in order. It works on
// portState's text, so the two must agree on the "in ", "out " and " (foreign)" parts.
QString portProblem(CBlock *block)
{
    QStringList seen;
    for (const QString &port : portState(block)) {
        // Checked first, while the suffix can still be told apart: from "in A (foreign)" the
        // second word, A, goes into the message.
        if (port.endsWith(QLatin1String(" (foreign)")))
            return QStringLiteral("port %1 is owned by another block").arg(port.section(QLatin1Char(' '), 1, 1));
        // Here everything after the first space is the name, so a port without one is just "in "
        // and leaves nothing.
        if (port.section(QLatin1Char(' '), 1).isEmpty())
            return QStringLiteral("a port has no name");
        // The direction is part of the compared text, so an input and an output may share a name,
        // while two inputs may not.
        if (seen.contains(port))
            return QStringLiteral("two ports are named %1").arg(port.section(QLatin1Char(' '), 1));
        seen << port;
    }
    return QString();
}

// A new block of the library's type, owned by the caller. newInstance() gives null without a
// matching invokable constructor, and the cast gives null for an object that is no CBlock. The
// checks below use the block without testing it, which holds because run() places one first and
// stops if that fails.
std::unique_ptr<CBlock> place(CBlock *type)
{
    return std::unique_ptr<CBlock>(qobject_cast<CBlock *>(type->metaObject()->newInstance()));
}

// The values to try on a property, chosen by its type, with the current one in front. That order
// matters later, where the first two accepted values are picked for the listener checks.
QVariantList trialValues(const QMetaProperty &property, const QVariant &current)
{
    switch (property.userType()) {
    case QMetaType::Int: {
        // Every value near the current one (what a block takes is found by
        // trying, never assumed), and far outside.
        const int now = current.toInt();
        QVariantList values;
        // Kept in 64 bits so that stepping away from a value near INT_MAX or INT_MIN cannot
        // overflow; what falls outside int is dropped below. With a current value of 2 the list
        // starts 2, 0, 1, -1, 100, 101, 1000, then the two extremes, then 3, 4, 5, 6, -2, as the
        // steps back to 1, 0 and -1 are already there.
        std::vector<qint64> candidates{qint64(now), 0, 1, -1, 100, 101, 1000, INT_MAX, INT_MIN};
        for (qint64 step = 1; step <= 40; ++step) {
            candidates.push_back(qint64(now) + step);
            candidates.push_back(qint64(now) - step);
        }
        for (const qint64 v : candidates) {
            if (v >= INT_MIN && v <= INT_MAX && !values.contains(int(v)))
                values << int(v);
        }
        return values;
    }
    case QMetaType::Bool:
        return {current, !current.toBool()};
    case QMetaType::Double:
        return {current, current.toDouble() + 1, 0.0, -1.0, 1e12, -1e12};
    default:
        // Text, and any type without a case of its own: the current value, an empty string, a
        // short one and one of 4096 characters.
        return {current, QString(), QStringLiteral("x"), QString(4096, QLatin1Char('x'))};
    }
}

// One write on a fresh block, watched as the editor watches it.
void checkWrite(CBlock *type, const QByteArray &name, const QVariant &value, Broken &broken,
                QVariantList *accepted, std::map<QString, QStringList> *portsFor)
{
    // A fresh block for each trial, so that what one write leaves behind cannot colour the next.
    std::unique_ptr<CBlock> block = place(type);
    const QVariant before = block->property(name.constData());
    const QStringList portsBefore = portState(block.get());
    int errors = 0;
    int sizes = 0;
    QVariant atSignal;
    QStringList portsAtSignal;
    QObject::connect(block.get(), &CBlock::signalErrorDisplay, [&errors] { ++errors; });
    // What a listener sees at the moment of the signal: the property must still read its previous
    // value, while the ports must already be the final ones. If the signal comes more than once,
    // the last sight of it is kept and the count gives the fault.
    QObject::connect(block.get(), &CBlock::signalPortSizeChanged, [&] {
        ++sizes;
        atSignal = block->property(name.constData());
        portsAtSignal = portState(block.get());
    });
    // The return value is not looked at: whether the write was taken or refused is judged from the
    // signals, the value and the ports.
    block->setProperty(name.constData(), value);
    const QVariant after = block->property(name.constData());
    const QStringList portsAfter = portState(block.get());
    const QString write = QStringLiteral("%1=%2").arg(QString::fromLatin1(name), value.toString().left(40));
    // Any error message makes this a refusal, which must be complete: one message, no size signal,
    // and value and ports as before. A refused value does not reach the accepted list.
    if (errors > 0) {
        if (errors != 1)
            broken.add(QStringLiteral("writes"),
                       QStringLiteral("refusing %1 sent %2 messages, not one").arg(write).arg(errors));
        else if (sizes != 0 || after != before || portsAfter != portsBefore)
            broken.add(QStringLiteral("writes"), QStringLiteral("refusing %1 changed the block").arg(write));
        return;
    }
    // Brought to the type the property reads back, so that the comparisons below are between like
    // and like and a mere difference of type is not taken for a different value.
    QVariant expected = value;
    expected.convert(after.userType() == QMetaType::UnknownType ? QMetaType::Int : after.userType());
    // Nothing moved and nobody was told. Writing the value the block already holds looks the same
    // but is fine, which is why the wanted value must differ from the old one.
    if (sizes == 0 && portsAfter == portsBefore && after == before && expected != before) {
        broken.add(QStringLiteral("writes"),
                   QStringLiteral("%1 was neither stored nor refused with signalErrorDisplay").arg(write));
        return;
    }
    // Recorded before the remaining checks, so a value that breaks one of them still takes part in
    // the sequences and listener trials. The ports are filed under the value the block stored, not
    // the one written: a block that turned 100 into 8 would be filed under "8".
    accepted->append(value);
    (*portsFor)[after.toString()] = portsAfter;
    // The tests form one chain, so a write is reported for the first rule it breaks and not for
    // what follows from it.
    if (sizes > 1)
        broken.add(QStringLiteral("writes"),
                   QStringLiteral("accepting %1 sent signalPortSizeChanged %2 times").arg(write).arg(sizes));
    else if (sizes == 1 && atSignal != before)
        broken.add(
            QStringLiteral("writes"),
            QStringLiteral("accepting %1: the property read %2 during signalPortSizeChanged, not the previous %3")
                .arg(write, atSignal.toString(), before.toString()));
    else if (sizes == 1 && portsAtSignal != portsAfter)
        broken.add(QStringLiteral("writes"),
                   QStringLiteral("accepting %1: the ports changed after signalPortSizeChanged").arg(write));
    else if (sizes == 0 && portsAfter != portsBefore)
        broken.add(QStringLiteral("writes"),
                   QStringLiteral("accepting %1 changed the ports without signalPortSizeChanged").arg(write));
    else if (after != expected)
        broken.add(QStringLiteral("writes"),
                   QStringLiteral("accepting %1 stored %2").arg(write, after.toString()));
    else if (const QString problem = portProblem(block.get()); !problem.isEmpty())
        broken.add(QStringLiteral("writes"), QStringLiteral("after %1: %2").arg(write, problem));
}

// Value and ports in one string, used both to compare two blocks and to show the difference in the
// message.
QString stateOf(CBlock *block, const QByteArray &name)
{
    return QStringLiteral("%1=%2, ports %3")
        .arg(QString::fromLatin1(name), block->property(name.constData()).toString(),
             portState(block).join(QStringLiteral(", ")));
}

// The accepted values written one after another on one block, up, down and
// back and forth: after each, the block is what a fresh block written that
// value once is.
void checkSequences(CBlock *type, const QByteArray &name, const QVariantList &accepted,
                    const std::map<QString, QStringList> &portsFor, Broken &broken)
{
    // Sorted as numbers; text that is no number counts as 0, so the order among such values is
    // left open.
    QVariantList order = accepted;
    std::sort(order.begin(), order.end(),
              [](const QVariant &a, const QVariant &b) { return a.toDouble() < b.toDouble(); });
    QVariantList sequence = order;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        sequence << *it;
    // Pairs from both ends make the jumps large. For accepted values 1, 2, 3 the whole sequence is
    // 1 2 3, 3 2 1, then 1 3 2 2 3 1, four writes for each value.
    for (int i = 0; i < order.size(); ++i)
        sequence << order[i] << order[order.size() - 1 - i];
    // One block for the whole sequence, unlike in checkWrite: what earlier writes leave behind is
    // exactly what is being tested.
    std::unique_ptr<CBlock> block = place(type);
    QStringList written;
    for (const QVariant &value : sequence) {
        written << value.toString().left(40);
        inRule("sequences", QStringLiteral("writing %1=%2").arg(QString::fromLatin1(name), written.last()));
        block->setProperty(name.constData(), value);
        // Looked up by what the block now holds, so a write it refused is compared with the value
        // it kept. A value with no entry skips this comparison but still goes through the port
        // check below.
        const auto expected = portsFor.find(block->property(name.constData()).toString());
        if (expected != portsFor.end() && expected->second != portState(block.get())) {
            broken.add(
                QStringLiteral("sequences"),
                QStringLiteral("after writing %1=%2 in turn: ports %3, where a block written %4 once has %5")
                    .arg(QString::fromLatin1(name), written.join(QLatin1Char(',')),
                         portState(block.get()).join(QStringLiteral(", ")),
                         block->property(name.constData()).toString(),
                         expected->second.join(QStringLiteral(", "))));
            // Later writes would start from a block already wrong and repeat the same finding, so
            // the first one ends the sequence.
            return;
        }
        if (const QString problem = portProblem(block.get()); !problem.isEmpty()) {
            broken.add(QStringLiteral("sequences"),
                       QStringLiteral("after writing %1=%2 in turn: %3")
                           .arg(QString::fromLatin1(name), written.join(QLatin1Char(',')), problem));
            return;
        }
    }
}

// A listener that throws: the exception reaches the writer, and the block
// is left whole and takes the next write.
void checkThrowingListener(CBlock *type, const QByteArray &name, const QVariantList &accepted, Broken &broken)
{
    static const char *const signalNames[] = {"signalPortSizeChanged", "signalErrorDisplay",
                                              "signalPortOperation"};
    // At most two values with three signals each, so up to six blocks for a property; with nothing
    // accepted, nothing is tried.
    for (const QVariant &value : accepted.mid(0, 2)) {
        for (const int signal : {0, 1, 2}) {
            std::unique_ptr<CBlock> block = place(type);
            CBlock *raw = block.get();
            bool fired = false;
            // Throws at its first call alone. If the block sends the signal again during the same
            // write, the later calls return quietly.
            const auto thrower = [&fired] {
                if (fired)
                    return;
                fired = true;
                throw std::runtime_error("a listener's failure");
            };
            QMetaObject::Connection connection;
            if (signal == 0)
                connection = QObject::connect(raw, &CBlock::signalPortSizeChanged, thrower);
            else if (signal == 1)
                connection = QObject::connect(raw, &CBlock::signalErrorDisplay, thrower);
            else
                connection = QObject::connect(raw, &CBlock::signalPortOperation, thrower);
            inRule("listeners",
                   QStringLiteral("a listener of %1 throwing while writing %2=%3")
                       .arg(QLatin1String(signalNames[signal]), QString::fromLatin1(name),
                            value.toString().left(40)));
            // The exception is expected and dropped; the verdict comes from the state of the block
            // after its next write.
            try {
                raw->setProperty(name.constData(), value);
            } catch (const std::exception &) {
            }
            // Taken off before the next write, which must run without the listener.
            QObject::disconnect(connection);
            // This write did not send the signal, so there is nothing to recover from.
            if (!fired)
                continue;
            // The next write, of a value it does not hold now.
            const QVariant now = raw->property(name.constData());
            // Compared as text, like the keys of portsFor. Writing the value already held could
            // pass without touching the block and would prove nothing; with no other accepted
            // value the trial is skipped.
            const auto next = std::find_if(accepted.begin(), accepted.end(),
                                           [&now](const QVariant &v) { return v.toString() != now.toString(); });
            if (next == accepted.end())
                continue;
            raw->setProperty(name.constData(), *next);
            // The measure is a block that never met a throwing listener and got this one write:
            // value and ports must match.
            std::unique_ptr<CBlock> fresh = place(type);
            fresh->setProperty(name.constData(), *next);
            if (stateOf(raw, name) != stateOf(fresh.get(), name)) {
                broken.add(QStringLiteral("listeners"),
                           QStringLiteral("after a listener of %1 threw while writing %2=%3, writing %4 gives %5, "
                                          "not %6")
                               .arg(QLatin1String(signalNames[signal]), QString::fromLatin1(name),
                                    value.toString().left(40), next->toString().left(40), stateOf(raw, name),
                                    stateOf(fresh.get(), name)));
                return;
            }
        }
    }
}

// Writes and deletion from inside each of the block's signals: a crash here
// ends the child, and the parent names the rule from the stage. A write
// from a listener takes effect after the write under way, as the same two
// writes made one after the other.
void checkListeners(CBlock *type, const QByteArray &name, const QVariantList &values, Broken &broken)
{
    // Up to three values, three signals and two reactions, so at most 18 blocks for a property,
    // each with its own stage.
    for (const QVariant &value : values) {
        for (const int signal : {0, 1, 2}) {
            for (const bool remove : {false, true}) {
                std::unique_ptr<CBlock> block = place(type);
                CBlock *raw = block.get();
                // The value a new block starts with, which the listener writes back.
                const QVariant before = raw->property(name.constData());
                bool fired = false;
                // Reacts once: writing back may send the same signal again, and without the flag
                // the listener would call itself without end.
                const auto react = [&] {
                    if (fired)
                        return;
                    fired = true;
                    // This destroys the sender in the middle of its own signal, while its setter
                    // is still running further up the stack. From here on raw points to nothing.
                    if (remove)
                        block.reset();
                    else
                        raw->setProperty(name.constData(), before);
                };
                if (signal == 0)
                    QObject::connect(raw, &CBlock::signalPortSizeChanged, react);
                else if (signal == 1)
                    QObject::connect(raw, &CBlock::signalErrorDisplay, react);
                else
                    QObject::connect(raw, &CBlock::signalPortOperation, react);
                static const char *const signalNames[] = {"signalPortSizeChanged", "signalErrorDisplay",
                                                          "signalPortOperation"};
                inRule("listeners",
                       QStringLiteral("%1 from %2 while writing %3=%4")
                           .arg(QLatin1String(remove ? "deleting the block" : "writing back"),
                                QLatin1String(signalNames[signal]), QString::fromLatin1(name),
                                value.toString().left(40)));
                raw->setProperty(name.constData(), value);
                // After a deletion raw must not be touched, so this test has to come before any
                // use of it. It also skips writes that did not send the signal.
                if (remove || !fired || !block)
                    continue;
                // The same two writes without a listener. With 2 at the start and 5 written, the
                // block under test gets 5 and, from inside the signal, 2; this one gets 5 and then
                // 2, and both must end alike.
                std::unique_ptr<CBlock> sequential = place(type);
                sequential->setProperty(name.constData(), value);
                sequential->setProperty(name.constData(), before);
                if (stateOf(raw, name) != stateOf(sequential.get(), name)) {
                    broken.add(QStringLiteral("listeners"),
                               QStringLiteral("writing %1=%2 back from %3 while writing %1=%4 gives %5, where the "
                                              "two writes one after the other give %6")
                                   .arg(QString::fromLatin1(name), before.toString().left(40),
                                        QLatin1String(signalNames[signal]), value.toString().left(40),
                                        stateOf(raw, name), stateOf(sequential.get(), name)));
                    return;
                }
            }
        }
    }
}

// What the editor reads of a placed block: its title, editor kinds,
// labels, icon and ports.
void checkIdentity(CBlock *block, const QList<QByteArray> &own, Broken &broken)
{
    inRule("show name", QStringLiteral("in showName"));
    const QLatin1String showName(BlockIntrospection::showNameProperty());
    const QVariant shown = block->property(BlockIntrospection::showNameProperty());
    // An invalid variant means the property was not set at all, which is told apart from one set
    // to the wrong text.
    if (!shown.isValid())
        broken.add(QStringLiteral("show name"),
                   QStringLiteral("the dynamic property %1 is not set").arg(showName));
    else if (shown.toString() != block->showName())
        broken.add(QStringLiteral("show name"),
                   QStringLiteral("%1 is \"%2\", showName() is \"%3\"")
                       .arg(showName, printable(shown.toString()), printable(block->showName())));

    const QMetaObject *meta = block->metaObject();
    // The name built for an empty property serves as the prefix that marks an editor kind. What
    // editTypeOf() takes from the dynamic name must be a declared property, or the kind would
    // apply to nothing.
    for (const QByteArray &dynamic : block->dynamicPropertyNames()) {
        const bool editType = dynamic.startsWith(BlockIntrospection::editTypeProperty(QByteArray()));
        if (editType && meta->indexOfProperty(BlockIntrospection::editTypeOf(dynamic).constData()) < 0)
            broken.add(QStringLiteral("editor kinds"),
                       QStringLiteral("%1 names no property of the block").arg(QString::fromLatin1(dynamic)));
    }

    inRule("property labels", QStringLiteral("in propertyShowName"));
    for (const QByteArray &name : own) {
        if (block->propertyShowName(QString::fromLatin1(name)).isEmpty())
            broken.add(QStringLiteral("property labels"),
                       QStringLiteral("%1 has no label").arg(QString::fromLatin1(name)));
    }
    // Names that are not the block's own must come back as they are: one inherited from QObject,
    // one that does not exist, and the empty one.
    for (const QString &other : {QStringLiteral("objectName"), QStringLiteral("NoSuchProperty"), QString()}) {
        if (block->propertyShowName(other) != other)
            broken.add(QStringLiteral("property labels"),
                       QStringLiteral("propertyShowName(\"%1\") is \"%2\", not the name unchanged")
                           .arg(other, printable(block->propertyShowName(other))));
    }

    inRule("icon", QStringLiteral("in blockIcon"));
    // Asked by its sizes because a QIcon made from a missing file need not be null, yet has no
    // picture to show.
    if (block->blockIcon().availableSizes().isEmpty())
        broken.add(QStringLiteral("icon"), QStringLiteral("blockIcon() resolves to no picture"));
    if (const QString problem = portProblem(block); !problem.isEmpty())
        broken.add(QStringLiteral("ports"), problem);
}

// Each writable property with an editor kind: the trial writes, then
// writes and deletion from the listeners with some it took and one it did not.
// Each writable property (the editor edits those without an editor kind
// too): the trial writes, sequences of what it took, then writes, deletion
// and a throw from the listeners with some it took and one it did not.
void checkProperties(CBlock *type, CBlock *block, const QList<QByteArray> &own, Broken &broken)
{
    const QMetaObject *meta = block->metaObject();
    // The placed block is just read here, for the current values and ports; each write goes to
    // blocks made from the type.
    for (const QByteArray &name : own) {
        // A name the meta-object does not know gives an invalid property, which is not writable
        // and so is passed over.
        const QMetaProperty property = meta->property(meta->indexOfProperty(name.constData()));
        if (!property.isWritable())
            continue;
        const QVariantList values = trialValues(property, block->property(name.constData()));
        QVariantList accepted;
        std::map<QString, QStringList> portsFor;
        // The starting value gets its ports up front, so that a sequence that ends up there has
        // something to be compared with even if writing that value was refused.
        portsFor[block->property(name.constData()).toString()] = portState(block);
        for (const QVariant &value : values) {
            inRule("writes",
                   QStringLiteral("writing %1=%2").arg(QString::fromLatin1(name), value.toString().left(40)));
            checkWrite(type, name, value, broken, &accepted, &portsFor);
        }
        // Needs all trial writes done, since they fill both the accepted values and the ports
        // expected for each.
        checkSequences(type, name, accepted, portsFor, broken);
        // If a block takes 2 to 8 and starts at 2, the trials are 2, 3 and 0: the first two
        // accepted and the first that was not. The refused one is there to bring out
        // signalErrorDisplay, which the accepted ones did not send.
        QVariantList trials = accepted.mid(0, 2);
        const auto refused = std::find_if(values.begin(), values.end(), [&accepted](const QVariant &value) {
            return !accepted.contains(value);
        });
        // A property that takes everything has no refused value to add.
        if (refused != values.end())
            trials << *refused;
        checkListeners(type, name, trials, broken);
        checkThrowingListener(type, name, accepted, broken);
    }
}

} // namespace

// Linux keeps one directory here for each thread of the process, the calling one included. If it
// cannot be read the count is 0.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Does not return: both ways out go through ChildReport::result(), which ends the process. The
// caller must have taken threadsBeforeLoading before the library was loaded, or threads started
// while loading would be missed. The checks go from the type alone to placed blocks, since those
// need a working constructor.
void run(CBlock *type, int threadsBeforeLoading)
{
    Broken broken;
    inRule("type name", QStringLiteral("in blockName"));
    const QString typeName = type->blockName();
    if (typeName.isEmpty())
        broken.add(QStringLiteral("type name"), QStringLiteral("blockName() is empty"));
    // The editor asks again and again; the answer must not change.
    for (int again = 0; again < 2; ++again) {
        // With the first call above this makes three answers compared; one difference is enough,
        // so the loop then ends.
        if (const QString later = type->blockName(); later != typeName) {
            broken.add(
                QStringLiteral("type name"),
                QStringLiteral("blockName() gave \"%1\", then \"%2\"").arg(printable(typeName), printable(later)));
            break;
        }
        if (type->showName() != type->showName()) {
            broken.add(QStringLiteral("show name"),
                       QStringLiteral("showName() changes from one call to the next"));
            break;
        }
    }

    inRule("constructor", QStringLiteral("in newInstance"));
    const QMetaObject *meta = type->metaObject();
    bool invokable = false;
    // A constructor whose arguments all have defaults passes too, because moc also lists it
    // without them.
    for (int i = 0; i < meta->constructorCount(); ++i)
        invokable = invokable
            || (meta->constructor(i).parameterCount() == 0
                && meta->constructor(i).access() == QMetaMethod::Public);
    // Null here covers both a missing constructor and one whose object is no CBlock; the two are
    // reported alike.
    std::unique_ptr<CBlock> block = invokable ? place(type) : nullptr;
    if (!block) {
        broken.add(QStringLiteral("constructor"),
                   QStringLiteral("no public Q_INVOKABLE constructor without arguments"));
        // Ends the child, so the code below can rely on having a block.
        ChildReport::result({{QStringLiteral("type"), typeName}, {QStringLiteral("broken"), broken.list}});
    }
    const QList<QByteArray> own = BlockIntrospection::ownProperties(block.get());
    checkIdentity(block.get(), own, broken);
    checkProperties(type, block.get(), own, broken);
    // A crash in the destructor is put down to the constructor rule.
    inRule("constructor", QStringLiteral("deleting the block"));
    // Deleted before the threads are counted, so that a thread the block's destructor stops and
    // waits for is not held against the library. With 1 thread before loading and 3 now, the
    // message says 2 were started.
    block.reset();
    // A block library starts no threads: blocks are used on the editor's.
    if (const int started = threadCount() - threadsBeforeLoading; started > 0)
        broken.add(QStringLiteral("threads"),
                   QStringLiteral("the library started %1 thread%2 and left %3 running")
                       .arg(started)
                       .arg(QLatin1String(started == 1 ? "" : "s"))
                       .arg(QLatin1String(started == 1 ? "it" : "them")));
    ChildReport::result({{QStringLiteral("type"), typeName}, {QStringLiteral("broken"), broken.list}});
}

} // namespace ContractChecker
