// SPDX-License-Identifier: BSD-3-Clause
#include "isolatedjob.h"

#include <blockintrospection.h>
#include <drawing/blockpicture.h>
#include <drawing/diagrampicture.h>
#include <libraries/blocklibraries.h>
#include <libraries/blockreport.h>
#include <libraries/childprotocol.h>
#include <libraries/childreport.h>
#include <libraries/contractchecker.h>
#include <librarycall.h>
#include <model/diagram.h>
#include <plcopen/diagramdocument.h>
#include <printable.h>
#include <runtime/runtime.h>
#include <runtime/runtimelibraries.h>

#include <cblock.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTranslator>

#include <algorithm>
#include <climits>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace IsolatedJob {

namespace {

// dlopen's "libx.so.1: cannot open shared object file: ..." inside Qt's
// "Cannot load library ...: (...)" says which dependency is missing.
[[noreturn]] void skip(PluginFolder::Skip::Kind kind, const QString &detail = QString())
{
    // Ends the child with a ListResult that holds only the reason. Show and Check jobs load
    // through the same lines of run(), so they can be answered in this shape too. Nothing after a
    // call to skip() runs, and callers rely on that instead of returning.
    ChildProtocol::ListResult result;
    result.skipKind = kind;
    result.skipDetail = detail;
    ChildReport::result(result.toJson());
}

// dlopen's "libx.so.1: cannot open shared object file: ..." inside Qt's
// "Cannot load library ...: (...)" says which dependency is missing.
[[noreturn]] void loadFailed(const QString &qtError)
{
    // The captured name may hold no parenthesis or colon, so it starts right after the bracket
    // nearest to the phrase. "Cannot load library /p/a.so: (libx.so.1: cannot open shared object
    // file: ...)" gives "libx.so.1".
    static const QRegularExpression missing(QStringLiteral("\\(([^():]+): cannot open shared object file"));
    const QRegularExpressionMatch match = missing.match(qtError);
    if (match.hasMatch())
        skip(PluginFolder::Skip::MissingDependency, match.captured(1));
    // Any other loader message, an undefined symbol for example, is passed on whole, since no
    // single name in it can be relied on.
    skip(PluginFolder::Skip::LoadFailed, qtError);
}

// Checks every write before the first is made, so that a typing error
// leaves nothing half done.
QString checkWrites(CBlock *block, const std::vector<std::pair<QString, QString>> &writes)
{
    // The first wrong entry decides the message, and later ones are not looked at. A name given
    // twice is checked twice and is no error here.
    const QStringList known = BlockIntrospection::ownPropertyNames(block);
    for (const auto &write : writes) {
        const QString &name = write.first;
        if (!known.contains(name)) {
            return QStringLiteral("block type \"%1\" has no property \"%2\"; it has: %3")
                .arg(printable(block->blockName()), printable(name), printable(known.join(QStringLiteral(", "))));
        }
        QVariant value;
        // Only the verdict counts: the converted value is dropped, and showJob() hands the text to
        // BlockReport::write() later. Both places trim it, so what was checked is what gets
        // written, while the messages quote the text as it was typed.
        switch (BlockIntrospection::fromText(block, name.toLatin1(), write.second.trimmed(), &value)) {
        case BlockIntrospection::TextValue::Valid:
            break;
        case BlockIntrospection::TextValue::BeyondInt:
            return QStringLiteral("\"%1\" is out of the int range (%2 to %3) that %4 takes")
                .arg(printable(write.second))
                .arg(INT_MIN)
                .arg(INT_MAX)
                .arg(name);
        case BlockIntrospection::TextValue::NotANumber:
            return QStringLiteral("\"%1\" is not a number; %2 takes an integer, as in --set %2=4")
                .arg(printable(write.second), name);
        }
    }
    // An empty text means that every write may be tried. The block can still refuse one, which
    // showJob() reports as refused and not as an error.
    return QString();
}

// The image as PNG bytes, encoded in memory. Empty bytes stand for a failed encoding, which is
// what the caller tests for.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

// Makes one block, checks the requested writes, performs them, describes and perhaps draws the
// result, then deletes the block. A stage is announced before each step that enters library code,
// because the parent names the last stage it heard when the child crashes.
[[noreturn]] void showJob(CBlock *type, const ChildProtocol::Request &request)
{
    ChildProtocol::ShowResult result;
    ChildReport::stage("in newInstance");
    // Placed as the editor places a block: from the instance's meta-object.
    std::unique_ptr<CBlock> block(qobject_cast<CBlock *>(type->metaObject()->newInstance()));
    if (!block) {
        // Asking for the name runs library code again, so it gets a stage of its own; otherwise a
        // crash here would be charged to newInstance.
        ChildReport::stage("in blockName");
        result.error =
            QStringLiteral("block type \"%1\" offers no invokable constructor").arg(printable(type->blockName()));
        ChildReport::result(result.toJson());
    }
    ChildReport::stage("while checking the properties");
    result.error = checkWrites(block.get(), request.writes);
    if (!result.error.isEmpty())
        ChildReport::result(result.toJson());

    ChildReport::stage("while describing the block");
    // Made before the writes and given each of them, so that the report covers the block across
    // the changes and not just its final state.
    BlockReport blockReport(block.get());
    ChildReport::stage("in setProperty");
    bool allAccepted = true;
    // The call stands left of &&, so each write is made even after one was refused. With the
    // operands swapped, a refused first write would keep the second from being tried.
    for (const auto &write : request.writes)
        allAccepted = blockReport.write(write.first, write.second.trimmed()) && allAccepted;

    ChildReport::stage("while describing the block");
    result.refused = !allAccepted;
    result.report = blockReport.toJson();
    if (request.render) {
        ChildReport::stage("while drawing the block");
        // The icon comes from the live block, so drawing has to come before the reset below. A
        // failed encoding sets the error but keeps the report already in the result.
        result.png = png(BlockPicture::render(blockReport.snapshot(), block->blockIcon()));
        if (result.png.isEmpty())
            result.error = QStringLiteral("PNG encoding failed");
    }
    // Deleted by hand under its own stage: ChildReport::result() does not return, so leaving it to
    // the end of the scope would mean the library's destructor is not tried.
    ChildReport::stage("while deleting the block");
    block.reset();
    ChildReport::result(result.toJson());
}

// Sorts the elements into three lists by kind, then adds the wires. The tick for each element lets
// the parent hear of progress, so a large diagram does not run into the time limit merely by its
// size.
QJsonObject diagramJson(const Diagram &diagram)
{
    QJsonArray blocks;
    QJsonArray variables;
    QJsonArray comments;
    for (const auto &entry : diagram.elements()) {
        LibraryCall::tick();
        const DiagramElement &element = *entry.second;
        if (element.kind == DiagramElement::Comment) {
            comments.append(QJsonObject{{QStringLiteral("id"), ChildProtocol::idToJson(element.id)},
                                        {QStringLiteral("text"), element.expression},
                                        {QStringLiteral("x"), element.position.x()},
                                        {QStringLiteral("y"), element.position.y()}});
            continue;
        }
        if (element.kind != DiagramElement::Block) {
            variables.append(
                QJsonObject{{QStringLiteral("id"), ChildProtocol::idToJson(element.id)},
                            {QStringLiteral("kind"), QLatin1String(DiagramElement::kindName(element.kind))},
                            {QStringLiteral("expression"), element.expression}});
            continue;
        }
        QJsonObject properties;
        // A block whose type no loaded library gives has no instance. It is still listed with its
        // type, place and ports, only with empty properties.
        if (element.block) {
            for (const QByteArray &name : BlockIntrospection::ownProperties(element.block.get()))
                properties.insert(QString::fromLatin1(name),
                                  QJsonValue::fromVariant(element.block->property(name.constData())));
        }
        blocks.append(QJsonObject{{QStringLiteral("id"), ChildProtocol::idToJson(element.id)},
                                  {QStringLiteral("type"), element.typeName},
                                  {QStringLiteral("title"), element.title()},
                                  {QStringLiteral("x"), element.position.x()},
                                  {QStringLiteral("y"), element.position.y()},
                                  {QStringLiteral("properties"), properties},
                                  {QStringLiteral("inputs"), QJsonArray::fromStringList(element.inputs())},
                                  {QStringLiteral("outputs"), QJsonArray::fromStringList(element.outputs())}});
    }
    QJsonArray wires;
    // One end of a wire. The port key is left out when the end names no port, so a reader must
    // treat it as optional.
    const auto end = [](const PortRef &ref) {
        QJsonObject object{{QStringLiteral("id"), ChildProtocol::idToJson(ref.element)}};
        if (!ref.port.isEmpty())
            object.insert(QStringLiteral("port"), ref.port);
        return object;
    };
    // A copy is sorted, since the diagram is const here. The order in the output then follows the
    // wires themselves and not the order in which they were stored.
    std::vector<Wire> sorted = diagram.wires();
    std::sort(sorted.begin(), sorted.end());
    for (const Wire &wire : sorted)
        wires.append(QJsonObject{{QStringLiteral("from"), end(wire.from)}, {QStringLiteral("to"), end(wire.to)}});
    return {{QStringLiteral("blocks"), blocks},
            {QStringLiteral("variables"), variables},
            {QStringLiteral("comments"), comments},
            {QStringLiteral("wires"), wires}};
}

// Opens a diagram with every library that passed its probe, in this child:
// opening runs the blocks' code.
// The data as compact JSON, written a value of each list at a time, so
// that no one stretch of the writing grows with the diagram (the parent's
// time limit counts from the last tick).
QByteArray compactJson(const QJsonObject &data)
{
    // One value as compact JSON: a document holds only objects and arrays.
    const auto value = [](const QJsonValue &v) {
        // The value is wrapped in a one-element list and the brackets are cut off again: 5 becomes
        // "[5]", mid(1) leaves "5]" and chopped(1) leaves "5". Strings come out quoted and
        // escaped, which is why the keys go through here as well.
        return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    };
    QByteArray json = "{";
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it != data.begin())
            json += ',';
        json += value(it.key()) + ':';
        // Only lists directly under the top object are split up. Anything else, such as the cycle
        // count of a run, is written in one piece.
        if (!it.value().isArray()) {
            json += value(it.value());
            continue;
        }
        const QJsonArray list = it.value().toArray();
        json += '[';
        // The comma goes before each value but the first, so [1,2] is written as "1", then ",2",
        // and an empty list gives "[]".
        for (int i = 0; i < list.size(); ++i) {
            LibraryCall::tick();
            if (i > 0)
                json += ',';
            json += value(list.at(i));
        }
        json += ']';
    }
    return json + '}';
}

