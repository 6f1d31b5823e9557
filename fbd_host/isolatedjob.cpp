// SPDX-License-Identifier: BSD-3-Clause
#include "isolatedjob.h"

#include "blocklibraries.h"
#include "blockpicture.h"
#include "blockreport.h"
#include "diagram.h"
#include "diagramfile.h"
#include "diagrampicture.h"
#include "inttext.h"
#include "librarycall.h"
#include "printable.h"

#include <cblock.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTextStream>
#include <QTranslator>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace IsolatedJob {

namespace {

// Where the report goes and the token each of its lines starts with, as
// the parent chose them for this run: a library cannot write a line of the
// report by chance, nor hit the descriptor by its number.
int reportFd = -1;
// Set by run() with a space at its end, so that writeAll can put it straight before a line.
// Nothing may be reported before that.
QByteArray token;
// Written when memory runs out, so made before.
char outOfMemory[128];
// The message is raw bytes without a terminating zero, so its length is kept beside it. It stays 0
// until limitMemory has composed the message.
size_t outOfMemoryLength = 0;

// Sends the whole range, however many calls that takes. It allocates nothing, which ranOutOfMemory
// depends on when no memory is left.
void writeRaw(const char *data, qint64 left)
{
    while (left > 0) {
        const ssize_t written = ::write(reportFd, data, size_t(left));
        // A signal that arrives before anything was written is no failure, so the same bytes are
        // tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ::_exit(3); // the parent is gone or stopped listening
        // A pipe may take fewer bytes than offered; the next round goes on from the first byte not
        // yet taken.
        data += written;
        left -= written;
    }
}

// Sends one line of the report. The caller supplies the newline at its end, and the line must hold
// no other, since the token stands at the start of a line only.
void writeAll(const QByteArray &line)
{
    // Token and line are joined first, so that they are handed to the kernel together and not as
    // two separate writes.
    const QByteArray whole = token + line;
    writeRaw(whole.constData(), whole.size());
}

// Said before each call into the library, so the parent can tell where a
// crash or an exit happened.
void stage(const char *what)
{
    // The text can hold a library's file name or a property's value, and a newline in it would
    // split the stage into two lines, the second without a token.
    QByteArray line(what);
    line.replace('\n', ' ');
    writeAll(QByteArray("stage ") + line + '\n');
}

// Ends the process, and callers rely on that: code after a report of an error goes on as if the
// error had not happened, as show() does with a block that may be null. One call is therefore the
// last thing a job does.
[[noreturn]] void report(const QJsonObject &result)
{
    // Compact JSON escapes newlines inside strings, so the result stays on one line whatever text
    // it carries.
    writeAll("result " + QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    // Nothing of the library's clean-up may change what was reported.
    ::_exit(0);
}

// dlopen's "libx.so.1: cannot open shared object file: ..." inside Qt's
// "Cannot load library ...: (...)" says which dependency is missing.
QString loadError(const QString &qtError)
{
    // From "(libx.so.1: cannot open shared object file" this captures "libx.so.1". Brackets and
    // colons are kept out of the name, so the match starts at the bracket right before it. Text of
    // another form is passed on whole below.
    static const QRegularExpression missing(QStringLiteral("\\(([^():]+): cannot open shared object file"));
    const QRegularExpressionMatch match = missing.match(qtError);
    if (match.hasMatch())
        return QStringLiteral("needs %1, which was not found").arg(printable(match.captured(1)));
    return QStringLiteral("failed to load (%1)").arg(printable(qtError));
}

// Checks every write before the first is made, so that a typing error
// leaves nothing half done.
QString checkWrites(CBlock *block, const QJsonArray &writes)
{
    // The names a write may use, also listed in the message so that the user sees what would have
    // been accepted.
    const QStringList known = BlockReport::ownPropertyNames(block);
    for (const QJsonValue &write : writes) {
        const QString name = write[0].toString();
        // Trimmed as show() trims it when it writes, so that the text checked here is the text
        // written there.
        const QString value = write[1].toString().trimmed();
        if (!known.contains(name)) {
            return QStringLiteral("block type \"%1\" has no property \"%2\"; it has: %3")
                .arg(printable(block->blockName()), printable(name), printable(known.join(QStringLiteral(", "))));
        }
        const QMetaProperty property = block->metaObject()->property(
            block->metaObject()->indexOfProperty(name.toLatin1().constData()));
        // Text for a property of another type is not judged here; it goes to the block as it is.
        if (property.userType() != QMetaType::Int)
            continue;
        int number = 0;
        const IntText read = readInt(value, &number);
        if (read == IntText::Valid)
            continue;
        // "3000000000" is a whole number that does not fit and lands here, while "4.5" and "abc"
        // fall through to the message below.
        if (read == IntText::BeyondInt) {
            // The text has matched the integer pattern, so it holds no "%2" that the arg() calls
            // after the first could fill by mistake.
            return QStringLiteral("\"%1\" is out of the int range (%2 to %3) that %4 takes")
                .arg(printable(write[1].toString()))
                .arg(INT_MIN)
                .arg(INT_MAX)
                .arg(name);
        }
        // Both texts go into one arg() call, which fills the places in a single pass. With chained
        // calls, a "%2" typed by the user would itself be replaced.
        return QStringLiteral("\"%1\" is not a number; %2 takes an integer, as in --set %2=4")
            .arg(printable(write[1].toString()), name);
    }
    // A null string means that every write passed.
    return QString();
}

// Places a block, checks the requested writes, makes them, then describes and perhaps draws the
// result. Each way out goes through report(), so this does not return to run().
void show(CBlock *type, const QJsonObject &request)
{
    stage("in newInstance");
    // Placed as the editor places a block: from the instance's meta-object.
    std::unique_ptr<CBlock> block(qobject_cast<CBlock *>(type->metaObject()->newInstance()));
    // newInstance() gives null when the class has no invokable constructor without arguments.
    // Asking for the type's name is one more call into the library, so it gets a stage of its own.
    if (!block) {
        stage("in blockName");
        report({{QStringLiteral("error"),
                 QStringLiteral("block type \"%1\" offers no invokable constructor")
                     .arg(printable(type->blockName()))}});
    }
    const QJsonArray writes = request[QLatin1String("writes")].toArray();
    stage("while checking the properties");
    // All the writes are checked while the block is still untouched; the loop that makes them
    // comes only after this has passed.
    const QString error = checkWrites(block.get(), writes);
    if (!error.isEmpty())
        report({{QStringLiteral("error"), error}});

    stage("while describing the block");
    BlockReport blockReport(block.get());
    stage("in setProperty");
    // The write stands on the left of the && below, so the remaining writes are still made after
    // one was refused. Swapping the operands would stop them at the first refusal.
    bool allAccepted = true;
    for (const QJsonValue &write : writes)
        allAccepted = blockReport.write(write[0].toString(), write[1].toString().trimmed()) && allAccepted;

    stage("while describing the block");
    // Built after the writes, so the description shows what the block made of them. A refused
    // write is flagged beside the description and does not replace it.
    QJsonObject result{
        {QStringLiteral("refused"), !allAccepted},
        {QStringLiteral("description"),
         request[QLatin1String("json")].toBool()
             ? QString::fromUtf8(QJsonDocument(blockReport.toJson()).toJson(QJsonDocument::Indented))
             : blockReport.toText()},
    };
    if (request[QLatin1String("render")].toBool()) {
        stage("while drawing the block");
        // The picture is encoded in memory and travels as base64, because a JSON string holds text
        // and not arbitrary bytes.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!BlockPicture::render(blockReport.snapshot(), block->blockIcon()).save(&buffer, "PNG"))
            report({{QStringLiteral("error"), QStringLiteral("PNG encoding failed")}});
        result.insert(QStringLiteral("png"), QString::fromLatin1(png.toBase64()));
    }
    // Deleted here, under its own stage, because report() leaves without running destructors: a
    // crash in the block's destructor would otherwise go unseen.
    stage("while deleting the block");
    block.reset();
    report(result);
}

// Turns an opened diagram into the JSON that is both the machine-readable answer and the source of
// diagramText, so the two forms cannot disagree. Variables and blocks go into separate lists,
// while wires name either kind by its id.
QJsonObject diagramJson(const Diagram &diagram)
{
    QJsonArray blocks;
    QJsonArray variables;
    for (const auto &entry : diagram.elements()) {
        const DiagramElement &element = *entry.second;
        if (element.kind != DiagramElement::Block) {
            variables.append(QJsonObject{
                {QStringLiteral("id"), element.id},
                {QStringLiteral("kind"),
                 element.kind == DiagramElement::InVariable ? QStringLiteral("in") : QStringLiteral("out")},
                {QStringLiteral("expression"), element.expression}});
            continue;
        }
        QJsonObject properties;
        // An element can be without a block object. It is still listed, with its type name and an
        // empty set of properties.
        if (element.block) {
            for (const QByteArray &name : Diagram::ownProperties(element.block.get()))
                properties.insert(QString::fromLatin1(name),
                                  QJsonValue::fromVariant(element.block->property(name.constData())));
        }
        blocks.append(QJsonObject{{QStringLiteral("id"), element.id},
                                  {QStringLiteral("type"), element.typeName},
                                  {QStringLiteral("title"), element.title()},
                                  {QStringLiteral("x"), element.position.x()},
                                  {QStringLiteral("y"), element.position.y()},
                                  {QStringLiteral("properties"), properties},
                                  {QStringLiteral("inputs"), QJsonArray::fromStringList(element.inputs())},
                                  {QStringLiteral("outputs"), QJsonArray::fromStringList(element.outputs())}});
    }
    QJsonArray wires;
    const auto end = [](const PortRef &ref) {
        QJsonObject object{{QStringLiteral("id"), ref.element}};
        // The key is left out for an end without a port name; diagramText tests for its presence
        // to decide how to print the end.
        if (!ref.port.isEmpty())
            object.insert(QStringLiteral("port"), ref.port);
        return object;
    };
    // A sorted copy, so that the output does not depend on the order in which the diagram holds
    // its wires.
    std::vector<Wire> sorted = diagram.wires();
    std::sort(sorted.begin(), sorted.end());
    for (const Wire &wire : sorted)
        wires.append(QJsonObject{{QStringLiteral("from"), end(wire.from)}, {QStringLiteral("to"), end(wire.to)}});
    return {{QStringLiteral("blocks"), blocks},
            {QStringLiteral("variables"), variables},
            {QStringLiteral("wires"), wires}};
}

// Prints the object made by diagramJson, one item to a line. Texts that come from the file or from
// a library pass through printable() on their way out.
QString diagramText(const QJsonObject &json, const QString &pou)
{
    QString text;
    QTextStream out(&text);
    out << "pou         " << printable(pou) << '\n';
    for (const QJsonValue &block : json[QLatin1String("blocks")].toArray()) {
        // The padding lines up the columns: "block " and 5 places and a space make 12 characters,
        // as do "variable " with 2 places and a space, and the fixed starts of the pou and wire
        // lines. A longer id is not cut; it moves the rest of its line.
        out << "block " << QString::number(block[QLatin1String("id")].toInt()).leftJustified(5) << " "
            << printable(block[QLatin1String("type")].toString()) << " \""
            << printable(block[QLatin1String("title")].toString()) << "\" at "
            << block[QLatin1String("x")].toDouble() << ',' << block[QLatin1String("y")].toDouble();
        const QJsonObject properties = block[QLatin1String("properties")].toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            out << ' ' << printable(it.key()) << '=' << printable(it.value().toVariant().toString());
        QStringList inputs;
        for (const QJsonValue &port : block[QLatin1String("inputs")].toArray())
            inputs << printable(port.toString());
        QStringList outputs;
        for (const QJsonValue &port : block[QLatin1String("outputs")].toArray())
            outputs << printable(port.toString());
        out << "; inputs " << inputs.join(QLatin1Char(' ')) << "; outputs " << outputs.join(QLatin1Char(' '))
            << '\n';
    }
    for (const QJsonValue &variable : json[QLatin1String("variables")].toArray()) {
        out << "variable " << QString::number(variable[QLatin1String("id")].toInt()).leftJustified(2) << " "
            << variable[QLatin1String("kind")].toString() << " \""
            << printable(variable[QLatin1String("expression")].toString()) << "\"\n";
    }
    const auto end = [](const QJsonValue &ref) {
        const QString id = QString::number(ref[QLatin1String("id")].toInt());
        // An end with a port prints as "3.OUT", one without as plain "3".
        return ref[QLatin1String("port")].isString()
            ? id + QLatin1Char('.') + printable(ref[QLatin1String("port")].toString())
            : id;
    };
    for (const QJsonValue &wire : json[QLatin1String("wires")].toArray())
        out << "wire        " << end(wire[QLatin1String("from")]) << " -> " << end(wire[QLatin1String("to")])
            << '\n';
    return text;
}

// Opens a diagram with every library that passed its probe, in this child:
// opening runs the blocks' code.
[[noreturn]] void diagramJob(const QString &file, const QJsonObject &request)
{
    // Set up before the first library is loaded, while none of their code has run in this process.
    if (const QString record = request[QLatin1String("callRecord")].toString(); !record.isEmpty())
        LibraryCall::recordInto(record);
    BlockLibraries libraries;
    QJsonArray skipped;
    for (const QJsonValue &library : request[QLatin1String("libraries")].toArray()) {
        const QString path = library[0].toString();
        // In each entry, item 0 is the path to load and item 1 the name used in stages and
        // messages.
        stage(("while loading " + library[1].toString().toUtf8()).constData());
        // A library that does not load does not end the job. Its reason goes into the result, and
        // the diagram is opened with the others.
        const QString reason = libraries.loadUnprobed(path, library[1].toString());
        if (!reason.isEmpty())
            skipped.append(library[1].toString() + QStringLiteral(": ") + reason);
    }
    stage("while opening the diagram");
    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::open(file, error);
    Diagram diagram(&libraries);
    QStringList messages;
    // The order of the test matters: a document that did not open is null and must not be asked to
    // load. Both failures leave their text in error.
    if (!document || !document->load(diagram, request[QLatin1String("pou")].toString(), &messages, error))
        report({{QStringLiteral("error"), printable(error)}});
    const QJsonObject json = diagramJson(diagram);
    // The messages collected while loading go out with a successful result too; they do not make
    // the job fail.
    QJsonObject result{{QStringLiteral("skipped"), skipped},
                       {QStringLiteral("messages"), QJsonArray::fromStringList(messages)},
                       {QStringLiteral("description"),
                        request[QLatin1String("json")].toBool()
                            ? QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented))
                            : diagramText(json, document->editedPou())}};
    if (request[QLatin1String("render")].toBool()) {
        stage("while drawing the diagram");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        DiagramPicture::render(diagram).save(&buffer, "PNG");
        result.insert(QStringLiteral("png"), QString::fromLatin1(png.toBase64()));
    }
    if (request[QLatin1String("save")].toBool()) {
        stage("while writing the diagram");
        // Base64 keeps the document's bytes exactly as they were written, whatever their encoding,
        // on the way through JSON.
        result.insert(QStringLiteral("xml"), QString::fromLatin1(document->toXml(diagram).toBase64()));
    }
    report(result);
}