// Back from a library: the parent hears of it a few times a second, each
// time counting the time limit from there.
void saidProgress()
{
    // The timer is not valid on the first call, which therefore reports at once. Calls at 0, 40,
    // 99 and 130 ms report at 0 and 130, and the next report is due from 230 on. This keeps a
    // library called thousands of times from flooding the report pipe.
    static QElapsedTimer since;
    if (since.isValid() && since.elapsed() < 100)
        return;
    since.start();
    ChildReport::progress();
}

// Runs the body `cycles` times with the forced values: every variable's
// value, and each block's outputs. Empty with `error` set when it cannot.
QJsonObject runDiagram(const Diagram &diagram, const ChildProtocol::Request &request, QStringList &messages,
                       QString &error)
{
    // Declared before the runtime that is built on it, so that it is destroyed after it.
    RuntimeLibraries runtimes;
    runtimes.load(request.runtimeFolder);
    messages << runtimes.messages();
    Runtime runtime(diagram, runtimes);
    // Connected once the runtime exists, so messages from force() and the cycles are collected,
    // but not those sent by the constructor. The lambda holds a reference to the caller's list,
    // which outlives the local runtime.
    QObject::connect(&runtime, &Runtime::message,
                     [&messages](ElementId, const QString &text) { messages << text; });
    for (const auto &force : request.forces) {
        // The first force that fails ends the run before any cycle. The new text is put together
        // from the old error before it replaces it, so the runtime's reason stays at its end.
        if (!runtime.force(force.first, force.second, error)) {
            error = QStringLiteral("--force %1=%2: %3").arg(force.first, force.second, error);
            return {};
        }
    }
    if (runtime.order().empty()) {
        error = QStringLiteral("the body has nothing to run: no block and no output variable");
        return {};
    }
    // A block that does not run is only mentioned, and the rest of the body still runs. The
    // reasons are tried in order: no instance of the block, then a runtime type that exists but
    // lacks a known input, else no runtime type at all.
    for (const auto &entry : diagram.elements()) {
        const DiagramElement &element = *entry.second;
        if (element.kind == DiagramElement::Block && !runtime.isRunning(entry.first))
            messages << QStringLiteral("%1 does not run: %2")
                            .arg(diagram.label(entry.first),
                                 !element.block ? QStringLiteral("no block library gives its type")
                                     : runtimes.find(element.typeName)
                                     ? QStringLiteral("an input it reads is unknown")
                                     : QStringLiteral("no runtime library gives type %1").arg(element.typeName));
    }
    // The tick after each cycle restarts the parent's time limit, within the pace saidProgress()
    // allows. Many short cycles can thus take longer in total than the limit, while a single cycle
    // that hangs is still ended.
    for (qint64 k = 0; k < request.run; ++k) {
        runtime.cycle();
        LibraryCall::tick();
    }
    QJsonArray variables;
    for (const QString &name : runtime.variableNames()) {
        const Value value = runtime.variable(name);
        variables.append(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("type"), QLatin1String(Value::typeName(value.type))},
                                     {QStringLiteral("value"), value.text()},
                                     {QStringLiteral("forced"), runtime.isForced(name)}});
    }
    QJsonArray blocks;
    for (const auto &entry : diagram.elements()) {
        LibraryCall::tick();
        const DiagramElement &element = *entry.second;
        if (element.kind != DiagramElement::Block)
            continue;
        QJsonObject outputs;
        // Read after the last cycle, so these are the final values. Blocks that do not run are
        // listed too, marked by the running flag below.
        for (const QString &port : element.outputs())
            outputs.insert(port, runtime.output({entry.first, port}).text());
        blocks.append(QJsonObject{{QStringLiteral("id"), ChildProtocol::idToJson(entry.first)},
                                  {QStringLiteral("type"), element.typeName},
                                  {QStringLiteral("running"), runtime.isRunning(entry.first)},
                                  {QStringLiteral("faulty"), runtime.isFaulty(entry.first)},
                                  {QStringLiteral("outputs"), outputs}});
    }
    // The count comes from the runtime itself and not from the request.
    return {{QStringLiteral("cycles"), qint64(runtime.cycles())},
            {QStringLiteral("variables"), variables},
            {QStringLiteral("blocks"), blocks}};
}