// Every library loaded in one process, as the editor loads them: what each
// type's icon shows there.
[[noreturn]] void iconsJob(const QJsonObject &request)
{
    // All the libraries are loaded before the first icon is asked for, since what is wanted is the
    // icon a type shows with the others present. Reasons for a failed load are not collected here.
    BlockLibraries libraries;
    for (const QJsonValue &library : request[QLatin1String("libraries")].toArray()) {
        stage(("while loading " + library[1].toString().toUtf8()).constData());
        libraries.loadUnprobed(library[0].toString(), library[1].toString());
    }
    QJsonObject icons;
    for (const BlockLibraries::Type &type : libraries.types()) {
        // The stage names the library's file, so that a crash in one type's blockIcon() can be put
        // down to it among many.
        stage(("in blockIcon of " + type.fileName.toUtf8()).constData());
        icons.insert(type.typeName, BlockLibraries::iconKey(type.instance->blockIcon()));
    }
    report({{QStringLiteral("icons"), icons}});
}

// --- The contract checker: what every block must keep for the editor.

// Each broken rule is noted as soon as it is found, so that a crash later
// in the check loses none of them.
struct Broken {
    // Goes out once more, whole, in the final result. The notes sent by add() are what remains
    // when the child dies before that.
    QJsonArray list;
    void add(const QString &rule, const QString &detail)
    {
        const QJsonObject broken{{QStringLiteral("rule"), rule}, {QStringLiteral("detail"), detail}};
        list.append(broken);
        writeAll("note " + QJsonDocument(broken).toJson(QJsonDocument::Compact) + '\n');
    }
};