[[noreturn]] void diagramJob(const QString &file, const ChildProtocol::Request &request)
{
    // Set up before the first library is loaded, so that calls made during loading are covered as
    // well.
    if (!request.callRecord.isEmpty())
        LibraryCall::recordInto(request.callRecord);
    // The limit is on the libraries' calls, not on the size of the file.
    LibraryCall::setReturnHook(&saidProgress);
    ChildProtocol::DiagramResult result;
    BlockLibraries libraries;
    for (const ChildProtocol::Library &library : request.libraries) {
        ChildReport::stage("while loading " + library.fileName.toUtf8());
        // A library that cannot be loaded does not stop the job. It is noted with its reason, and
        // its blocks then appear in the diagram without an instance.
        const PluginFolder::Skip skipped = libraries.loadUnprobed(library.path, library.fileName);
        if (skipped.kind != PluginFolder::Skip::None)
            result.skipped << library.fileName + QStringLiteral(": ") + skipped.reason;
    }
    // The parent sets a new deadline, a full time limit from now, when it reads this line. Time
    // spent loading is therefore not taken from the opening of the diagram.
    ChildReport::progress();
    ChildReport::stage("while opening the diagram");
    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::open(file, error);
    Diagram diagram(&libraries);
    // A document that did not open is null, and the test stops there before load() is called on
    // it. Either step leaves its reason in the same error text.
    if (!document || !document->load(diagram, request.pou, &result.messages, error)) {
        result.error = printable(error);
        ChildReport::result(result.toJson());
    }
    result.pou = document->editedPou();
    QJsonObject run;
    // With a count of 0 nothing runs, the object stays empty, and the result carries no run at
    // all, which differs from a run with empty lists.
    if (request.run > 0) {
        ChildReport::stage("while running the diagram");
        run = runDiagram(diagram, request, result.messages, error);
        if (!error.isEmpty()) {
            result.error = printable(error);
            ChildReport::result(result.toJson());
        }
        ChildReport::progress();
    }
    const QJsonObject data = diagramJson(diagram);
    // Written where the parent reads them: a large diagram's file would
    // make the report as large.
    const auto leave = [&](const char *name, const QByteArray &bytes, QString *file) {
        // With nothing to write or no folder to write to, the file name in the result stays empty,
        // so the parent can tell from it whether there is a file.
        if (bytes.isEmpty() || request.outputFolder.isEmpty())
            return;
        const QString path = request.outputFolder + QLatin1Char('/') + QLatin1String(name);
        QFile out(path);
        // QFile buffers what it is given, so a full disk may show only at the flush. The path is
        // handed out after all three steps succeeded; a failure ends the child at once, and files
        // written earlier stay in the folder.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
            result.error = printable(QStringLiteral("cannot write \"%1\": %2").arg(path, out.errorString()));
            ChildReport::result(result.toJson());
        }
        *file = path;
    };
    // Without an output folder the diagram travels inside the report; with one, only the path
    // does. The run follows the same rule, while the picture and the saved XML exist only as
    // files.
    if (request.outputFolder.isEmpty())
        result.diagram = data;
    else
        leave("diagram.json", compactJson(data), &result.diagramFile);
    if (!run.isEmpty() && request.outputFolder.isEmpty())
        result.run = run;
    else if (!run.isEmpty())
        leave("run.json", compactJson(run), &result.runFile);
    if (request.render) {
        ChildReport::progress();
        ChildReport::stage("while drawing the diagram");
        leave("picture", DiagramPicture::encode(diagram, DiagramPicture::formatNamed(request.renderFormat)),
              &result.pictureFile);
    }
    // The limit restarts before writing, as it did before drawing, so a slow picture takes nothing
    // from the time for saving.
    if (request.save) {
        ChildReport::progress();
        ChildReport::stage("while writing the diagram");
        leave("saved.xml", document->toXml(diagram), &result.xmlFile);
    }
    ChildReport::result(result.toJson());
}

// Every library loaded in one process, as the editor loads them: what each
// type's icon shows there.
[[noreturn]] void iconsJob(const ChildProtocol::Request &request)
{
    BlockLibraries libraries;
    for (const ChildProtocol::Library &library : request.libraries) {
        ChildReport::stage("while loading " + library.fileName.toUtf8());
        // The outcome is not looked at: a library that fails to load adds no types, and its icons
        // are simply absent from the answer.
        libraries.loadUnprobed(library.path, library.fileName);
    }
    QJsonObject icons;
    for (const BlockLibraries::Type &type : libraries.types()) {
        // All libraries share this process, so the stage names the library file; without it a
        // crash could not be charged to one of them.
        ChildReport::stage("in blockIcon of " + type.fileName.toUtf8());
        icons.insert(type.typeName, BlockLibraries::iconKey(type.instance->blockIcon()));
    }
    ChildReport::result({{QStringLiteral("icons"), icons}});
}

// A runtime library in a child of its own: loaded, and each of its types
// evaluated twice (inputs all 0, then all 1) as a scan would call it, with
// the ports and parameters of a block of the type where a block library
// gives one, else two inputs and one output. What ends the child is named
// by the stage it was in.
[[noreturn]] void runtimeJob(const QString &path, const ChildProtocol::Request &request)
{
    // The block libraries serve here only to give the ports and property values of each type. The
    // library under test is the one loaded from the path below.
    BlockLibraries blocks;
    for (const ChildProtocol::Library &library : request.libraries) {
        ChildReport::stage("while loading " + library.fileName.toUtf8());
        blocks.loadUnprobed(library.path, library.fileName);
    }
    RuntimeLibraries runtimes;
    ChildReport::stage("while loading");
    if (!runtimes.loadFile(path))
        ChildReport::result({{QStringLiteral("error"), runtimes.messages().join(QStringLiteral("; "))}});
    for (const QString &name : runtimes.typeNames()) {
        const fbd_runtime_type *type = runtimes.find(name);
        std::unique_ptr<CBlock> block = blocks.create(name);
        std::vector<EPortDataType> in{PortReal, PortReal};
        // The ports assumed when no block library knows the type. A known block replaces both
        // lists, possibly with empty ones.
        std::vector<EPortDataType> out{PortReal};
        std::vector<fbd_parameter> parameters;
        if (block) {
            in.clear();
            out.clear();
            for (const CPort &port : block->inPorts())
                in.push_back(port.dataType());
            for (const CPort &port : block->outPorts())
                out.push_back(port.dataType());
        }
        // The list of names ends with a null pointer and may itself be null. The bound of 256
        // stops the walk when the end marker does not come.
        for (const char *const *parameter = type->parameters; parameter && *parameter && parameters.size() < 256;
             ++parameter) {
            // Each parameter is given as an integer and as a real, so a property of 4 becomes 4
            // and 4.0. Without a block the empty variant gives 0 for both.
            const QVariant value = block ? block->property(*parameter) : QVariant();
            parameters.push_back({value.toLongLong(), value.toDouble()});
        }
        // Tested before the state is allocated: a size of exactly 1048576 bytes is still
        // evaluated, one byte more is not.
        if (type->state_size > (1 << 20))
            continue; // the runtime does not run it either
        // The state starts as zeros and is kept across both evaluations, so the second call finds
        // what the first left there, as in consecutive scans.
        std::vector<unsigned char> state(type->state_size);
        std::vector<fbd_value> inputs(in.size());
        std::vector<fbd_value> outputs(out.size());
        // The second pass gives 1.0 to a real input, 1 to an integer and true to any other. Each
        // value is reset first, so nothing the library wrote into its inputs carries over.
        for (const int value : {0, 1}) {
            for (std::size_t k = 0; k < in.size(); ++k) {
                inputs[k] = fbd_value{};
                if (in[k] == PortReal)
                    inputs[k].real = float(value);
                else if (in[k] == PortInt)
                    inputs[k].integer = value;
                else
                    inputs[k].boolean = value;
            }
            // A type that needs no state gets a null pointer, not the address of an empty buffer.
            const fbd_block_io io{inputs.data(),
                                  inputs.size(),
                                  outputs.data(),
                                  outputs.size(),
                                  parameters.data(),
                                  parameters.size(),
                                  state.empty() ? nullptr : state.data()};
            ChildReport::stage("in evaluate of " + name.toUtf8());
            type->evaluate(&io);
        }
    }
    ChildReport::result({{QStringLiteral("types"), QJsonArray::fromStringList(runtimes.typeNames())},
                         {QStringLiteral("messages"), QJsonArray::fromStringList(runtimes.messages())}});
}