// Describes the ports as texts such as "in A" or "out Q (foreign)", inputs first. Comparing two
// such lists shows a change in number, name, order, direction or owner at once, which the checks
// below build on.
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

// Returns the first thing wrong with the ports as a sentence, or a null string when there is none.
// It reads the texts of portState, so the two must keep the same format.
QString portProblem(CBlock *block)
{
    QStringList seen;
    for (const QString &port : portState(block)) {
        if (port.endsWith(QLatin1String(" (foreign)")))
            return QStringLiteral("port %1 is owned by another block").arg(port.section(QLatin1Char(' '), 1, 1));
        // For a port without a name the text is "in " or "out ", and nothing is left after the
        // space.
        if (port.section(QLatin1Char(' '), 1).isEmpty())
            return QStringLiteral("a port has no name");
        // The texts compared include the direction, so an input and an output may share a name
        // while two inputs may not.
        if (seen.contains(port))
            return QStringLiteral("two ports are named %1").arg(port.section(QLatin1Char(' '), 1));
        seen << port;
    }
    return QString();
}

// Makes a fresh block, so that no trial sees what an earlier one left behind. The result can be
// null; the property checks use it untested because checkJob has placed one block before it comes
// to them.
std::unique_ptr<CBlock> place(CBlock *type)
{
    return std::unique_ptr<CBlock>(qobject_cast<CBlock *>(type->metaObject()->newInstance()));
}

// Chooses what to write to a property, by its type. The current value comes first each time, and
// the order matters: checkProperties takes its trials for the listeners from the front of what was
// accepted.
QVariantList trialValues(const QMetaProperty &property, const QVariant &current)
{
    switch (property.userType()) {
    case QMetaType::Int: {
        // Every value near the current one (what a block takes is found by
        // trying, never assumed), and far outside.
        const int now = current.toInt();
        QVariantList values;
        // Held in 64 bits so that stepping away from a value near INT_MAX or INT_MIN cannot
        // overflow; what falls outside int is dropped below.
        std::vector<qint64> candidates{qint64(now), 0, 1, -1, 100, 101, 1000, INT_MAX, INT_MIN};
        for (qint64 step = 1; step <= 40; ++step) {
            candidates.push_back(qint64(now) + step);
            candidates.push_back(qint64(now) - step);
        }
        for (const qint64 v : candidates) {
            // Starting from 4, the steps add 5, 3, 6 and 2, then 7, but not 1, which is in the
            // list already. Each value is thus tried once.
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
        // Other types get texts: the current value, an empty one, a short one and one of 4096
        // characters. setProperty() converts them where the type allows it.
        return {current, QString(), QStringLiteral("x"), QString(4096, QLatin1Char('x'))};
    }
}

// One write on a fresh block, watched as the editor watches it.
void checkWrite(CBlock *type, const QByteArray &name, const QVariant &value, Broken &broken,
                QVariantList *accepted, std::map<QString, QStringList> *portsFor)
{
    // The state is taken before the write, during signalPortSizeChanged and after the write, and
    // the rules are judged from these three. The tests form a chain, so one write adds at most one
    // finding, the first that applies.
    std::unique_ptr<CBlock> block = place(type);
    const QVariant before = block->property(name.constData());
    const QStringList portsBefore = portState(block.get());
    int errors = 0;
    int sizes = 0;
    QVariant atSignal;
    QStringList portsAtSignal;
    // Counted and not just noted, because a refusal must send exactly one message.
    QObject::connect(block.get(), &CBlock::signalErrorDisplay, [&errors] { ++errors; });
    QObject::connect(block.get(), &CBlock::signalPortSizeChanged, [&] {
        ++sizes;
        // Read while the signal is being sent: at that moment the property must still give the old
        // value and the ports must already be the new ones. Neither can be told once setProperty()
        // has returned.
        atSignal = block->property(name.constData());
        portsAtSignal = portState(block.get());
    });
    block->setProperty(name.constData(), value);
    const QVariant after = block->property(name.constData());
    const QStringList portsAfter = portState(block.get());
    // How the messages name the write. The value is cut to 40 characters, since one of the trials
    // is thousands long.
    const QString write = QStringLiteral("%1=%2").arg(QString::fromLatin1(name), value.toString().left(40));
    // A message means that the write was refused. The block must then be as it was, with no signal
    // about its ports, and the value does not join the accepted ones.
    if (errors > 0) {
        if (errors != 1)
            broken.add(QStringLiteral("writes"),
                       QStringLiteral("refusing %1 sent %2 messages, not one").arg(write).arg(errors));
        else if (sizes != 0 || after != before || portsAfter != portsBefore)
            broken.add(QStringLiteral("writes"), QStringLiteral("refusing %1 changed the block").arg(write));
        return;
    }
    // The trial value is brought to the type the property reads back as, so that like is compared
    // with like.
    QVariant expected = value;
    expected.convert(after.userType() == QMetaType::UnknownType ? QMetaType::Int : after.userType());
    // Nothing changed and nothing was said. Writing the value the block already holds looks just
    // the same and is in order, which is why expected must differ from before.
    if (sizes == 0 && portsAfter == portsBefore && after == before && expected != before) {
        broken.add(QStringLiteral("writes"),
                   QStringLiteral("%1 was neither stored nor refused with signalErrorDisplay").arg(write));
        return;
    }
    // Recorded before the rules for an accepted write are judged, so a value that breaks one of
    // them still takes part in the later checks. The ports are filed under the value the block
    // ended up with, since checkSequences looks them up by what it reads back.
    accepted->append(value);
    (*portsFor)[after.toString()] = portsAfter;
    // For a change from 2 to 5 that alters the ports, the signal comes once, the property reads 2
    // while it is sent, the ports are by then those for 5, and 5 is read afterwards.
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

// Value and ports as one text, which serves both to compare two blocks and to show the difference
// in a message.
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
    // Sorted as numbers. Texts that are no numbers count as 0 and so compare equal to each other.
    QVariantList order = accepted;
    std::sort(order.begin(), order.end(),
              [](const QVariant &a, const QVariant &b) { return a.toDouble() < b.toDouble(); });
    // For accepted values 2, 3 and 4 this becomes 2 3 4, then 4 3 2, then the pairs 2 4, 3 3 and 4
    // 2. It covers small steps, repeats and jumps from one end to the other.
    QVariantList sequence = order;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        sequence << *it;
    for (int i = 0; i < order.size(); ++i)
        sequence << order[i] << order[order.size() - 1 - i];
    std::unique_ptr<CBlock> block = place(type);
    QStringList written;
    for (const QVariant &value : sequence) {
        // The whole history is kept, because a finding here depends on the path taken and the last
        // value alone would not reproduce it.
        written << value.toString().left(40);
        stage(QStringLiteral("in rule sequences, writing %1=%2")
                  .arg(QString::fromLatin1(name), written.last())
                  .toUtf8()
                  .constData());
        block->setProperty(name.constData(), value);
        // Looked up by the value the block now holds, which need not be the one just written.
        // Where no single write ended in that value, there are no ports to compare with, and just
        // the general port rules below apply.
        const auto expected = portsFor.find(block->property(name.constData()).toString());
        if (expected != portsFor.end() && expected->second != portState(block.get())) {
            broken.add(
                QStringLiteral("sequences"),
                QStringLiteral("after writing %1=%2 in turn: ports %3, where a block written %4 once has %5")
                    .arg(QString::fromLatin1(name), written.join(QLatin1Char(',')),
                         portState(block.get()).join(QStringLiteral(", ")),
                         block->property(name.constData()).toString(),
                         expected->second.join(QStringLiteral(", "))));
            // Stops at the first finding, as the writes after it would start from a block that is
            // already wrong.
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
    // Indexed by the loop's signal number, so the order must match the branches that connect
    // below.
    static const char *const signalNames[] = {"signalPortSizeChanged", "signalErrorDisplay",
                                              "signalPortOperation"};
    // At most the first two accepted values, each with a new block for each signal, so that one
    // throw cannot affect another trial.
    for (const QVariant &value : accepted.mid(0, 2)) {
        for (const int signal : {0, 1, 2}) {
            std::unique_ptr<CBlock> block = place(type);
            CBlock *raw = block.get();
            bool fired = false;
            const auto thrower = [&fired] {
                if (fired)
                    return;
                // Set before the throw, so that the listener fails once and lets any further
                // signal through.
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
            stage(
                QStringLiteral("in rule listeners, a listener of %1 throwing while writing %2=%3")
                    .arg(QLatin1String(signalNames[signal]), QString::fromLatin1(name), value.toString().left(40))
                    .toUtf8()
                    .constData());
            try {
                raw->setProperty(name.constData(), value);
            } catch (const std::exception &) {
            }
            // Removed before the next write, which is to show the state of the block and not
            // another failure of the listener.
            QObject::disconnect(connection);
            // This write did not send the signal, so nothing was thrown and there is nothing to
            // compare.
            if (!fired)
                continue;
            // The next write, of a value it does not hold now.
            const QVariant now = raw->property(name.constData());
            // Compared as text, because a value and its read-back can differ in type. A property
            // that accepts a single value has no next one, and the trial ends there.
            const auto next = std::find_if(accepted.begin(), accepted.end(),
                                           [&now](const QVariant &v) { return v.toString() != now.toString(); });
            if (next == accepted.end())
                continue;
            raw->setProperty(name.constData(), *next);
            // The measure is a block that never met the exception: given the same write, both must
            // show the same value and ports.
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
    // Each value is tried with three signals and two reactions on a new block each time. The three
    // values that checkProperties passes at most thus make up to 18 runs.
    for (const QVariant &value : values) {
        for (const int signal : {0, 1, 2}) {
            for (const bool remove : {false, true}) {
                std::unique_ptr<CBlock> block = place(type);
                CBlock *raw = block.get();
                // The value a new block starts with, which the listener writes back while the
                // outer write is still under way.
                const QVariant before = raw->property(name.constData());
                bool fired = false;
                const auto react = [&] {
                    // Writing back can send the same signal again. Without this the listener would
                    // call itself without end.
                    if (fired)
                        return;
                    fired = true;
                    // Destroys the sender inside its own signal. The pointer becomes null, and raw
                    // must not be used after the write below returns.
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
                // Announced before the write, since a crash leaves no chance to add a finding;
                // this text is then what tells which reaction and which signal it was.
                stage(QStringLiteral("in rule listeners, %1 from %2 while writing %3=%4")
                          .arg(QLatin1String(remove ? "deleting the block" : "writing back"),
                               QLatin1String(signalNames[signal]), QString::fromLatin1(name),
                               value.toString().left(40))
                          .toUtf8()
                          .constData());
                raw->setProperty(name.constData(), value);
                // For a deletion, coming back alive is the whole test. Where the signal was not
                // sent, nothing was written back and there is no state to compare.
                if (remove || !fired || !block)
                    continue;
                // With a start of 2 and a write of 5, this block gets 5 and then 2 from outside.
                // The block whose listener wrote 2 during the write of 5 must end the same.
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
    stage("in rule show name, in showName");
    // Reading a dynamic property that was not set gives an invalid variant, which tells "not set"
    // from "set to an empty text".
    const QVariant shown = block->property("_ShowName");
    if (!shown.isValid())
        broken.add(QStringLiteral("show name"), QStringLiteral("the dynamic property _ShowName is not set"));
    else if (shown.toString() != block->showName())
        broken.add(QStringLiteral("show name"),
                   QStringLiteral("_ShowName is \"%1\", showName() is \"%2\"")
                       .arg(printable(shown.toString()), printable(block->showName())));

    const QMetaObject *meta = block->metaObject();
    for (const QByteArray &dynamic : block->dynamicPropertyNames()) {
        // The prefix is 15 characters long, so "_ValueEditType_Count" leaves "Count", which must
        // be a property that the block declares.
        if (dynamic.startsWith("_ValueEditType_") && meta->indexOfProperty(dynamic.mid(15).constData()) < 0)
            broken.add(QStringLiteral("editor kinds"),
                       QStringLiteral("%1 names no property of the block").arg(QString::fromLatin1(dynamic)));
    }

    stage("in rule property labels, in propertyShowName");
    for (const QByteArray &name : own) {
        if (block->propertyShowName(QString::fromLatin1(name)).isEmpty())
            broken.add(QStringLiteral("property labels"),
                       QStringLiteral("%1 has no label").arg(QString::fromLatin1(name)));
    }
    // A name that is not among the block's own properties has to come back as it was given, be it
    // one inherited from QObject or one that does not exist.
    for (const QString &other : {QStringLiteral("objectName"), QStringLiteral("NoSuchProperty"), QString()}) {
        if (block->propertyShowName(other) != other)
            broken.add(QStringLiteral("property labels"),
                       QStringLiteral("propertyShowName(\"%1\") is \"%2\", not the name unchanged")
                           .arg(other, printable(block->propertyShowName(other))));
    }

    stage("in rule icon, in blockIcon");
    // An icon made from a path that leads nowhere need not be null, so it is asked for its sizes:
    // none means that there is no picture behind it.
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
    // The block passed in is read for its names, types and starting values but not written to; the
    // writes go to blocks placed from type.
    const QMetaObject *meta = block->metaObject();
    for (const QByteArray &name : own) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name.constData()));
        // A property without a setter has nothing to try.
        if (!property.isWritable())
            continue;
        const QVariantList values = trialValues(property, block->property(name.constData()));
        QVariantList accepted;
        std::map<QString, QStringList> portsFor;
        // The starting value's ports are entered before any write, so that a sequence coming back
        // to that value has something to be compared with.
        portsFor[block->property(name.constData()).toString()] = portState(block);
        for (const QVariant &value : values) {
            stage(QStringLiteral("in rule writes, writing %1=%2")
                      .arg(QString::fromLatin1(name), value.toString().left(40))
                      .toUtf8()
                      .constData());
            checkWrite(type, name, value, broken, &accepted, &portsFor);
        }
        // Needs the complete accepted list and port table, so it comes after the loop of single
        // writes.
        checkSequences(type, name, accepted, portsFor, broken);
        // For an int that starts at 4 and takes 2 to 16, the first two accepted are 4 and 5 and
        // the first value not accepted is 0, so the listeners are tried with 4, 5 and 0.
        QVariantList trials = accepted.mid(0, 2);
        const auto refused = std::find_if(values.begin(), values.end(), [&accepted](const QVariant &value) {
            return !accepted.contains(value);
        });
        // The value not taken is there to bring out signalErrorDisplay, which the accepted ones do
        // not send. A property that takes everything goes without it.
        if (refused != values.end())
            trials << *refused;
        checkListeners(type, name, trials, broken);
        checkThrowingListener(type, name, accepted, broken);
    }
}

int threadCount()
{
    // Linux keeps one directory here for each thread of the process, so counting them counts the
    // threads, whoever started them.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
// Taken by run() just before the plugin is loaded, so that threads the host itself already had are
// not charged to the library.
int threadsBeforeLoading = 0;

// Checks the type object first, then one placed block, then the properties on blocks of their own,
// and the threads last. Findings do not stop it, except where no block can be placed; it ends in
// report() with all of them, and an empty list means that no rule was found broken.
[[noreturn]] void checkJob(CBlock *type)
{
    Broken broken;
    stage("in rule type name, in blockName");
    const QString typeName = type->blockName();
    if (typeName.isEmpty())
        broken.add(QStringLiteral("type name"), QStringLiteral("blockName() is empty"));
    // The editor asks again and again; the answer must not change.
    for (int again = 0; again < 2; ++again) {
        // Compared with the first answer each time, so three calls in all must agree.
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

    stage("in rule constructor, in newInstance");
    // The constructors listed here are those marked invokable. One that is public and takes no
    // arguments must be among them, since newInstance() is called without any.
    const QMetaObject *meta = type->metaObject();
    bool invokable = false;
    for (int i = 0; i < meta->constructorCount(); ++i)
        invokable = invokable
            || (meta->constructor(i).parameterCount() == 0
                && meta->constructor(i).access() == QMetaMethod::Public);
    // Without a fitting constructor newInstance() is not even tried. The null pointer then leads
    // to the same finding as a failed attempt.
    std::unique_ptr<CBlock> block = invokable ? place(type) : nullptr;
    if (!block) {
        broken.add(QStringLiteral("constructor"),
                   QStringLiteral("no public Q_INVOKABLE constructor without arguments"));
        // Ends the check early, since all that follows needs a block that can be placed.
        report({{QStringLiteral("type"), typeName}, {QStringLiteral("broken"), broken.list}});
    }
    const QList<QByteArray> own = Diagram::ownProperties(block.get());
    checkIdentity(block.get(), own, broken);
    checkProperties(type, block.get(), own, broken);
    stage("in rule constructor, deleting the block");
    // The block goes before the threads are counted, so that a thread which its destructor ends is
    // not counted as left running.
    block.reset();
    // A block library starts no threads: blocks are used on the editor's.
    if (const int started = threadCount() - threadsBeforeLoading; started > 0)
        broken.add(QStringLiteral("threads"),
                   QStringLiteral("the library started %1 thread%2 and left %3 running")
                       .arg(started)
                       .arg(QLatin1String(started == 1 ? "" : "s"))
                       .arg(QLatin1String(started == 1 ? "it" : "them")));
    report({{QStringLiteral("type"), typeName}, {QStringLiteral("broken"), broken.list}});
}

// What an editor does with a library it loads: a block placed, each of its
// properties labelled, read and written back as a property editor does
// when its field is left, the block deleted. A library that dies here is
// skipped, not found by the user.
void placeAsTheEditorDoes(CBlock *type)
{
    // Returns only when all of it went well. A crash ends the child with the last stage telling
    // where, and a missing block is reported as a reason to skip the library.
    stage("in newInstance");
    std::unique_ptr<CBlock> block(qobject_cast<CBlock *>(type->metaObject()->newInstance()));
    if (!block)
        report({{QStringLiteral("skip"), QStringLiteral("newInstance() made no block")}});
    for (const QByteArray &name : Diagram::ownProperties(block.get())) {
        const QByteArray what = "in a write of " + name;
        // One stage covers the label, the reading and the writing of this property.
        stage(what.constData());
        (void)block->propertyShowName(QString::fromLatin1(name));
        // The block gets back the very value it gave, as when a user leaves a field without
        // changing it.
        block->setProperty(name.constData(), block->property(name.constData()));
    }
    stage("deleting a block");
    block.reset();
}

// Beyond the memory limit: said without allocating, then the end.
[[noreturn]] void ranOutOfMemory()
{
    // The line was composed in limitMemory, token included, since writeAll would have to allocate
    // to build it. The exit status tells the parent the same.
    writeRaw(outOfMemory, qint64(outOfMemoryLength));
    ::_exit(OutOfMemoryStatus);
}

// The limit on the child's address space, unless a sanitizer, which maps
// terabytes of shadow memory, watches it.
void limitMemory(qint64 mebibytes)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(mebibytes);
#else
    // A limit of 0 or less, which is also what a missing or unreadable number turns into, leaves
    // memory unlimited and the two handlers below uninstalled.
    if (mebibytes <= 0)
        return;
    // Converted before multiplying, so that the product is formed in the limit's own type: 2048
    // MiB becomes 2147483648 bytes, which an int could not hold.
    const rlim_t bytes = rlim_t(mebibytes) * 1024 * 1024;
    // The hard limit is lowered along with the soft one, so that an ordinary process cannot raise
    // it again.
    const struct rlimit limit = {bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    // Composed now, while memory can still be had. The token must be set by this time, as it
    // becomes part of the message.
    const QByteArray line = token + "memory\n";
    // Cut to the buffer's size, so that a long token cannot write past its end.
    outOfMemoryLength = std::min(sizeof outOfMemory, size_t(line.size()));
    std::memcpy(outOfMemory, line.constData(), outOfMemoryLength);
    // A failing operator new calls this handler. It does not return, so the library gets no
    // exception to catch and carry on from.
    std::set_new_handler(ranOutOfMemory);
    // Qt's containers throw std::bad_alloc where new is not used.
    std::set_terminate([] {
        // There may be no current exception when terminate is called for another reason; that case
        // goes straight to abort().
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                // Throwing it again is the way to learn its type. Anything but bad_alloc is
                // dropped here and ends in abort(), which the parent sees as a crash.
                std::rethrow_exception(current);
            } catch (const std::bad_alloc &) {
                ranOutOfMemory();
            } catch (...) {
            }
        }
        std::abort();
    });
}

} // namespace

// Tells whether this process was started as a child, and if so prepares it before any library is
// loaded. The arguments are the option, the parent's process id, a path, the request as JSON, and
// the channel that run() takes apart.
bool isChild(int argc, char **argv)
{
    if (argc != 6 || option() != argv[1])
        return false;
    // Ended with the parent, even when it is killed outright; if it is gone
    // already, no one is waiting for this child.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Asked after prctl(), which acts on a parent's death from then on and not on an earlier one.
    // A parent that died before has been replaced, so the id no longer matches.
    if (QByteArray::number(qint64(::getppid())) != argv[2])
        ::_exit(1);
    // Nothing the parent's own parent left open reaches the library: only
    // the standard descriptors and the report's.
    const int reportFd = QByteArray(argv[5]).split(':').value(0).toInt();
    // With the report on 5, this closes 3 and 4 and then everything from 6 up. With it on 3, the
    // first range would run from 3 to 2; the kernel rejects that and nothing is closed, as
    // intended.
    if (reportFd > 2) {
#ifdef SYS_close_range
        ::syscall(SYS_close_range, 3u, unsigned(reportFd - 1), 0u);
        ::syscall(SYS_close_range, unsigned(reportFd + 1), ~0u, 0u);
#else
        // Without the system call, descriptors are closed one at a time up to a fixed bound;
        // closing a number that is not open merely fails.
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != reportFd)
                ::close(fd);
        }
#endif
    }
    return true;
}

// Sets up the report channel, then hands over to the job named in the request. Each job ends the
// process through report(), so the steps that follow a job's line are for the other jobs.
int run(int, char **argv)
{
    // The diagram job opens this as its file; for the jobs on a single library it is the plugin to
    // load.
    const QString path = QFile::decodeName(argv[3]);
    const QJsonObject request = QJsonDocument::fromJson(QByteArray(argv[4])).object();
    // "FD:TOKEN:MEMORY-LIMIT-MIB"
    const QList<QByteArray> channel = QByteArray(argv[5]).split(':');
    // The report's descriptor, token and memory limit are set in this order before anything else,
    // because the limit's message contains the token and each later step may need to report.
    reportFd = channel.value(0).toInt();
    token = channel.value(1) + ' ';
    limitMemory(channel.value(2).toLongLong());

    // Installing a translator does not hand over its ownership, so they are kept here for as long
    // as jobs run. One that did not load or install is destroyed at the end of its round.
    std::vector<std::unique_ptr<QTranslator>> translators;
    for (const QJsonValue &file : request[QLatin1String("translations")].toArray()) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(file.toString()) && QCoreApplication::installTranslator(translator.get()))
            translators.push_back(std::move(translator));
    }

    // These two jobs load their libraries themselves, so they branch off before the plugin named
    // by the path would be loaded.
    if (request[QLatin1String("job")].toString() == QLatin1String("diagram"))
        diagramJob(path, request);
    if (request[QLatin1String("job")].toString() == QLatin1String("icons"))
        iconsJob(request);

    // Must stay ahead of the load, since a library can start threads as soon as its static objects
    // are built.
    threadsBeforeLoading = threadCount();
    stage("while loading");
    QPluginLoader loader(path);
    if (!loader.load())
        report({{QStringLiteral("skip"), loadError(loader.errorString())}});
    // loader.instance() creates the plugin's root object, so a crash in the next call belongs to
    // that object's constructor and not to the loading.
    stage("in its constructor");
    QObject *object = loader.instance();
    if (!object)
        report({{QStringLiteral("skip"), loadError(loader.errorString())}});
    // The cast fails for a plugin whose root object is something other than a block; it is then
    // skipped with that reason.
    CBlock *type = qobject_cast<CBlock *>(object);
    if (!type)
        report({{QStringLiteral("skip"), QStringLiteral("its instance is not a block")}});

    if (request[QLatin1String("job")].toString() == QLatin1String("show"))
        show(type, request);
    if (request[QLatin1String("job")].toString() == QLatin1String("check"))
        checkJob(type);

    // The probe, for any request that named none of the jobs above: it reads what describes the
    // type, with a stage before each call into the library.
    stage("in blockName");
    const QString typeName = type->blockName();
    stage("in showName");
    const QString title = type->showName();
    stage("in blockIcon");
    const QIcon icon = type->blockIcon();
    // An icon without a picture is reported as a fact about the type, not as a reason to skip it.
    const bool iconResolves = !icon.availableSizes().isEmpty();
    // Done on request, and after the type's own data is read. If it fails, its own report goes out
    // in place of the one below.
    if (request[QLatin1String("place")].toBool())
        placeAsTheEditorDoes(type);
    report({{QStringLiteral("type"), typeName},
            {QStringLiteral("title"), title},
            {QStringLiteral("icon"), iconResolves},
            {QStringLiteral("iconKey"), BlockLibraries::iconKey(icon)}});
}

} // namespace IsolatedJob