// What an editor does with a library it loads: a block placed, each of its
// properties labelled, read and written back as a property editor does
// when its field is left, the block deleted. A library that dies here is
// skipped, not found by the user.
void placeAsTheEditorDoes(CBlock *type)
{
    ChildReport::stage("in newInstance");
    std::unique_ptr<CBlock> block(qobject_cast<CBlock *>(type->metaObject()->newInstance()));
    // skip() ends the child, so the lines below can count on a block.
    if (!block)
        skip(PluginFolder::Skip::NoBlockMade);
    for (const QByteArray &name : BlockIntrospection::ownProperties(block.get())) {
        // Announced before the label and the value are read, so a crash in either of them is also
        // reported as a write of this property.
        ChildReport::stage("in a write of " + name);
        (void)block->propertyShowName(QString::fromLatin1(name));
        // The value just read is written back, and whether the block accepts it does not matter
        // here. Only surviving the call does.
        block->setProperty(name.constData(), block->property(name.constData()));
    }
    ChildReport::stage("deleting a block");
    block.reset();
}

} // namespace

bool isChild(int argc, char **argv)
{
    // The count is compared first, so that argv[1] and the later arguments are read only when they
    // exist. An ordinary start of the program returns here with nothing changed.
    if (argc != ChildProtocol::ArgumentCount || ChildProtocol::option() != argv[1])
        return false;
    // Ended with the parent, even when it is killed outright; if it is gone
    // already, no one is waiting for this child.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Compared after the death signal is set. A parent that ends before that call is noticed here
    // by the changed parent id, and one that ends later triggers the signal, so no gap is left
    // between the two.
    if (QByteArray::number(qint64(::getppid())) != argv[2])
        ::_exit(1);
    // Nothing the parent's own parent left open reaches the library: only
    // the standard descriptors and the report's.
    const int reportFd = ChildProtocol::Channel::fromArgument(argv[5]).fd;
    // With the report on descriptor 100, the two calls close 3 to 99 and 101 upwards. Where the
    // system call is not defined at build time, the loop covers the numbers below 4096.
    if (reportFd > 2) {
#ifdef SYS_close_range
        ::syscall(SYS_close_range, 3u, unsigned(reportFd - 1), 0u);
        ::syscall(SYS_close_range, unsigned(reportFd + 1), ~0u, 0u);
#else
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != reportFd)
                ::close(fd);
        }
#endif
    }
    return true;
}

// Reads the path, the request and the report channel from the arguments that isChild() has
// counted, then hands over to one job. Each job ends the process through ChildReport::result(), so
// control does not come back here from any of them.
int run(int, char **argv)
{
    const QString path = QFile::decodeName(argv[3]);
    const ChildProtocol::Request request = ChildProtocol::Request::fromJson(
        QJsonDocument::fromJson(QByteArray(argv[4])).object());
    ChildReport::open(ChildProtocol::Channel::fromArgument(argv[5]));

    // An installed translator has to stay alive, since Qt keeps only a pointer to it. One that
    // fails to load or install is dropped at the end of its turn.
    std::vector<std::unique_ptr<QTranslator>> translators;
    for (const QString &file : request.translations) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(file) && QCoreApplication::installTranslator(translator.get()))
            translators.push_back(std::move(translator));
    }

    // These three jobs branch off before the plugin loader, because for them the path is a
    // diagram, a runtime library or not used, and not a block library.
    if (request.job == ChildProtocol::Job::Diagram)
        diagramJob(path, request);
    if (request.job == ChildProtocol::Job::Icons)
        iconsJob(request);
    if (request.job == ChildProtocol::Job::Runtime)
        runtimeJob(path, request);

    // Counted before the library is loaded, so that threads started while it loads are not taken
    // for the program's own.
    const int threadsBeforeLoading = ContractChecker::threadCount();
    ChildReport::stage("while loading");
    QPluginLoader loader(path);
    // Loading and making the instance are two steps under two stages: a crash in the library's
    // static initialisers is reported as loading, one in the block's constructor as the
    // constructor.
    if (!loader.load())
        loadFailed(loader.errorString());
    ChildReport::stage("in its constructor");
    QObject *object = loader.instance();
    if (!object)
        loadFailed(loader.errorString());
    CBlock *type = qobject_cast<CBlock *>(object);
    if (!type)
        skip(PluginFolder::Skip::NotABlock);

    if (request.job == ChildProtocol::Job::Show)
        showJob(type, request);
    if (request.job == ChildProtocol::Job::Check)
        ContractChecker::run(type, threadsBeforeLoading);

    // What is left is the listing. Each question to the library has its own stage, so a crash
    // names the method that caused it.
    ChildProtocol::ListResult result;
    ChildReport::stage("in blockName");
    result.typeName = type->blockName();
    ChildReport::stage("in showName");
    result.title = type->showName();
    ChildReport::stage("in blockIcon");
    const QIcon icon = type->blockIcon();
    // An icon object can exist without any picture behind it, so it counts as resolved only if it
    // offers at least one size.
    result.iconResolves = !icon.availableSizes().isEmpty();
    result.iconKey = BlockLibraries::iconKey(icon);
    // Done last and only on request. If the block dies in it, the name, title and icon gathered
    // above are not sent, and the parent has just the stage to report.
    if (request.place)
        placeAsTheEditorDoes(type);
    ChildReport::result(result.toJson());
}

} // namespace IsolatedJob
