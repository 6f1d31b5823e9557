// SPDX-License-Identifier: BSD-3-Clause
#include "hosttestmain.h"
#include "plcopencheck.h"
#include "testseed.h"
#include "textpattern.h"

#include <drawing/arrangement.h>
#include <drawing/blockshape.h>
#include <drawing/diagrampicture.h>
#include <drawing/wireroute.h>
#include <hosttree.h>
#include <libraries/blocklibraries.h>
#include <librarycall.h>
#include <model/diagram.h>
#include <model/diagramcommands.h>
#include <model/editingcontroller.h>
#include <model/executionorder.h>
#include <model/fragmentformat.h>
#include <plcopen/diagramdocument.h>
#include <plcopen/xmltree.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString PluginsDir = QStringLiteral(FBD_PLUGINS_DIR);

// Two division blocks, the second at 5 inputs, and an input variable:
// 1.O1 -> 2.I2, 1.O1 -> 2.I4, 3 -> 1.I1.
void seed(Diagram &diagram)
{
    auto first = diagram.makeBlock(QStringLiteral("divf"), QPointF(0, 0));
    auto second = diagram.makeBlock(QStringLiteral("divf"), QPointF(200, 0));
    second->block->setProperty("SwitchFNum", 5);
    auto variable = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("a"), QPointF(-150, 40));
    diagram.insertElement(std::move(first));
    diagram.insertElement(std::move(second));
    diagram.insertElement(std::move(variable));
    diagram.addWire({{1, QStringLiteral("O1")}, {2, QStringLiteral("I2")}});
    diagram.addWire({{1, QStringLiteral("O1")}, {2, QStringLiteral("I4")}});
    diagram.addWire({{3, QString()}, {1, QStringLiteral("I1")}});
}

// A document as Qt's writer writes it, set as the editor's writers are.
QByteArray writtenByQt(const XmlNode &document)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    XmlTree::write(writer, document);
    return bytes;
}

// The same XML whatever the whitespace between elements: what "the same
// file" means for a round trip.
QByteArray canonical(const QByteArray &xml)
{
    QString error;
    const std::shared_ptr<XmlNode> root = XmlTree::parse(xml, error);
    return root ? writtenByQt(*root) : "unreadable: " + error.toUtf8();
}

QString schemaProblem(const QByteArray &xml)
{
    return PlcopenCheck::schemaProblem(xml);
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project of another tool, of our own making: everything this editor
// does not show must survive.
QByteArray foreignProject()
{
    return readFile(QStringLiteral(FOREIGN_PROJECT));
}

// Read with a plain QXmlStreamReader: the attributes `names` of the element
// with that localId and of every element inside it called `element`
// ("position", "relPosition"), one "name=value ..." string per element.
QStringList attributesIn(const QByteArray &xml, ElementId localId, const QString &element,
                         const QStringList &names)
{
    QXmlStreamReader reader(xml);
    QStringList found;
    int depth = 0;
    int inside = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth-- == inside)
                inside = 0;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const bool self = !inside
            && reader.attributes().value(QLatin1String("localId")) == QString::number(localId);
        if (self)
            inside = depth;
        if (inside && (self || reader.name() == element)) {
            QStringList values;
            for (const QString &name : names)
                values << name + QLatin1Char('=') + reader.attributes().value(name).toString();
            found << values.join(QLatin1Char(' '));
        }
    }
    return found;
}

// The project as saved now, checked: valid, and read by the tests' own
// reader as the diagram is.
QByteArray checkedSave(const DiagramDocument &document, const Diagram &diagram)
{
    const QByteArray saved = document.toXml(diagram);
    const QString problem = schemaProblem(saved);
    if (!problem.isEmpty())
        QTest::qFail(qPrintable(problem), __FILE__, __LINE__);
    else if (PlcopenCheck::diagramLines(saved) != diagram.dump())
        QTest::qFail(qPrintable(QStringLiteral("the saved file reads as\n%1\nnot as the diagram\n%2")
                                    .arg(PlcopenCheck::diagramLines(saved), diagram.dump())),
                     __FILE__, __LINE__);
    return saved;
}

// Places pasted elements and checks the project saved after.
void pasteAndCheck(Diagram &diagram, const DiagramDocument &document,
                   std::vector<std::unique_ptr<DiagramElement>> elements, std::vector<Wire> wires)
{
    PlaceCommand paste(&diagram, std::move(elements), std::move(wires), QString());
    paste.redo();
    checkedSave(document, diagram);
}

// The edited POU's interface read with a plain QXmlStreamReader: one line
// per variable, "list[flags] name type initial address | documentation".
QStringList interfaceLines(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QStringList lines;
    QString list;
    QString line;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("interface"))
            break;
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("variable")
            && !list.isEmpty()) {
            lines << line;
            line.clear();
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        if (name.endsWith(QLatin1String("Vars"))) {
            list = name.toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                list += QStringLiteral("[%1=%2]").arg(attribute.name().toString(), attribute.value().toString());
        } else if (name == QLatin1String("variable") && !list.isEmpty()) {
            line = list + QLatin1Char(' ') + reader.attributes().value(QLatin1String("name")).toString();
            if (reader.attributes().hasAttribute(QLatin1String("address")))
                line += QStringLiteral(" @") + reader.attributes().value(QLatin1String("address")).toString();
        } else if (!line.isEmpty() && reader.namespaceUri() == QLatin1String(DiagramDocument::Namespace)
                   && name != QLatin1String("type") && name != QLatin1String("initialValue")
                   && name != QLatin1String("documentation")) {
            line += QLatin1Char(' ')
                + (name == QLatin1String("simpleValue")
                       ? QStringLiteral("=") + reader.attributes().value(QLatin1String("value")).toString()
                       : name.toString());
        } else if (!line.isEmpty() && name == QLatin1String("p")) {
            line += QStringLiteral(" | ") + reader.readElementText();
        }
    }
    return lines;
}

// The project `xml` opened into `diagram` as the editor opens a file; null,
// with the test failed and the reason given, when it does not open.
std::unique_ptr<DiagramDocument> openInto(const QByteArray &xml, const QString &name, Diagram &diagram)
{
    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, name, error);
    if (!document || !document->load(diagram, QString(), nullptr, error)) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return nullptr;
    }
    return document;
}

// Runs each command an EditingController makes and keeps it, in order,
// as an undo stack would.
EditingController::Push runAndKeep(std::vector<std::unique_ptr<DiagramCommand>> &done)
{
    return [&done](std::unique_ptr<DiagramCommand> command) {
        command->redo();
        done.push_back(std::move(command));
    };
}

using DiagramEdit =
    std::function<void(Diagram &, DiagramDocument &, std::vector<std::unique_ptr<DiagramCommand>> &)>;
using SavedCheck = std::function<void(const QByteArray &)>;
using DiagramBuild = std::function<void(Diagram &)>;

} // namespace

Q_DECLARE_METATYPE(DiagramEdit)
Q_DECLARE_METATYPE(SavedCheck)
Q_DECLARE_METATYPE(DiagramBuild)

// The diagram model, its commands and its files, without a window: as
// fbd-editor and fbd-inspect use them.
// A block that names its second input anew and keeps how many it has.
class RenamingBlock : public CBlock
{
public:
    RenamingBlock()
    {
        addInPort(CPort(this, QStringLiteral("A"), PortReal));
        addInPort(CPort(this, QStringLiteral("B"), PortReal));
        addOutPort(CPort(this, QStringLiteral("Q"), PortReal));
    }
    void rename(const QString &from, const QString &to)
    {
        removeInPort(from);
        addInPort(CPort(this, to, PortReal));
        Q_EMIT signalPortSizeChanged();
    }
};

class tst_Diagram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void commands_data();
    void commands();
    void portChangeKeepsWiresByName();
    void portsOfManyBlocksStayTheirOwn();
    void portRenamedAtTheSameCount();
    void blockHeardOnceWhereItIs_data();
    void blockHeardOnceWhereItIs();
    void wiresFoundAtEitherEnd();
    void newDiagramRoundTrip();
    void foreignFileIsKeptWhole();
    void editTouchesOnlyItsElement();
    void everyEditReachesTheFile_data();
    void everyEditReachesTheFile();
    void untouchedElementsKeepTheirBytes_data();
    void untouchedElementsKeepTheirBytes();
    void lineEndsAsTheFilesOwn_data();
    void lineEndsAsTheFilesOwn();
    void madeElementsAreLaidOutAsTheFile_data();
    void madeElementsAreLaidOutAsTheFile();
    void madeElementWrittenAsQtsWriter_data();
    void madeElementWrittenAsQtsWriter();
    void documentWrittenAsQtsWriter_data();
    void documentWrittenAsQtsWriter();
    void localNameFoundInPlace_data();
    void localNameFoundInPlace();
    void keptElementReadAgainAsQtsReader_data();
    void keptElementReadAgainAsQtsReader();
    void keptElementsOfRandomDocuments();
    void keptReaderEndsOnAnyBytes();
    void documentFollowsTheModel();
    void fragmentsForTheClipboard();
    void editingWithoutAWindow();
    void newLanguageElements();
    void arrangeTheSelection_data();
    void arrangeTheSelection();
    void orderByDataFlow_data();
    void orderByDataFlow();
    void inOutVariables();
    void comments();
    void connectorPairs();
    void jumpsAndOtherToolsElements();
    void blocksInTheFilesLayout_data();
    void noOverlapsTheFileLacks_data();
    void noOverlapsTheFileLacks();
    void blocksInTheFilesLayout();
    void picturesOfTheDiagram();
    void wireRoutes();
    void rerouteAroundElements_data();
    void rerouteAroundElements();
    void connectionEndsFollowTheirPins_data();
    void connectionEndsFollowTheirPins();
    void wireRouteEditing_data();
    void wireRouteEditing();
    void pouInterface();
    void pastedIntoAnotherProject();
    void writtenFragmentPastedAsAnyOther_data();
    void writtenFragmentPastedAsAnyOther();
    void pasteTrustsOnlyItsOwnCopy();
    void copyTakesTheFilesOwnElements();
    void otherToolsIds_data();
    void otherToolsIds();
    void otherToolsProjectSurvivesEdits_data();
    void otherToolsProjectSurvivesEdits();
    void fileTextSurvivesAnEdit();
    void openOnlyRegularFiles();
    void saveKeepsWhatTheFileIs();
    void badFiles_data();
    void badFiles();
    void damagedCopiesNeverCrash();
    void saveFailureKeepsTheOldFile();
    void libraryCallRecord();
    void translationCatalogues_data();
    void translationCatalogues();
    void longTitles_data();
    void longTitles();

private:
    BlockLibraries m_libraries;
};

void tst_Diagram::initTestCase()
{
    QString error;
    QVERIFY2(m_libraries.load(QCoreApplication::applicationFilePath(), PluginsDir, 30, error), qPrintable(error));
    QVERIFY2(m_libraries.find(QStringLiteral("divf")), qPrintable(m_libraries.skipped().join(QLatin1Char('\n'))));
}

using CommandMaker = std::function<std::unique_ptr<DiagramCommand>(Diagram &)>;
Q_DECLARE_METATYPE(CommandMaker)
Q_DECLARE_METATYPE(std::set<ElementId>)

void tst_Diagram::commands_data()
{
    QTest::addColumn<CommandMaker>("make");
    QTest::addColumn<QString>("changes"); // a line the dump has after the command

    QTest::newRow("place") << CommandMaker([](Diagram &d) {
        std::vector<std::unique_ptr<DiagramElement>> elements;
        elements.push_back(d.makeBlock(QStringLiteral("divf"), QPointF(50, 300)));
        return std::make_unique<PlaceCommand>(&d, std::move(elements), std::vector<Wire>(),
                                              QStringLiteral("Place"));
    }) << QStringLiteral("block 4 divf at 50,300 SwitchFNum=2 in:I1 I2 out:O1");
    QTest::newRow("delete with its wires") << CommandMaker([](Diagram &d) {
        return std::make_unique<DeleteCommand>(&d, std::set<ElementId>{1}, std::vector<Wire>());
    }) << QStringLiteral("block 2 divf at 200,0 SwitchFNum=5 in:I1 I2 I3 I4 I5 out:O1");
    QTest::newRow("delete a wire") << CommandMaker([](Diagram &d) {
        return std::make_unique<DeleteCommand>(
            &d, std::set<ElementId>(), std::vector<Wire>{{{1, QStringLiteral("O1")}, {2, QStringLiteral("I4")}}});
    }) << QStringLiteral("wire 1.O1 -> 2.I2");
    QTest::newRow("move, merged over one drag") << CommandMaker([](Diagram &d) {
        auto move = std::make_unique<MoveCommand>(&d, std::set<ElementId>{1, 3}, QPointF(5, 0), 7);
        move->redo();
        const MoveCommand next(&d, {1, 3}, QPointF(0, 8), 7);
        const_cast<MoveCommand &>(next).redo();
        move->mergeWith(&next);
        move->undo(); // the test does it again
        return move;
    }) << QStringLiteral("in 3 a at -145,48 in: out:");
    QTest::newRow("connect") << CommandMaker([](Diagram &d) {
        return std::make_unique<ConnectCommand>(&d, Wire{{3, QString()}, {2, QStringLiteral("I5")}});
    }) << QStringLiteral("wire 3. -> 2.I5");
    QTest::newRow("connect replaces the input's wire") << CommandMaker([](Diagram &d) {
        return std::make_unique<ConnectCommand>(&d, Wire{{3, QString()}, {2, QStringLiteral("I4")}});
    }) << QStringLiteral("wire 3. -> 2.I4");
    QTest::newRow("disconnect") << CommandMaker([](Diagram &d) {
        return std::make_unique<DisconnectCommand>(&d, Wire{{3, QString()}, {1, QStringLiteral("I1")}});
    }) << QStringLiteral("wire 1.O1 -> 2.I4");
    QTest::newRow("property, dropping a wire") << CommandMaker([](Diagram &d) {
        return std::make_unique<PropertyCommand>(&d, 2, QByteArrayLiteral("SwitchFNum"), 3);
    }) << QStringLiteral("block 2 divf at 200,0 SwitchFNum=3 in:I1 I2 I3 out:O1");
    QTest::newRow("paste") << CommandMaker([](Diagram &d) {
        std::vector<std::unique_ptr<DiagramElement>> elements;
        std::vector<Wire> wires;
        QString error;
        const std::unique_ptr<DiagramDocument> clipboard = DiagramDocument::create();
        clipboard->readFragment(clipboard->writeFragment(d, {1, 2}), d, QPointF(0, 400), elements, wires, error);
        return std::make_unique<PlaceCommand>(&d, std::move(elements), std::move(wires), QStringLiteral("Paste"));
    }) << QStringLiteral("wire 4.O1 -> 5.I4");
}

// Each command: the whole diagram after do, undo, redo and undo again.
void tst_Diagram::commands()
{
    QFETCH(CommandMaker, make);
    QFETCH(QString, changes);

    Diagram diagram(&m_libraries);
    seed(diagram);
    const QString before = diagram.dump();
    std::unique_ptr<DiagramCommand> command = make(diagram);
    QVERIFY(!command->obsolete());
    command->redo();
    const QString done = diagram.dump();
    QVERIFY2(done.split(QLatin1Char('\n')).contains(changes), qPrintable(done));
    QVERIFY(done != before);
    command->undo();
    QCOMPARE(diagram.dump(), before);
    command->redo();
    QCOMPARE(diagram.dump(), done);
    command->undo();
    QCOMPARE(diagram.dump(), before);
}

// The ports follow the block; a wire stays on its port by name, and only
// the wires on ports that are gone go, each named, and come back on undo.
void tst_Diagram::portChangeKeepsWiresByName()
{
    Diagram diagram(&m_libraries);
    seed(diagram);
    QStringList messages;
    connect(&diagram, &Diagram::message, this, [&messages](int, const QString &text) { messages << text; });
    PropertyCommand shrink(&diagram, 2, QByteArrayLiteral("SwitchFNum"), 3);
    shrink.redo();
    QCOMPARE(shrink.dropped().size(), std::size_t(1));
    QVERIFY(diagram.wireInto({2, QStringLiteral("I2")}));
    QVERIFY(!diagram.wireInto({2, QStringLiteral("I4")}));
    QCOMPARE(messages,
             QStringList{QStringLiteral("wire from O1 of block 1 to I4 of block 2 dropped: I4 is gone")});

    // Refused: nothing happens, and there is nothing to undo.
    PropertyCommand refused(&diagram, 2, QByteArrayLiteral("SwitchFNum"), 40);
    refused.redo();
    QVERIFY(refused.obsolete());
    QCOMPARE(messages.last(), QStringLiteral("输入个数不能超过32个！！！"));

    shrink.undo();
    QVERIFY(diagram.wireInto({2, QStringLiteral("I4")}));
    QCOMPARE(diagram.element(2)->block->property("SwitchFNum").toInt(), 5);

    // A block's message said on another thread reaches the diagram's
    // listeners with its element, on the diagram's thread.
    std::vector<std::pair<ElementId, QThread *>> heard;
    connect(&diagram, &Diagram::message, this,
            [&heard](ElementId id, const QString &) { heard.emplace_back(id, QThread::currentThread()); });
    std::unique_ptr<QThread> other(QThread::create(
        [&diagram] { Q_EMIT diagram.element(2)->block->signalErrorDisplay(QStringLiteral("from afar")); }));
    other->start();
    QVERIFY(other->wait(10000));
    QTRY_COMPARE(messages.last(), QStringLiteral("from afar"));
    QCOMPARE(heard.back(), std::make_pair(ElementId(2), QThread::currentThread()));
}

// The names the diagram saw last are not taken for the block's own because
// there are as many: a port renamed is seen, and its wire goes.
void tst_Diagram::portRenamedAtTheSameCount()
{
    Diagram diagram(&m_libraries);
    RenamingBlock *renaming = nullptr;
    for (const ElementId id : {ElementId(1), ElementId(2)}) {
        auto element = std::make_unique<DiagramElement>();
        element->id = id;
        element->block = std::make_unique<RenamingBlock>();
        if (id == 1)
            renaming = static_cast<RenamingBlock *>(element->block.get());
        diagram.insertElement(std::move(element));
    }
    diagram.addWire({{2, QStringLiteral("Q")}, {1, QStringLiteral("B")}});
    QVERIFY(diagram.wireInto({1, QStringLiteral("B")}));
    const DiagramElement *element = diagram.element(1);
    QCOMPARE(element->inputs(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    renaming->rename(QStringLiteral("B"), QStringLiteral("C"));
    const QStringList renamed{QStringLiteral("A"), QStringLiteral("C")};
    QCOMPARE(element->inputs(), renamed);
    QCOMPARE(diagram.ports(1)->first, renamed);
    QVERIFY(diagram.hasPort({1, QStringLiteral("C")}, true));
    QVERIFY(!diagram.hasPort({1, QStringLiteral("B")}, true));
    QVERIFY(!diagram.wireInto({1, QStringLiteral("B")}));
    QCOMPARE(diagram.element(2)->inputs(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    // Said on another thread (a block's worker), the change is seen on the
    // diagram's, where its scene and its listeners live: the wire to the
    // port that went goes there, the other stays.
    diagram.addWire({{2, QStringLiteral("Q")}, {1, QStringLiteral("C")}});
    diagram.addWire({{1, QStringLiteral("Q")}, {2, QStringLiteral("A")}});
    std::vector<std::pair<ElementId, QThread *>> seen;
    connect(&diagram, &Diagram::portsChanged, this,
            [&seen](ElementId id) { seen.emplace_back(id, QThread::currentThread()); });
    std::unique_ptr<QThread> other(
        QThread::create([renaming] { renaming->rename(QStringLiteral("C"), QStringLiteral("D")); }));
    other->start();
    QVERIFY(other->wait(10000));
    QTRY_COMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen.front(), std::make_pair(ElementId(1), QThread::currentThread()));
    QCOMPARE(diagram.ports(1)->first, (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
    QVERIFY(!diagram.wireInto({1, QStringLiteral("C")}));
    QVERIFY(diagram.wireInto({2, QStringLiteral("A")}));

    // Nor does a block deleted before its change is seen leave anything
    // behind.
    other.reset(QThread::create([renaming] { renaming->rename(QStringLiteral("D"), QStringLiteral("E")); }));
    other->start();
    QVERIFY(other->wait(10000));
    diagram.removeElement(1);
    QCoreApplication::processEvents();
    QCOMPARE(seen.size(), std::size_t(1));
}

// Where an element's block goes, taken away, brought back or handed to
// another diagram: what it says reaches the diagram that holds it, once,
// and no other.
using BlockMove =
    std::function<const DiagramElement *(Diagram &first, Diagram &second, std::unique_ptr<DiagramElement> &held)>;
Q_DECLARE_METATYPE(BlockMove)

void tst_Diagram::blockHeardOnceWhereItIs_data()
{
    QTest::addColumn<BlockMove>("move");
    QTest::addColumn<int>("first");  // messages the first diagram hears
    QTest::addColumn<int>("second"); // and the second

    const auto back = [](Diagram &to, std::unique_ptr<DiagramElement> &held) {
        DiagramElement *element = held.get();
        to.insertElement(std::move(held));
        return element;
    };
    QTest::newRow("taken away") << BlockMove([](Diagram &first, Diagram &, std::unique_ptr<DiagramElement> &held) {
        held = first.removeElement(2);
        return held.get();
    }) << 0 << 0;
    const auto deletedAndUndone = [](int times) {
        return BlockMove([times](Diagram &first, Diagram &, std::unique_ptr<DiagramElement> &) {
            DeleteCommand remove(&first, {2}, {});
            for (int i = 0; i < times; ++i) {
                remove.redo();
                remove.undo();
            }
            return first.element(2);
        });
    };
    QTest::newRow("deleted, undone") << deletedAndUndone(1) << 1 << 0;
    QTest::newRow("deleted, undone, twice") << deletedAndUndone(2) << 1 << 0;
    QTest::newRow("to another diagram")
        << BlockMove([back](Diagram &first, Diagram &second, std::unique_ptr<DiagramElement> &held) {
               held = first.removeElement(2);
               return back(second, held);
           })
        << 0 << 1;
    QTest::newRow("there and back") << BlockMove(
        [back](Diagram &first, Diagram &second, std::unique_ptr<DiagramElement> &held) {
            held = first.removeElement(2);
            back(second, held);
            held = second.removeElement(2);
            return back(first, held);
        }) << 1 << 0;
    QTest::newRow("given another block")
        << BlockMove([back](Diagram &first, Diagram &, std::unique_ptr<DiagramElement> &held) {
               held = first.removeElement(2);
               first.makeBlockOf(*held);
               return back(first, held);
           })
        << 1 << 0;
}

void tst_Diagram::blockHeardOnceWhereItIs()
{
    QFETCH(BlockMove, move);
    QFETCH(int, first);
    QFETCH(int, second);

    Diagram one(&m_libraries);
    seed(one);
    Diagram other(&m_libraries);
    std::map<const Diagram *, QStringList> heard;
    for (const Diagram *diagram : {&one, &other}) {
        connect(diagram, &Diagram::message, this, [&heard, diagram](ElementId id, const QString &text) {
            heard[diagram] << QStringLiteral("%1: %2").arg(id).arg(text);
        });
    }
    std::unique_ptr<DiagramElement> held;
    const DiagramElement *element = move(one, other, held);
    QVERIFY(element && element->block);
    heard.clear();
    // The block refuses the count, and says so.
    const QVariant count = element->block->property("SwitchFNum");
    element->block->setProperty("SwitchFNum", 40);
    QCOMPARE(element->block->property("SwitchFNum"), count);
    const auto said = [](int times) {
        QStringList lines;
        for (int i = 0; i < times; ++i)
            lines << QStringLiteral("2: 输入个数不能超过32个！！！");
        return lines;
    };
    QCOMPARE(heard[&one], said(first));
    QCOMPARE(heard[&other], said(second));
}

// The diagram keeps one list of each set of port names its blocks have:
// whatever it lets go of, each element's ports stay those of its own.
void tst_Diagram::portsOfManyBlocksStayTheirOwn()
{
    Diagram diagram(&m_libraries);
    std::map<ElementId, std::pair<QStringList, QStringList>> expected;
    auto pins = [](const QString &kind, int n, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("%1%2_%3").arg(kind).arg(n).arg(i);
        return names;
    };
    auto place = [&](int n) {
        auto element = diagram.makeBlock(QStringLiteral("NOT_HERE"), QPointF(n * 10, 0));
        element->placeholderInputs = pins(QStringLiteral("IN"), n, 1 + n % 3);
        element->placeholderOutputs = pins(QStringLiteral("OUT"), n, 1);
        expected[element->id] = {element->placeholderInputs, element->placeholderOutputs};
        diagram.insertElement(std::move(element));
    };
    // Placeholders naming pins of their own, blocks of the library between.
    for (int n = 0; n < 300; ++n) {
        place(n);
        if (n % 50 == 0) {
            auto block = diagram.makeBlock(QStringLiteral("divf"), QPointF(n * 10, 100));
            block->block->setProperty("SwitchFNum", 2 + n / 50);
            expected[block->id] = {block->inputs(), block->outputs()};
            diagram.insertElement(std::move(block));
        }
    }
    // Half of them gone, and the same names again on new ones.
    for (auto it = expected.begin(); it != expected.end();) {
        if (it->first % 2 == 0 && !diagram.element(it->first)->block) {
            diagram.removeElement(it->first);
            it = expected.erase(it);
        } else {
            ++it;
        }
    }
    for (int n = 0; n < 300; n += 3)
        place(n);
    for (const auto &entry : diagram.elements()) {
        if (entry.second->block) {
            diagram.writeProperty(entry.first, QByteArrayLiteral("SwitchFNum"), 7);
            expected[entry.first] = {entry.second->inputs(), entry.second->outputs()};
        }
    }

    QCOMPARE(diagram.elements().size(), expected.size());
    for (const auto &entry : expected) {
        const auto *ports = diagram.ports(entry.first);
        QVERIFY(ports);
        QCOMPARE(ports->first, entry.second.first);
        QCOMPARE(ports->second, entry.second.second);
        for (const QString &name : entry.second.first)
            QVERIFY(diagram.hasPort({entry.first, name}, true));
        QVERIFY(!diagram.hasPort({entry.first, entry.second.second.first()}, true));
    }
    QCOMPARE(diagram.ports(expected.begin()->first + 100000), nullptr);
}

// Wires added and removed in any order, some removed through the
// diagram's own copies of them, against a plain list of what should be
// there, in the order it was added.
void tst_Diagram::wiresFoundAtEitherEnd()
{
    Diagram diagram;
    QRandomGenerator random(DivfTest::randomSeed());
    const int elements = 12;
    const QStringList ports{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const auto anyWire = [&] {
        return Wire{{ElementId(1 + random.bounded(elements)), ports.at(random.bounded(ports.size()))},
                    {ElementId(1 + random.bounded(elements)), ports.at(random.bounded(ports.size()))}};
    };
    // Each wire's own route, and the signal naming the wire removed, follow
    // the wire that goes, not the one that takes its place.
    const auto routeOf = [](const Wire &wire) {
        return Route{QPointF(qreal(wire.from.element), qreal(wire.to.element)),
                     QPointF(wire.from.port.at(0).unicode(), wire.to.port.at(0).unicode())};
    };
    std::vector<Wire> removed;
    connect(&diagram, &Diagram::wireRemoved, &diagram, [&removed](const Wire &wire) { removed.push_back(wire); });
    std::vector<Wire> expected;
    for (int step = 0; step < 3000; ++step) {
        const int what = random.bounded(10);
        if (what < 5 || expected.empty()) {
            const Wire wire = anyWire();
            diagram.addWire(wire);
            if (std::find(expected.begin(), expected.end(), wire) == expected.end()) {
                expected.push_back(wire);
                diagram.setRoute(wire, routeOf(wire));
            }
        } else {
            const Wire chosen = expected.at(random.bounded(int(expected.size())));
            if (what == 5) {
                // One the diagram does not hold changes nothing.
                diagram.removeWire(Wire{{ElementId(elements + 1), QString()}, chosen.to});
            } else {
                if (what == 6) {
                    const Wire *into = diagram.wireInto(chosen.to);
                    QVERIFY(into);
                    diagram.removeWire(*into == chosen ? *into : chosen);
                } else if (what == 7) {
                    const auto own = std::find(diagram.wires().begin(), diagram.wires().end(), chosen);
                    QVERIFY(own != diagram.wires().end());
                    diagram.removeWire(*own);
                } else {
                    diagram.removeWire(chosen);
                }
                expected.erase(std::find(expected.begin(), expected.end(), chosen));
                QCOMPARE(removed, std::vector<Wire>{chosen});
                removed.clear();
            }
        }
        QVERIFY(removed.empty());

        QCOMPARE(diagram.wires().size(), expected.size());
        for (const Wire &wire : expected) {
            QVERIFY(diagram.hasWire(wire));
            QCOMPARE(diagram.route(wire), routeOf(wire));
        }
        for (ElementId id = 1; id <= ElementId(elements); ++id) {
            std::vector<Wire> at;
            std::copy_if(expected.begin(), expected.end(), std::back_inserter(at),
                         [id](const Wire &wire) { return wire.from.element == id || wire.to.element == id; });
            QCOMPARE(diagram.wiresOf(id), at);
            for (const QString &port : ports) {
                const PortRef input{id, port};
                const Wire *into = diagram.wireInto(input);
                const auto first = std::find_if(expected.begin(), expected.end(),
                                                [&](const Wire &wire) { return wire.to == input; });
                QCOMPARE(into != nullptr, first != expected.end());
                if (into)
                    QCOMPARE(*into, *first);
            }
        }
    }
}

void tst_Diagram::newDiagramRoundTrip()
{
    Diagram diagram(&m_libraries);
    seed(diagram);
    std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    const QByteArray xml = document->toXml(diagram);
    const QString problem = schemaProblem(xml);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QString error;
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(xml, QStringLiteral("new.xml"), error);
    QVERIFY2(reread, qPrintable(error));
    Diagram opened(&m_libraries);
    QStringList messages;
    QVERIFY2(reread->load(opened, QString(), &messages, error), qPrintable(error));
    QCOMPARE(opened.dump(), diagram.dump());
    QCOMPARE(messages, QStringList());
    // Opened and saved without an edit: the same file.
    QCOMPARE(canonical(reread->toXml(opened)), canonical(xml));
}

void tst_Diagram::foreignFileIsKeptWhole()
{
    QString error;
    const QByteArray xml = foreignProject();
    QVERIFY2(schemaProblem(xml).isEmpty(), qPrintable(schemaProblem(xml)));
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, QStringLiteral("plant.xml"), error);
    QVERIFY2(document, qPrintable(error));
    Diagram diagram(&m_libraries);
    QStringList messages;
    QVERIFY2(document->load(diagram, QString(), &messages, error), qPrintable(error));

    const std::vector<DiagramDocument::Pou> pous = document->pous();
    QCOMPARE(int(pous.size()), 3);
    QCOMPARE(pous[0].language, QStringLiteral("ST"));
    QCOMPARE(pous[2].language, QStringLiteral("SFC"));
    QCOMPARE(document->editedPou(), QStringLiteral("main"));
    // The placeholder keeps the pins the file names; the wire onto a port
    // block 4 does not have stays, marked.
    QCOMPARE(diagram.element(2)->inputs(), QStringList{QStringLiteral("IN")});
    QVERIFY(diagram.element(2)->isPlaceholder());
    QCOMPARE(diagram.element(4)->inputs(),
             (QStringList{QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")}));
    QVERIFY(diagram.wireInto({4, QStringLiteral("I7")}));
    QVERIFY(!diagram.hasPort({4, QStringLiteral("I7")}, true));
    QCOMPARE(messages.size(), 2);

    QCOMPARE(canonical(document->toXml(diagram)), canonical(xml));
}

// Moving one block rewrites that block and the header's modification time,
// nothing else.
void tst_Diagram::editTouchesOnlyItsElement()
{
    QString error;
    const QByteArray xml = foreignProject();
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, QStringLiteral("plant.xml"), error);
    Diagram diagram(&m_libraries);
    QVERIFY(document->load(diagram, QString(), nullptr, error));
    MoveCommand move(&diagram, {4}, QPointF(10, 10));
    move.redo();
    const QByteArray saved = document->toXml(diagram);
    const QString problem = schemaProblem(saved);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QList<QByteArray> before = canonical(xml).split('\n');
    const QList<QByteArray> after = canonical(saved).split('\n');
    QCOMPARE(after.size(), before.size());
    QStringList changed;
    for (int i = 0; i < before.size(); ++i) {
        if (before[i] != after[i])
            changed << QString::fromUtf8(after[i].trimmed());
    }
    QCOMPARE(changed.size(), 2);
    QVERIFY2(changed[0].startsWith(QLatin1String("<contentHeader name=\"plant\" modificationDateTime=")),
             qPrintable(changed[0]));
    QCOMPARE(changed[1], QStringLiteral("<position x=\"310\" y=\"210\"/>"));

    // Reopened, it is the moved diagram, the dangling wire included.
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(saved, QStringLiteral("plant.xml"), error);
    Diagram opened(&m_libraries);
    QVERIFY(reread->load(opened, QString(), nullptr, error));
    QCOMPARE(opened.dump(), diagram.dump());
}

// What an edit may change, each on its own: a save after it is not the file
// as opened, and once it is undone the save is the file's bytes again.
enum class Edit { Move, Resize, Bend, InitialValue, Expression, Rewire, Order, Property, Removal };
Q_DECLARE_METATYPE(Edit)

void tst_Diagram::everyEditReachesTheFile_data()
{
    QTest::addColumn<Edit>("edit");
    // Every element moved and saved first: each is made anew at every save
    // from then on, and the save before the edit made them all.
    QTest::addColumn<bool>("allMadeBefore");
    const std::pair<const char *, Edit> edits[] = {
        {"a move by a quarter", Edit::Move},      {"a comment resized", Edit::Resize},
        {"a bend moved sideways", Edit::Bend},    {"an initial value", Edit::InitialValue},
        {"a variable's name", Edit::Expression},  {"a wire to another input", Edit::Rewire},
        {"an execution order", Edit::Order},      {"a block's property", Edit::Property},
        {"a wired block deleted", Edit::Removal},
    };
    for (const auto &edit : edits) {
        QTest::newRow(edit.first) << edit.second << false;
        QTest::newRow(qPrintable(QLatin1String(edit.first) + QLatin1String(", all made before")))
            << edit.second << true;
    }
}

// A saved file without the time of its saving; `created`: nor the time of
// its making, which a fragment takes from the clock too each time it is
// written (two copies a second apart differ there alone).
QByteArray withoutSavingTime(QByteArray xml, bool created = false)
{
    static const QRegularExpression saved(QStringLiteral("modificationDateTime=\"[^\"]*\""));
    static const QRegularExpression both(QStringLiteral("(creation|modification)DateTime=\"[^\"]*\""));
    return QString::fromUtf8(xml).replace(created ? both : saved, QString()).toUtf8();
}

void tst_Diagram::everyEditReachesTheFile()
{
    QFETCH(Edit, edit);
    QFETCH(bool, allMadeBefore);
    const Wire routed{{1, QStringLiteral("O1")}, {2, QStringLiteral("IN")}};
    const Wire moved{{1, QStringLiteral("O1")}, {4, QStringLiteral("I7")}};
    const Wire rewired{{1, QStringLiteral("O1")}, {4, QStringLiteral("I2")}};
    // The file holds a bend and a declaration of its own.
    QString error;
    QByteArray file;
    {
        std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(foreignProject(),
                                                                           QStringLiteral("plant.xml"), error);
        Diagram diagram(&m_libraries);
        QVERIFY(document->load(diagram, QString(), nullptr, error));
        diagram.setRoute(routed, {QPointF(200, 40), QPointF(200, 30)});
        Declaration speed;
        speed.varClass = Declaration::Input;
        speed.name = QStringLiteral("speed");
        speed.type = QStringLiteral("REAL");
        speed.initialValue = QStringLiteral("1.5");
        diagram.setDeclarations({speed});
        file = document->toXml(diagram);
    }
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(file, QStringLiteral("plant.xml"), error);
    Diagram diagram(&m_libraries);
    QVERIFY2(document->load(diagram, QString(), nullptr, error), qPrintable(error));
    QCOMPARE(diagram.route(routed).size(), std::size_t(2));
    QCOMPARE(diagram.declarations().size(), std::size_t(1));
    QCOMPARE(document->toXml(diagram), file);

    const QSizeF commentSize = diagram.element(9)->size;
    const auto moveAll = [](Diagram &diagram) {
        std::set<ElementId> all;
        for (const auto &entry : diagram.elements())
            all.insert(entry.first);
        MoveCommand(&diagram, all, QPointF(10, 20)).redo();
    };
    std::map<Diagram *, std::unique_ptr<DeleteCommand>> removals;
    const auto apply = [&](Diagram &diagram, bool forward) {
        const qreal by = forward ? 1 : -1;
        switch (edit) {
        case Edit::Move:
            diagram.setPosition(1, diagram.element(1)->position + QPointF(0.25 * by, 0));
            break;
        case Edit::Resize:
            diagram.setSize(9, forward ? QSizeF(commentSize.width() + 40, commentSize.height()) : commentSize);
            break;
        case Edit::Bend: {
            Route route = diagram.route(routed);
            for (QPointF &bend : route)
                bend.rx() += 30 * by;
            diagram.setRoute(routed, route);
            break;
        }
        case Edit::InitialValue: {
            std::vector<Declaration> declarations = diagram.declarations();
            declarations.front().initialValue = forward ? QStringLiteral("2.5") : QStringLiteral("1.5");
            diagram.setDeclarations(declarations);
            break;
        }
        case Edit::Expression:
            diagram.setText(5, forward ? QStringLiteral("z") : QStringLiteral("y"));
            break;
        case Edit::Rewire:
            diagram.removeWire(forward ? moved : rewired);
            diagram.addWire(forward ? rewired : moved);
            break;
        case Edit::Order:
            diagram.setExecutionOrder(1, forward ? 2 : 1);
            break;
        case Edit::Property:
            QVERIFY(diagram.writeProperty(4, "SwitchFNum", forward ? 4 : 3));
            break;
        case Edit::Removal:
            // Back by its undo, with its wires and their routes.
            if (forward) {
                removals[&diagram] = std::make_unique<DeleteCommand>(&diagram, std::set<ElementId>{4},
                                                                     std::vector<Wire>());
                removals[&diagram]->redo();
            } else {
                removals[&diagram]->undo();
            }
            break;
        }
    };
    QByteArray before = file;
    if (allMadeBefore) {
        moveAll(diagram);
        before = document->toXml(diagram);
    }
    apply(diagram, true);
    const QByteArray edited = document->toXml(diagram);
    QVERIFY(edited != before);
    // Read back on its own, the saved file is the edited diagram.
    {
        std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(edited, QStringLiteral("plant.xml"),
                                                                         error);
        Diagram opened(&m_libraries);
        QVERIFY2(reread->load(opened, QString(), nullptr, error), qPrintable(error));
        QCOMPARE(opened.dump(), diagram.dump());
        QCOMPARE(opened.element(1)->position, diagram.element(1)->position);
        QCOMPARE(opened.element(1)->executionOrder, diagram.element(1)->executionOrder);
        QCOMPARE(opened.declarations(), diagram.declarations());
    }
    if (allMadeBefore) {
        // The same edits without the save between them: the file made
        // from scratch, which the earlier save may not change.
        std::unique_ptr<DiagramDocument> fresh = DiagramDocument::parse(file, QStringLiteral("plant.xml"), error);
        Diagram same(&m_libraries);
        QVERIFY2(fresh->load(same, QString(), nullptr, error), qPrintable(error));
        moveAll(same);
        apply(same, true);
        QCOMPARE(withoutSavingTime(edited), withoutSavingTime(fresh->toXml(same)));
        removals.erase(&same);
    }
    apply(diagram, false);
    if (allMadeBefore)
        QCOMPARE(withoutSavingTime(document->toXml(diagram)), withoutSavingTime(before));
    else
        QCOMPARE(document->toXml(diagram), file);
}

// The bytes of the element with that localId as the file spells them, found
// by scanning the text: its start tag to its first end tag (no element of
// these files holds another of its own name).
QByteArray elementBytes(const QByteArray &xml, ElementId id)
{
    static const QRegularExpression start(QStringLiteral("<([\\w:]+)\\s[^>]*localId\\s*=\\s*[\"']%1[\"'][^>]*>"));
    const QRegularExpression tag(start.pattern().arg(id));
    const QString text = QString::fromUtf8(xml);
    const QRegularExpressionMatch match = tag.match(text);
    if (!match.hasMatch())
        return QByteArray();
    const qsizetype end = match.captured(0).endsWith(QLatin1String("/>"))
        ? match.capturedEnd(0)
        : text.indexOf(QLatin1String("</") + match.captured(1) + QLatin1Char('>'), match.capturedEnd(0))
            + match.captured(1).size() + 3;
    return text.mid(match.capturedStart(0), end - match.capturedStart(0)).toUtf8();
}

// The file read, then moved into `diagram` (the window's), as the editor
// opens a file; null, with the test failed, when it cannot be.
std::unique_ptr<DiagramDocument> openedAsTheEditorDoes(const QByteArray &xml, Diagram &diagram)
{
    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, QStringLiteral("plant.xml"), error);
    Diagram loaded(diagram.factory());
    if (!document || !document->load(loaded, QString(), nullptr, error)) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return nullptr;
    }
    diagram.replaceWith(loaded);
    document->attach(diagram);
    return document;
}

void tst_Diagram::untouchedElementsKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<ElementId>("moved");
    QTest::addColumn<QList<ElementId>>("untouched");
    // Whether the untouched elements' bytes are the file's (UTF-8).
    QTest::addColumn<bool>("asBytes");
    // What the file holds in the untouched element that is then edited.
    QTest::addColumn<QByteArray>("kept");

    const QByteArray foreign = foreignProject();
    const QList<ElementId> others{9, 1, 2, 5};
    const QByteArray layout = "<other:layout colour=\"blue\"/>";
    QTest::newRow("as written") << foreign << ElementId(4) << others << true << layout;

    // Spelled as no writer of ours would: quotes, spaces and breaks in a
    // tag, references, a comment, characters of two, three and four bytes
    // before and inside the elements (offsets in bytes are not in
    // characters), CRLF line ends, a byte order mark.
    QByteArray spelled = foreign;
    spelled.replace("<block localId=\"1\" typeName=\"divf\" width=\"120\" height=\"64\" executionOrderId=\"1\">",
                    "<block\tlocalId='1' typeName = \"divf\"\n   width=\"120\" height=\"64\" "
                    "executionOrderId=\"1\"><!-- \xC3\xA9\xF0\x9D\x84\x9E &amp; -->");
    spelled.replace("a note", "a n&#xF6;te &amp; \xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E");
    spelled.replace("<!-- made by another tool -->", "<!-- \xE2\x82\xAC\xF0\x9D\x84\x9E\xC3\xA9 -->");
    spelled.replace("\n", "\r\n");
    spelled.prepend("\xEF\xBB\xBF");
    QTest::newRow("spelled its own way") << spelled << ElementId(4) << others << true << layout;

    // A comment like the one the writer leaves where kept bytes go.
    QByteArray marker = foreign;
    marker.replace("<FBD>", "<FBD><!--kept-00000000000000000000000000000000-0-->");
    QTest::newRow("a comment like a marker") << marker << ElementId(4) << others << true << layout;

    // Prefixes declared on the root, the elements spelled with them.
    QTest::newRow("prefixed") << readFile(QStringLiteral(PREFIXED_PROJECT)) << ElementId(2)
                              << QList<ElementId>{3, 1, 4, 5} << true
                              << QByteArray("<ns0:relPosition x=\"0\" y=\"40\"/>");

    // Another encoding: kept as the tree, and written in UTF-8.
    QByteArray latin = foreign;
    latin.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
    latin.replace("a note", "a not\xE9");
    QTest::newRow("ISO-8859-1") << latin << ElementId(4) << others << false << layout;
}

// Saving writes an element nobody touched as the bytes the file had, and
// an element edited later is still made from everything it held.
void tst_Diagram::untouchedElementsKeepTheirBytes()
{
    QFETCH(QByteArray, xml);
    QFETCH(ElementId, moved);
    QFETCH(QList<ElementId>, untouched);
    QFETCH(bool, asBytes);
    QFETCH(QByteArray, kept);
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openedAsTheEditorDoes(xml, diagram);
    QVERIFY(document);
    QString error;
    const QStringList xy{QStringLiteral("x"), QStringLiteral("y")};
    const QStringList position = attributesIn(xml, moved, QStringLiteral("position"), xy);

    MoveCommand move(&diagram, {moved}, QPointF(10, 10));
    move.redo();
    const QByteArray saved = document->toXml(diagram);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
    QVERIFY(attributesIn(saved, moved, QStringLiteral("position"), xy) != position);
    const QString text = asBytes ? QString::fromUtf8(xml) : QString::fromLatin1(xml);
    for (const ElementId id : untouched) {
        const QByteArray bytes = elementBytes(asBytes ? xml : text.toUtf8(), id);
        QVERIFY2(!bytes.isEmpty(), qPrintable(QString::number(id)));
        if (asBytes)
            QVERIFY2(saved.contains(bytes), bytes.constData());
        QCOMPARE(attributesIn(saved, id, QStringLiteral("position"), xy),
                 attributesIn(text.toUtf8(), id, QStringLiteral("position"), xy));
    }
    if (!asBytes)
        QVERIFY2(saved.contains("a not\xC3\xA9"), saved.constData());

    // Then the first untouched element is moved too: made anew from its
    // bytes, it keeps what this editor does not show.
    const ElementId next = untouched.at(1);
    QVERIFY2(elementBytes(text.toUtf8(), next).contains(kept), kept.constData());
    MoveCommand again(&diagram, {next}, QPointF(0, 30));
    again.redo();
    const QByteArray resaved = document->toXml(diagram);
    QVERIFY2(schemaProblem(resaved).isEmpty(), qPrintable(schemaProblem(resaved)));
    QVERIFY2(elementBytes(resaved, next).contains(kept), elementBytes(resaved, next).constData());
    QVERIFY(!resaved.contains(elementBytes(text.toUtf8(), next)));
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(resaved, QStringLiteral("plant.xml"), error);
    QVERIFY2(reread, qPrintable(error));
    Diagram opened(&m_libraries);
    QVERIFY2(reread->load(opened, QString(), nullptr, error), qPrintable(error));
    QCOMPARE(opened.dump(), diagram.dump());
}

void tst_Diagram::lineEndsAsTheFilesOwn_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("edit");
    // What the saved file's lines end with: "CRLF", "LF", or "as read" (a
    // file of both kinds is left so).
    QTest::addColumn<QString>("ends");

    const QByteArray lf = foreignProject();
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QByteArray both = lf;
    both.replace("<FBD>\n", "<FBD>\r\n");
    QTest::newRow("CRLF, one element moved") << crlf << QStringLiteral("move one") << QStringLiteral("CRLF");
    QTest::newRow("CRLF, every element moved") << crlf << QStringLiteral("move all") << QStringLiteral("CRLF");
    QTest::newRow("CRLF, a block placed") << crlf << QStringLiteral("place") << QStringLiteral("CRLF");
    QTest::newRow("LF, one element moved") << lf << QStringLiteral("move one") << QStringLiteral("LF");
    QTest::newRow("both kinds, one element moved")
        << both << QStringLiteral("move one") << QStringLiteral("as read");
}

// A saved file ends its lines as the file did, the lines the editor made
// included; what it keeps of the file stays its bytes.
void tst_Diagram::lineEndsAsTheFilesOwn()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, edit);
    QFETCH(QString, ends);
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openedAsTheEditorDoes(xml, diagram);
    QVERIFY(document);
    QString error;
    std::set<ElementId> ids;
    for (const auto &entry : diagram.elements())
        ids.insert(entry.first);
    QVERIFY(ids.count(4) && ids.size() > 2);

    std::set<ElementId> untouched = ids;
    std::unique_ptr<DiagramCommand> command;
    if (edit == QLatin1String("move one")) {
        command = std::make_unique<MoveCommand>(&diagram, std::set<ElementId>{4}, QPointF(10, 10));
        untouched.erase(4);
    } else if (edit == QLatin1String("move all")) {
        command = std::make_unique<MoveCommand>(&diagram, ids, QPointF(10, 10));
        untouched.clear();
    } else {
        std::vector<std::unique_ptr<DiagramElement>> placed;
        placed.push_back(diagram.makeBlock(QStringLiteral("divf"), QPointF(600, 600)));
        command = std::make_unique<PlaceCommand>(&diagram, std::move(placed), std::vector<Wire>(),
                                                 QStringLiteral("Place"));
    }
    command->redo();
    const QByteArray saved = document->toXml(diagram);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
    const qsizetype lines = saved.count('\n');
    const qsizetype crlfs = saved.count("\r\n");
    QVERIFY(lines > 10);
    if (ends == QLatin1String("CRLF"))
        QCOMPARE(crlfs, lines);
    else if (ends == QLatin1String("LF"))
        QVERIFY(!saved.contains('\r'));
    for (const ElementId id : untouched)
        QVERIFY2(saved.contains(elementBytes(xml, id)), qPrintable(QString::number(id)));
    // Read back: the edited diagram, whatever the line ends.
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(saved, QStringLiteral("plant.xml"), error);
    QVERIFY2(reread, qPrintable(error));
    Diagram opened(&m_libraries);
    QVERIFY2(reread->load(opened, QString(), nullptr, error), qPrintable(error));
    QCOMPARE(opened.dump(), diagram.dump());
}

// The file as a plain QXmlStreamReader reads it, written again by a plain
// QXmlStreamWriter with the editor's indentation: one writer's layout of
// the same content, made without the editor's code.
QByteArray plainlyLaidOut(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement:
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            break;
        default:
            break;
        }
    }
    writer.writeEndDocument();
    return out;
}

void tst_Diagram::madeElementsAreLaidOutAsTheFile_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("new") << QByteArray();
    QTest::newRow("prefixed, every element moved") << readFile(QStringLiteral(PREFIXED_PROJECT));
    // A comment of two lines another tool keeps in a block: its line break
    // is not the writer's.
    QByteArray broken = readFile(QStringLiteral(PREFIXED_PROJECT));
    const QByteArray end = "</ns0:outputVariables></ns0:block>";
    const qsizetype at = broken.indexOf(end);
    broken.insert(at + end.size() - int(strlen("</ns0:block>")),
                  "<ns0:addData><ns0:data name=\"urn:other\" handleUnknown=\"preserve\"><!-- two\nlines -->"
                  "<other:mark xmlns:other=\"urn:other\"/></ns0:data></ns0:addData>");
    QTest::newRow("a comment of two lines in a block") << broken;
}

// Elements made anew are written one at a time, each at once, and joined:
// the file is laid out as one writer lays out the whole of it.
void tst_Diagram::madeElementsAreLaidOutAsTheFile()
{
    QFETCH(QByteArray, xml);
    QString error;
    Diagram diagram(&m_libraries);
    std::unique_ptr<DiagramDocument> document;
    if (xml.isEmpty()) {
        document = DiagramDocument::create();
        document->attach(diagram);
        seed(diagram);
    } else {
        document = DiagramDocument::parse(xml, QStringLiteral("script.xml"), error);
        QVERIFY2(document, qPrintable(error));
        QVERIFY2(document->load(diagram, QString(), nullptr, error), qPrintable(error));
        std::set<ElementId> all;
        for (const auto &entry : diagram.elements())
            all.insert(entry.first);
        MoveCommand(&diagram, all, QPointF(20, 20)).redo();
    }
    const QByteArray saved = document->toXml(diagram);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
    QVERIFY(saved.count("<") > 40);
    QVERIFY(!xml.contains("two\nlines") || saved.contains("two\nlines"));
    // The XML declaration is the file's own.
    const QByteArray plain = plainlyLaidOut(saved);
    QCOMPARE(saved.mid(saved.indexOf('\n')), plain.mid(plain.indexOf('\n')));
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(saved, QStringLiteral("script.xml"), error);
    QVERIFY2(reread, qPrintable(error));
    Diagram opened(&m_libraries);
    QVERIFY2(reread->load(opened, QString(), nullptr, error), qPrintable(error));
    QCOMPARE(opened.dump(), diagram.dump());
}

void tst_Diagram::madeElementWrittenAsQtsWriter_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("text"); // added to the element last, when not null
    QTest::addColumn<bool>("writtenHere");
    const auto row = [](const char *name, const QByteArray &xml, const QString &text, bool writtenHere) {
        QTest::newRow(name) << xml << text << writtenHere;
    };
    row("empty", "<a/>", QString(), true);
    row("escaped attributes", "<a b=\"1\" c=\"x &lt; &amp; &gt; &quot; '\"/>", QString(), true);
    row("whitespace in attributes", "<a b=\"&#9;x&#10;y&#13; z\"/>", QString(), true);
    row("nested", "<a><b><c/></b><d e='1'><f/><g/></d><h><i><j/></i></h></a>", QString(), true);
    row("mixed content", "<a><p>one <b>two</b> three<c/></p><q/></a>", QString(), true);
    row("text alone", "<a>x &lt; y &gt; z &amp; \"</a>", QString(), true);
    row("prefixes", "<n:a xmlns:n=\"urn:n\" n:b=\"1\"><n:c/><m:d xmlns:m=\"urn:m\"/></n:a>", QString(), true);
    row("beyond ASCII", "<a b=\"\xC3\xA9\"><p>\xC3\x84 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80\x7F</p></a>",
        QString(), true);
    row("spaces kept", "<a xml:space=\"preserve\">  <b/>  </a>", QString(), true);
    row("a comment", "<a><b/><!-- c --></a>", QString(), false);
    row("CDATA", "<a><![CDATA[x]]></a>", QString(), false);
    row("an instruction", "<a><?t d?></a>", QString(), false);
    row("line ends in text", "<a><b/></a>", QStringLiteral("x\r\ny\tz"), true);
    row("a surrogate pair in text", "<a><b/></a>", QString::fromUtf8("\xF0\x9F\x98\x80"), true);
    row("a control character", "<a><b/></a>", QStringLiteral("x\x01"), false);
    row("a form feed", "<a><b/></a>", QStringLiteral("x\f"), false);
    row("a lone surrogate", "<a><b/></a>", QString(QChar(0xD800)), false);
    row("a reversed pair", "<a><b/></a>", QString(QChar(0xDC00)) + QChar(0xD800), false);
    row("U+FFFE", "<a><b/></a>", QString(QChar(0xFFFE)), false);
}

// A made element is written by steps of our own where that comes out as
// Qt's writer set as the file's writes it at the body's place, and left to
// that writer where it would not.
// The element written by appendFormatted() at `depth` against Qt's writer
// set as the file's there: the first difference, or "" (and `written`
// false where appendFormatted() left it, with the bytes as they were).
QString formattedDifference(const XmlNode &element, int depth, bool &written)
{
    QByteArray bytes = "before";
    written = XmlTree::appendFormatted(bytes, element, depth);
    if (!written)
        return bytes == "before" ? QString() : QStringLiteral("bytes left behind: ") + QString::fromUtf8(bytes);
    QByteArray expected;
    QXmlStreamWriter writer(&expected);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    for (int level = 0; level < depth; ++level)
        writer.writeStartElement(QStringLiteral("x"));
    XmlTree::write(writer, element);
    if (writer.hasError())
        return QStringLiteral("written where Qt's writer fails");
    const QByteArray lead = "<x>\n" + QByteArray(2 * depth, ' ');
    expected = "before" + expected.mid(expected.lastIndexOf(lead) + lead.size());
    return bytes == expected
        ? QString()
        : QStringLiteral("wrote\n%1\nnot\n%2").arg(QString::fromUtf8(bytes), QString::fromUtf8(expected));
}

void tst_Diagram::madeElementWrittenAsQtsWriter()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);
    QFETCH(bool, writtenHere);
    QString error;
    const std::shared_ptr<XmlNode> document = XmlTree::parse(xml, error);
    QVERIFY2(document, qPrintable(error));
    std::shared_ptr<XmlNode> element;
    for (const auto &child : document->children) {
        if (child->kind == XmlNode::Element)
            element = child;
    }
    QVERIFY(element);
    if (!text.isNull())
        element->children.push_back(XmlNode::textNode(text));
    for (const int depth : {1, 4}) {
        bool written = false;
        QCOMPARE(formattedDifference(*element, depth, written), QString());
        QCOMPARE(written, writtenHere);
    }
}

// A whole document (what a copy puts on the clipboard) is written by the
// same steps where they write what Qt's writer would, and by that writer
// where they do not: the same bytes either way.
void tst_Diagram::documentWrittenAsQtsWriter_data()
{
    madeElementWrittenAsQtsWriter_data();
    QTest::newRow("prefixed project") << readFile(QStringLiteral(PREFIXED_PROJECT)) << QString() << true;
    QTest::newRow("jumps project") << readFile(QStringLiteral(JUMPS_PROJECT)) << QString() << true;
    // An instruction and comments around its elements.
    QTest::newRow("another tool's project") << foreignProject() << QString() << false;
    QTest::newRow("a comment before the root") << QByteArray("<!-- c --><a><b/></a>") << QString() << false;
    QTest::newRow("an instruction after the root") << QByteArray("<a><b/></a><?t d?>") << QString() << false;
}

void tst_Diagram::documentWrittenAsQtsWriter()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);
    QString error;
    const std::shared_ptr<XmlNode> document = XmlTree::parse(xml, error);
    QVERIFY2(document, qPrintable(error));
    if (!text.isNull()) {
        XmlNode *last = nullptr;
        for (const auto &child : document->children) {
            if (child->kind == XmlNode::Element)
                last = child.get();
        }
        QVERIFY(last);
        last->children.push_back(XmlNode::textNode(text));
    }
    QCOMPARE(QString::fromUtf8(XmlTree::toByteArray(*document)), QString::fromUtf8(writtenByQt(*document)));
}

// The children of an element are looked through by local name without
// making it: the same answer as the name made.
void tst_Diagram::localNameFoundInPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("local");
    const auto row = [](const char *name, const char *local) {
        QTest::addRow("%s as %s", name, local) << QString::fromLatin1(name) << QString::fromLatin1(local);
    };
    row("position", "position");
    row("ns0:position", "position");
    row("ns0:position", "ns0:position");
    row("position", "ns0:position");
    row("positions", "position");
    row("xposition", "position");
    row("x:xposition", "position");
    row("a:b:c", "b:c");
    row("a:b:c", "c");
    row(":a", "a");
    row("a:", "");
    row("a", "");
    row("", "");
    row("", "a");
}

void tst_Diagram::localNameFoundInPlace()
{
    QFETCH(QString, name);
    QFETCH(QString, local);
    const std::shared_ptr<XmlNode> node = XmlNode::element(name);
    QCOMPARE(node->hasLocalName(local), node->localName() == local);
}

// Where two trees differ ("" where they do not): what the writer writes
// and what the document reads of an element.
QString difference(const XmlNode &read, const XmlNode &expected, const QString &at = QString())
{
    const QString here = at + QLatin1Char('/') + expected.name;
    if (read.kind != expected.kind || read.name != expected.name || read.namespaceUri != expected.namespaceUri)
        return here + QStringLiteral(": read as %1 {%2}").arg(read.name, read.namespaceUri);
    if (read.kind == XmlNode::Element && read.line == 0)
        return here + QStringLiteral(": no line, as if made here");
    // An instruction without data is written without the space before it.
    if (read.text != expected.text
        || (read.kind == XmlNode::ProcessingInstruction && read.text.isNull() != expected.text.isNull()))
        return here
            + QStringLiteral(": text \"%1\"%2, not \"%3\"%4 (kind %5)")
                  .arg(read.text, read.text.isNull() ? QStringLiteral(" (null)") : QString(), expected.text,
                       expected.text.isNull() ? QStringLiteral(" (null)") : QString())
                  .arg(int(read.kind));
    QStringList readAttributes, expectedAttributes;
    for (const QXmlStreamAttribute &attribute : read.attributes)
        readAttributes << attribute.qualifiedName().toString() + QLatin1Char('=') + attribute.value().toString();
    for (const QXmlStreamAttribute &attribute : expected.attributes)
        expectedAttributes << attribute.qualifiedName().toString() + QLatin1Char('=')
                + attribute.value().toString();
    if (readAttributes != expectedAttributes)
        return here
            + QStringLiteral(": attributes %1, not %2")
                  .arg(readAttributes.join(u' '), expectedAttributes.join(u' '));
    if (read.children.size() != expected.children.size())
        return here
            + QStringLiteral(": %1 children, not %2").arg(read.children.size()).arg(expected.children.size());
    for (std::size_t i = 0; i < read.children.size(); ++i) {
        const QString found = difference(*read.children[i], *expected.children[i], here);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

void tst_Diagram::keptElementReadAgainAsQtsReader_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("readsAll"); // each element without Qt's reader
    // Its project holds an instruction.
    QTest::newRow("another tool's project") << foreignProject() << false;
    QTest::newRow("prefixed") << readFile(QStringLiteral(PREFIXED_PROJECT)) << true;
    QTest::newRow("jumps") << readFile(QStringLiteral(JUMPS_PROJECT)) << true;
    QTest::newRow("references and line ends")
        << QByteArray("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><a b=\"x&#13;&#10;y &amp; &lt;&gt;&quot;&apos;\" "
                      "c='q\"q' e = \"1\r\n2\t3\n4\r5\">t &amp; u&#x1F600;&#65;\r\nv\rw</a>"
                      "<p:b p:c=\"1\"><c xmlns=\"urn:e\"><d/></c><p:e xmlns:p=\"urn:q\"/><f/></p:b></r>")
        << true;
    QTest::newRow("whitespace") << QByteArray(
        "<r><a xml:space=\"preserve\">  <b> </b>\r\n<c/><d xml:space=\"default\"> <e/> </d></a>"
        "<f>\r\n <g> x </g>\t</f></r>")
                                << true;
    QTest::newRow("kept spaces from outside") << QByteArray("<r xml:space=\"preserve\"><a> <b/> </a></r>") << true;
    QTest::newRow("comments and CDATA")
        << QByteArray("<r><a><!-- one & <two> --><![CDATA[ <x> & ]]>text<!----><![CDATA[]]>end</a></r>") << true;
    QTest::newRow("beyond ASCII") << QByteArray(
        "<r><\xC3\xA4 \xC3\xB6=\"\xC3\xBC\">\xE6\xBC\xA2\xE5\xAD\x97</\xC3\xA4></r>")
                                  << true;
    QTest::newRow("left to Qt's reader")
        << QByteArray("<r><a><?pi data?></a><b>&#32;</b><c><!-- x\r\ny --></c><d><![CDATA[\r\n]]></d></r>")
        << false;
}

// A kept element is read again by steps of our own: into the same tree as
// Qt's reader made of it from the whole file, every element at any depth
// in the context of its place.
// Each element of `xml` kept as its bytes in the context of its place and
// read again, against the tree Qt's reader made of the whole of it: the
// first difference, or "".
QString keptReadDifference(const QByteArray &xml, int &elements, int &readHere, bool readsAll)
{
    QString error;
    const std::shared_ptr<XmlNode> document = XmlTree::parse(xml, error);
    if (!document)
        return QStringLiteral("unreadable: ") + error;
    std::function<QString(const XmlNode &)> visit = [&](const XmlNode &parent) {
        auto source = std::make_shared<XmlSource>();
        source->bytes = xml;
        source->context = XmlTree::contextOf(XmlTree::pathTo(document.get(), &parent));
        for (const auto &child : parent.children) {
            if (child->kind != XmlNode::Element)
                continue;
            const std::shared_ptr<XmlNode> kept = XmlTree::keptAsBytes(child, source);
            if (!kept->source)
                return QStringLiteral("not kept as bytes: ") + child->name;
            ++elements;
            QString found;
            if (const std::shared_ptr<XmlNode> read = XmlTree::readKept(*kept)) {
                ++readHere;
                found = difference(*read, *child);
            } else if (readsAll) {
                found = QStringLiteral("not read at line %1: ").arg(child->line) + child->name;
            }
            const std::shared_ptr<XmlNode> whole = XmlTree::whole(kept);
            if (found.isEmpty())
                found = difference(*whole, *child);
            if (found.isEmpty() && (whole->begin != child->begin || whole->end != child->end))
                found = QStringLiteral("placed at %1, not %2").arg(whole->begin).arg(child->begin);
            if (found.isEmpty())
                found = visit(*child);
            if (!found.isEmpty())
                return found;
        }
        return QString();
    };
    return visit(*document);
}

void tst_Diagram::keptElementReadAgainAsQtsReader()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, readsAll);
    int elements = 0;
    int readHere = 0;
    QCOMPARE(keptReadDifference(xml, elements, readHere, readsAll), QString());
    QVERIFY(elements >= 2);
    if (readsAll)
        QCOMPARE(readHere, elements);
    else
        QVERIFY(readHere < elements);
}

// The same of seeded random documents: names prefixed or not, declared
// where they are used or above, attributes in either quote, text, comments,
// CDATA and instructions, spelled with references, line ends of every kind
// and characters of one to four bytes.
void tst_Diagram::keptElementsOfRandomDocuments()
{
    QRandomGenerator random(DivfTest::randomSeed());
    const auto pick = [&random](const std::vector<QByteArray> &from) {
        return from[random.bounded(int(from.size()))];
    };
    const std::vector<QByteArray> pieces = {"x",
                                            "a b",
                                            " ",
                                            "\t",
                                            "\n",
                                            "\r\n",
                                            "\r",
                                            "&amp;",
                                            "&lt;",
                                            "&gt;",
                                            "&quot;",
                                            "&apos;",
                                            "&#10;",
                                            "&#13;",
                                            "&#x9;",
                                            "&#65;",
                                            "&#x1F600;",
                                            "\xC3\xA9",
                                            "\xE6\xBC\xA2",
                                            "\xF0\x9F\x98\x80",
                                            "'",
                                            "\"",
                                            "]",
                                            ">"};
    const auto text = [&](bool inValue, char quote) {
        QByteArray made;
        for (int i = random.bounded(5); i > 0; --i) {
            QByteArray piece = pick(pieces);
            if ((inValue && piece == QByteArray(1, quote)) || (!inValue && piece == ">"))
                piece = "&gt;";
            made += piece;
        }
        return made;
    };
    const std::vector<QByteArray> names = {"a", "b", "p:c", "q:d", "e", "p:f"};
    int read = 0;
    int all = 0;
    int formatted = 0;
    std::function<QByteArray(int, std::set<QByteArray>)> element = [&](int depth, std::set<QByteArray> declared) {
        const QByteArray name = pick(names);
        QByteArray start = '<' + name;
        QByteArray declarations;
        for (const QByteArray &prefix : {QByteArray("p"), QByteArray("q")}) {
            const bool used = name.startsWith(prefix + ':');
            if ((used && !declared.count(prefix)) || random.bounded(6) == 0) {
                declarations += " xmlns:" + prefix + "=\"urn:" + prefix + QByteArray::number(depth) + '"';
                declared.insert(prefix);
            }
        }
        if (random.bounded(6) == 0)
            declarations += " xmlns=\"urn:default" + QByteArray::number(random.bounded(3)) + '"';
        start += declarations;
        if (random.bounded(5) == 0)
            start += random.bounded(2) ? " xml:space=\"preserve\"" : " xml:space=\"default\"";
        for (int i = random.bounded(3); i > 0; --i) {
            const char quote = random.bounded(2) ? '"' : '\'';
            start += QByteArray(random.bounded(2) ? " " : "\r\n ") + "v" + QByteArray::number(i)
                + (random.bounded(2) ? "=" : " = ") + quote + text(true, quote) + quote;
        }
        if (depth > 3 || random.bounded(4) == 0)
            return start + "/>";
        QByteArray content;
        for (int i = random.bounded(5); i > 0; --i) {
            switch (random.bounded(7)) {
            case 0:
                content += "<!--" + text(true, '-').replace("-", "") + "-->";
                break;
            case 1:
                content += "<![CDATA[" + text(true, ']').replace("]", "") + "]]>";
                break;
            case 2:
                if (random.bounded(4) == 0)
                    content += "<?pi " + text(true, '?').replace("?", "") + "?>";
                break;
            case 3:
            case 4:
                content += text(false, 0);
                break;
            default:
                content += element(depth + 1, declared);
                break;
            }
        }
        return start + '>' + content + "</" + name + '>';
    };
    for (int round = 0; round < 300; ++round) {
        const QByteArray xml = "<r>" + element(0, {}) + element(0, {}) + "</r>";
        int elements = 0;
        int readHere = 0;
        QString found = keptReadDifference(xml, elements, readHere, false);
        // And each of its elements written by our own steps as Qt's
        // writer writes it.
        QString error;
        const std::shared_ptr<XmlNode> document = XmlTree::parse(xml, error);
        for (const auto &child :
             document ? document->children.front()->children : std::vector<std::shared_ptr<XmlNode>>()) {
            bool written = false;
            if (found.isEmpty() && child->kind == XmlNode::Element)
                found = formattedDifference(*child, 1 + round % 3, written);
            formatted += written;
        }
        QVERIFY2(found.isEmpty(), qPrintable(found + QStringLiteral(" in ") + QString::fromUtf8(xml)));
        all += elements;
        read += readHere;
    }
    // Most are read without Qt's reader: the instructions, and references
    // whose whitespace is text, are the few left to it.
    QVERIFY2(read > all / 2, qPrintable(QStringLiteral("%1 of %2").arg(read).arg(all)));
    // Comments, CDATA and instructions are Qt's writer's to write.
    QVERIFY2(formatted > 100, qPrintable(QString::number(formatted)));
}

// Bytes that are no element (cut short, bytes changed, a NUL among them):
// the kept reader gives up or reads something, and always returns.
void tst_Diagram::keptReaderEndsOnAnyBytes()
{
    QRandomGenerator random(DivfTest::randomSeed());
    const QByteArray whole = "<p:a xmlns:p=\"urn:p\" b='1' c=\"x&amp;y\"><p:b>t&#10;u<!-- c --><![CDATA[d]]></p:b>"
                             "<e xml:space=\"preserve\"> <f g=\"&lt;\"/> </e>\xC3\xA9</p:a>";
    const char noise[] = {'<', '>', '&', ';', '"', '\'', '/', '=', ' ', '\r', '\0', '!', '?', ':', '\x80'};
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = whole;
        for (int i = random.bounded(4); i >= 0; --i)
            bytes[random.bounded(bytes.size())] = noise[random.bounded(int(sizeof noise))];
        if (random.bounded(3) == 0)
            bytes.truncate(random.bounded(bytes.size()) + 1);
        auto source = std::make_shared<XmlSource>();
        source->bytes = bytes;
        source->context = random.bounded(2) ? QByteArray() : QByteArray(" xmlns=\"urn:d\" xml:space=\"default\"");
        XmlNode kept;
        kept.name = QStringLiteral("p:a");
        kept.source = source;
        kept.begin = 0;
        kept.end = bytes.size();
        XmlTree::readKept(kept);
    }
}

// The document learns of every change from the diagram's signals, the
// block's own included: a count written on the block behind the diagram's
// back, as a plug-in's own dialog would, is saved, and so is the same
// diagram after it was moved into the window's model.
void tst_Diagram::documentFollowsTheModel()
{
    QString error;
    const QByteArray xml = readFile(QStringLiteral(PREFIXED_PROJECT));
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, QStringLiteral("script.xml"), error);
    QVERIFY2(document, qPrintable(error));
    Diagram loaded(&m_libraries);
    QVERIFY2(document->load(loaded, QString(), nullptr, error), qPrintable(error));
    Diagram shown(&m_libraries);
    shown.replaceWith(loaded);
    document->attach(shown);
    QCOMPARE(document->toXml(shown), xml);

    CBlock *block = shown.element(1)->block.get();
    QVERIFY(block);
    block->setProperty("SwitchFNum", 4);
    QCOMPARE(shown.element(1)->inputs().size(), 4);
    const QByteArray saved = document->toXml(shown);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
    QCOMPARE(PlcopenCheck::diagramLines(saved), shown.dump());
    QVERIFY(PlcopenCheck::diagramLines(saved).contains(QStringLiteral("SwitchFNum=4")));
    // What the old diagram does now is no edit of this document's.
    std::vector<std::unique_ptr<DiagramElement>> kept;
    kept.push_back(loaded.makeBlock(QStringLiteral("divf"), QPointF()));
    loaded.insertElement(std::move(kept.front()));
    QCOMPARE(PlcopenCheck::diagramLines(document->toXml(shown)), shown.dump());
}

void tst_Diagram::fragmentsForTheClipboard()
{
    Diagram diagram(&m_libraries);
    seed(diagram);
    const std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    const QByteArray fragment = document->writeFragment(diagram, {2, 3});
    const QString problem = schemaProblem(fragment);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    QString error;
    QVERIFY2(document->readFragment(fragment, diagram, QPointF(0, 100), elements, wires, error),
             qPrintable(error));
    QCOMPARE(int(elements.size()), 2);
    // Only the wires inside the selection, renumbered; the block keeps its count.
    QCOMPARE(int(wires.size()), 0);
    QCOMPARE(elements[0]->id, 4);
    QCOMPARE(elements[0]->block->property("SwitchFNum").toInt(), 5);
    QCOMPARE(elements[0]->position, QPointF(200, 100));

    const QByteArray pair = document->writeFragment(diagram, {1, 2});
    elements.clear();
    QVERIFY(document->readFragment(pair, diagram, QPointF(), elements, wires, error));
    QCOMPARE(int(wires.size()), 2);
    QCOMPARE(wires[0].from.element, elements[0]->id);
}

// An in/out variable, as other tools write one: written by one wire, read
// by another. It opens as an element with a pin on each side, saves
// unedited as the same bytes, moves, goes and comes back with both wires,
// travels through the clipboard, and what is saved reads back the same
// with a reader of the tests' own.
void tst_Diagram::inOutVariables()
{
    const QByteArray xml = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\">"
        "<fileHeader companyName=\"c\" productName=\"p\" productVersion=\"1\" "
        "creationDateTime=\"2020-01-01T00:00:00\"/>"
        "<contentHeader name=\"n\"><coordinateInfo><fbd><scaling x=\"1\" y=\"1\"/></fbd>"
        "<ld><scaling x=\"1\" y=\"1\"/></ld><sfc><scaling x=\"1\" y=\"1\"/></sfc></coordinateInfo>"
        "</contentHeader><types><dataTypes/><pous><pou name=\"main\" pouType=\"program\"><body><FBD>"
        "<inVariable localId=\"1\" height=\"20\" width=\"40\"><position x=\"0\" y=\"0\"/>"
        "<connectionPointOut><relPosition x=\"40\" y=\"10\"/></connectionPointOut>"
        "<expression>a</expression></inVariable>"
        "<inOutVariable localId=\"2\" height=\"20\" width=\"60\" negatedOut=\"true\">"
        "<position x=\"100\" y=\"0\"/><connectionPointIn><relPosition x=\"0\" y=\"10\"/>"
        "<connection refLocalId=\"1\"/></connectionPointIn>"
        "<connectionPointOut><relPosition x=\"60\" y=\"10\"/></connectionPointOut>"
        "<expression>total</expression></inOutVariable>"
        "<block localId=\"3\" typeName=\"divf\"><position x=\"250\" y=\"0\"/><inputVariables>"
        "<variable formalParameter=\"I1\"><connectionPointIn><connection refLocalId=\"2\"/>"
        "</connectionPointIn></variable><variable formalParameter=\"I2\"><connectionPointIn/></variable>"
        "</inputVariables><inOutVariables/><outputVariables><variable formalParameter=\"O1\">"
        "<connectionPointOut/></variable></outputVariables></block>"
        "</FBD></body></pou></pous></types><instances><configurations/></instances></project>\n");
    QVERIFY2(schemaProblem(xml).isEmpty(), qPrintable(schemaProblem(xml)));
    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, QStringLiteral("inout.xml"), error);
    QVERIFY2(document, qPrintable(error));
    Diagram diagram(&m_libraries);
    QStringList messages;
    QVERIFY2(document->load(diagram, QString(), &messages, error), qPrintable(error));
    QCOMPARE(messages, QStringList());
    QCOMPARE(diagram.dump(), PlcopenCheck::diagramLines(xml));
    QVERIFY(diagram.dump().contains(QStringLiteral("inout 2 total at 100,0 in: out:")));
    QCOMPARE(diagram.element(2)->kind, DiagramElement::InOutVariable);
    QVERIFY(diagram.wireInto({2, QString()}));
    QVERIFY(diagram.wireInto({3, QStringLiteral("I1")}));
    QCOMPARE(diagram.label(2), QStringLiteral("in/out variable 2 (total)"));
    const BlockShape shape = shapeOf(*diagram.element(2));
    QCOMPARE(shape.inputs().size(), 1);
    QCOMPARE(shape.outputs().size(), 1);
    // Drawn in the file's size, the pins at its middle.
    QCOMPARE(shape.box().size(), QSizeF(60, 20));
    QCOMPARE(shape.inputTip(0).y(), 10.0);
    QCOMPARE(shapeOf(*diagram.element(1)).box().size(), QSizeF(40, 20));
    QCOMPARE(shapeOf(*diagram.element(1)).outputTip(0), QPointF(40 + BlockShape::PinLength, 10));
    QCOMPARE(document->toXml(diagram), xml);

    // Moved: only it changes, its other attributes kept; reread the same.
    MoveCommand move(&diagram, {2}, QPointF(0, 40));
    move.redo();
    const QByteArray moved = checkedSave(*document, diagram);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(moved.contains("negatedOut=\"true\""));

    // Deleted with both its wires, then back.
    const QString before = diagram.dump();
    DeleteCommand remove(&diagram, {2}, {});
    remove.redo();
    QVERIFY(!diagram.wireInto({3, QStringLiteral("I1")}));
    remove.undo();
    QCOMPARE(diagram.dump(), before);

    // Copied with the block it feeds: the copy keeps its kind and the wire.
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    QVERIFY2(document->readFragment(document->writeFragment(diagram, {2, 3}), diagram, QPointF(0, 200), elements,
                                    wires, error),
             qPrintable(error));
    QCOMPARE(int(elements.size()), 2);
    QCOMPARE(elements[0]->kind, DiagramElement::InOutVariable);
    QCOMPARE(int(wires.size()), 1);
    pasteAndCheck(diagram, *document, std::move(elements), std::move(wires));
    if (QTest::currentTestFailed())
        return;

    // Drawn: the picture is wider than the block alone, the variables in it.
    const QImage picture = DiagramPicture::render(diagram);
    QVERIFY(picture.width() > 300);
}

// A comment of another tool's body: shown in the file's size with its
// text, one line per paragraph; moved, it keeps its formatted text and
// size; it goes and comes back; a copy of it is a comment with the same
// text; saved, it is what a reader of the tests' own reads.
void tst_Diagram::comments()
{
    QByteArray xml = readFile(QStringLiteral(PREFIXED_PROJECT));
    xml.replace("<xhtml:p xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">note</xhtml:p>",
                "<xhtml:div xmlns:xhtml=\"http://www.w3.org/1999/xhtml\"><xhtml:p>first <xhtml:b>line</xhtml:b>"
                "</xhtml:p><xhtml:p>second</xhtml:p></xhtml:div>");
    QVERIFY(xml.contains("second"));
    QVERIFY2(schemaProblem(xml).isEmpty(), qPrintable(schemaProblem(xml)));
    QString error;
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("script.xml"), diagram);
    QVERIFY(document);
    const DiagramElement *comment = diagram.element(3);
    QVERIFY(comment);
    QCOMPARE(comment->kind, DiagramElement::Comment);
    QCOMPARE(comment->expression, QStringLiteral("first line\nsecond"));
    QCOMPARE(diagram.label(3), QStringLiteral("comment 3"));
    const BlockShape shape = shapeOf(*comment);
    QCOMPARE(shape.box().size(), QSizeF(100, 30));
    QVERIFY(shape.inputs().isEmpty() && shape.outputs().isEmpty());
    QCOMPARE(diagram.dump(), PlcopenCheck::diagramLines(xml));
    QVERIFY(diagram.dump().contains(QStringLiteral("comment 3 first line\\nsecond at 0,-60 in: out:")));
    QCOMPARE(document->toXml(diagram), xml);

    MoveCommand move(&diagram, {3}, QPointF(20, 0));
    move.redo();
    const QByteArray moved = checkedSave(*document, diagram);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(moved.contains("<xhtml:b>line</xhtml:b>"));
    QVERIFY(moved.contains("localId=\"3\" height=\"30\" width=\"100\""));

    DeleteCommand remove(&diagram, {3}, {});
    remove.redo();
    const QByteArray without = document->toXml(diagram);
    QVERIFY(!without.contains("second"));
    remove.undo();
    QCOMPARE(PlcopenCheck::diagramLines(document->toXml(diagram)), diagram.dump());

    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    QVERIFY2(document->readFragment(document->writeFragment(diagram, {3}), diagram, QPointF(0, 300), elements,
                                    wires, error),
             qPrintable(error));
    QCOMPARE(int(elements.size()), 1);
    QCOMPARE(elements[0]->kind, DiagramElement::Comment);
    QCOMPARE(elements[0]->expression, comment->expression);
    QCOMPARE(elements[0]->size, QSizeF(100, 30));
    pasteAndCheck(diagram, *document, std::move(elements), std::move(wires));

    // Its text edited: the file's formatting gives way to the new lines,
    // its size stays.
    TextCommand edit(&diagram, 3, QStringLiteral("one\ntwo"));
    edit.redo();
    const QByteArray edited = checkedSave(*document, diagram);
    QVERIFY(PlcopenCheck::diagramLines(edited).contains(QStringLiteral("comment 3 one\\ntwo at")));
    QCOMPARE(edited.count("second"), 1); // the copy's
    QVERIFY(edited.contains("localId=\"3\" height=\"30\" width=\"100\""));
}

// A connector and its continuation: the wire into the connector is a wire
// of the diagram, both ends are elements with their name, moved and copied
// as such, and written back as the file had them.
void tst_Diagram::connectorPairs()
{
    const QByteArray xml = readFile(QStringLiteral(PREFIXED_PROJECT));
    QString error;
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("script.xml"), diagram);
    QVERIFY(document);
    QCOMPARE(diagram.element(4)->kind, DiagramElement::Connector);
    QCOMPARE(diagram.element(5)->kind, DiagramElement::Continuation);
    QCOMPARE(diagram.label(4), QStringLiteral("connector 4 (c)"));
    QCOMPARE(diagram.label(5), QStringLiteral("continuation 5 (c)"));
    const Wire *into = diagram.wireInto({4, QString()});
    QVERIFY(into);
    QCOMPARE(into->from, (PortRef{1, QStringLiteral("O1")}));
    QVERIFY(diagram.hasPort({5, QString()}, false));
    QVERIFY(!diagram.hasPort({5, QString()}, true));
    QCOMPARE(diagram.dump(), PlcopenCheck::diagramLines(xml));

    // The continuation moved: it alone is written anew, its name kept.
    MoveCommand move(&diagram, {5}, QPointF(0, 50));
    move.redo();
    const QByteArray moved = checkedSave(*document, diagram);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(attributesIn(moved, 5, QString(), {QStringLiteral("name")}), QStringList{QStringLiteral("name=c")});
    QCOMPARE(attributesIn(moved, 4, QStringLiteral("position"), {QStringLiteral("x"), QStringLiteral("y")}),
             (QStringList{QStringLiteral("x= y="), QStringLiteral("x=100 y=100"), QStringLiteral("x=100 y=110"),
                          QStringLiteral("x=60 y=40")}));

    // Deleted, the connector takes its wire; back, both are there again.
    const QString before = diagram.dump();
    DeleteCommand remove(&diagram, {4}, {});
    remove.redo();
    QVERIFY(diagram.wiresOf(1).size() == 1);
    remove.undo();
    QCOMPARE(diagram.dump(), before);

    // The pair copied with the block: kinds, names and the wire between.
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    QVERIFY2(document->readFragment(document->writeFragment(diagram, {1, 4, 5}), diagram, QPointF(0, 400),
                                    elements, wires, error),
             qPrintable(error));
    QCOMPARE(int(elements.size()), 3);
    QCOMPARE(elements[1]->kind, DiagramElement::Connector);
    QCOMPARE(elements[2]->kind, DiagramElement::Continuation);
    QCOMPARE(elements[2]->expression, QStringLiteral("c"));
    QCOMPARE(int(wires.size()), 1);
    QCOMPARE(wires[0].to.element, elements[1]->id);
    pasteAndCheck(diagram, *document, std::move(elements), std::move(wires));
}

void tst_Diagram::otherToolsIds_data()
{
    QTest::addColumn<QStringList>("ids"); // for the seed's elements 1, 2, 3
    QTest::addColumn<ElementId>("newId");
    QTest::newRow("from 10,000,000,000")
        << QStringList{QStringLiteral("10000000001"), QStringLiteral("10000000002"), QStringLiteral("10000000000")}
        << ElementId(10000000003);
    QTest::newRow("0 among them") << QStringList{QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("7")}
                                  << ElementId(8);
    QTest::newRow("the highest unsigned long")
        << QStringList{QStringLiteral("18446744073709551615"), QStringLiteral("3"), QStringLiteral("2")}
        << ElementId(1);
    QTest::newRow("both ends") << QStringList{QStringLiteral("0"), QStringLiteral("18446744073709551615"),
                                              QStringLiteral("1")}
                               << ElementId(2);
}

// Another tool's ids are the file's: read, shown, written back as they are,
// and new elements take ids none of them has.
void tst_Diagram::otherToolsIds()
{
    QFETCH(QStringList, ids);
    QFETCH(ElementId, newId);
    Diagram seeded(&m_libraries);
    seed(seeded);
    QByteArray xml = DiagramDocument::create()->toXml(seeded);
    for (const char *attribute : {"localId", "refLocalId"}) {
        for (int n = 1; n <= 3; ++n)
            xml.replace(QByteArray(" ") + attribute + "=\"" + QByteArray::number(n) + '"',
                        QByteArray(" ") + attribute + "=\"#" + ids.at(n - 1).toLatin1() + '"');
    }
    xml.replace("=\"#", "=\"");
    QVERIFY2(schemaProblem(xml).isEmpty(), qPrintable(schemaProblem(xml)));

    QString error;
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("ids.xml"), diagram);
    QVERIFY(document);
    QCOMPARE(diagram.dump(), PlcopenCheck::diagramLines(xml));
    QCOMPARE(int(diagram.elements().size()), 3);
    QCOMPARE(canonical(document->toXml(diagram)), canonical(xml));

    // Moved, the element keeps its id, and so do the wires naming it.
    const ElementId first = ids.at(0).toULongLong();
    MoveCommand move(&diagram, {first}, QPointF(0, 50));
    move.redo();
    const QByteArray moved = checkedSave(*document, diagram);
    QCOMPARE(attributesIn(moved, first, QStringLiteral("position"), {QStringLiteral("y")}),
             (QStringList{QStringLiteral("y="), QStringLiteral("y=50")}));

    // A new block, deleted, and another: never an id of the file's, nor
    // the deleted one's, which its undo brings back.
    std::vector<std::unique_ptr<DiagramElement>> one;
    one.push_back(diagram.makeBlock(QStringLiteral("divf"), QPointF(400, 0)));
    PlaceCommand place(&diagram, std::move(one), {}, QString());
    place.redo();
    QCOMPARE(place.ids(), std::vector<ElementId>{newId});
    DeleteCommand remove(&diagram, {newId}, {});
    remove.redo();
    std::vector<std::unique_ptr<DiagramElement>> other;
    other.push_back(diagram.makeBlock(QStringLiteral("divf"), QPointF(400, 200)));
    const ElementId otherId = other.front()->id;
    QVERIFY(otherId != newId && !ids.contains(QString::number(otherId)));
    PlaceCommand again(&diagram, std::move(other), {}, QString());
    again.redo();
    remove.undo();
    QVERIFY(diagram.element(newId) && diagram.element(otherId));
    checkedSave(*document, diagram);
}

// The elements a palette offers beside the blocks, placed, wired, given
// their text and undone, as the editor does without a window.
void tst_Diagram::newLanguageElements()
{
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    document->attach(diagram);
    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    using New = EditingController::NewElement;
    const ElementId in = editing.placeElement(New::InVariable, QPointF(0, 0)).at(0);
    const ElementId constant = editing.placeElement(New::Constant, QPointF(0, 60)).at(0);
    const ElementId block = editing.place(QStringLiteral("divf"), QPointF(100, 0));
    const ElementId out = editing.placeElement(New::OutVariable, QPointF(300, 0)).at(0);
    const ElementId inOut = editing.placeElement(New::InOutVariable, QPointF(300, 100)).at(0);
    const std::vector<ElementId> pair = editing.placeElement(New::ConnectorPair, QPointF(0, 200));
    const std::vector<ElementId> second = editing.placeElement(New::ConnectorPair, QPointF(0, 300));
    const ElementId comment = editing.placeElement(New::Comment, QPointF(0, -80)).at(0);
    QCOMPARE(int(pair.size()), 2);
    QCOMPARE(diagram.element(pair[0])->kind, DiagramElement::Connector);
    QCOMPARE(diagram.element(pair[1])->kind, DiagramElement::Continuation);
    QCOMPARE(diagram.element(pair[1])->expression, diagram.element(pair[0])->expression);
    QVERIFY(diagram.element(second[0])->expression != diagram.element(pair[0])->expression);
    QCOMPARE(diagram.element(constant)->kind, DiagramElement::InVariable);
    QCOMPARE(diagram.element(inOut)->kind, DiagramElement::InOutVariable);
    editing.connectWire({{in, QString()}, {block, QStringLiteral("I1")}});
    editing.connectWire({{constant, QString()}, {block, QStringLiteral("I2")}});
    editing.connectWire({{block, QStringLiteral("O1")}, {pair[0], QString()}});
    editing.connectWire({{pair[1], QString()}, {out, QString()}});
    const int placed = int(done.size());

    // Texts: one step each; the same text, or an element without one, none.
    editing.setText(in, QStringLiteral("speed"));
    editing.setText(constant, QStringLiteral("REAL#2.5"));
    editing.setText(comment, QStringLiteral("first line\nsecond line"));
    editing.setText(pair[0], QStringLiteral("link"));
    editing.setText(pair[1], QStringLiteral("link"));
    editing.setText(in, QStringLiteral("speed"));
    editing.setText(block, QStringLiteral("not a block's"));
    QCOMPARE(int(done.size()), placed + 5);
    QCOMPARE(diagram.element(block)->expression, QString());
    const QByteArray saved = checkedSave(*document, diagram);
    QVERIFY(PlcopenCheck::diagramLines(saved).contains(
        QStringLiteral("comment %1 first line\\nsecond line").arg(comment)));
    QVERIFY(PlcopenCheck::diagramLines(saved).contains(QStringLiteral("in %1 REAL#2.5").arg(constant)));

    // Undone back to the placed elements: their first texts, in the file too.
    const QString placedDump = [&] {
        for (int n = int(done.size()) - 1; n >= placed; --n)
            done[n]->undo();
        return diagram.dump();
    }();
    QCOMPARE(diagram.element(in)->expression, QStringLiteral("in"));
    QCOMPARE(diagram.element(comment)->expression, QStringLiteral("Comment"));
    checkedSave(*document, diagram);
    for (int n = placed; n < int(done.size()); ++n)
        done[n]->redo();
    QCOMPARE(diagram.element(pair[1])->expression, QStringLiteral("link"));
    QVERIFY(diagram.dump() != placedDump);
    checkedSave(*document, diagram);
}

void tst_Diagram::arrangeTheSelection_data()
{
    using How = Arrangement::How;
    QTest::addColumn<int>("how");
    QTest::addColumn<QList<int>>("chosen"); // of A, B, C: 0, 1, 2
    QTest::addColumn<QList<QPointF>>("after");
    // Boxes: A 40x20 at (0,0), B 60x30 at (100,50), C 20x20 at (300,10).
    const QPointF a(0, 0), b(100, 50), c(300, 10);
    QTest::newRow("left") << int(How::Left) << QList<int>{0, 1} << QList<QPointF>{a, {0, 50}, c};
    QTest::newRow("right") << int(How::Right) << QList<int>{0, 1, 2} << QList<QPointF>{{280, 0}, {260, 50}, c};
    QTest::newRow("top") << int(How::Top) << QList<int>{1, 2} << QList<QPointF>{a, {100, 10}, c};
    QTest::newRow("bottom") << int(How::Bottom) << QList<int>{0, 2} << QList<QPointF>{{0, 10}, b, c};
    QTest::newRow("horizontal centres")
        << int(How::HorizontalCentres) << QList<int>{0, 1} << QList<QPointF>{{60, 0}, {50, 50}, c};
    QTest::newRow("vertical centres") << int(How::VerticalCentres) << QList<int>{0, 1, 2}
                                      << QList<QPointF>{{0, 30}, {100, 25}, {300, 30}};
    QTest::newRow("distributed across")
        << int(How::DistributeHorizontally) << QList<int>{0, 1, 2} << QList<QPointF>{a, {140, 50}, c};
    QTest::newRow("distributed down") << int(How::DistributeVertically) << QList<int>{0, 1, 2}
                                      << QList<QPointF>{a, b, {300, 25}};
    QTest::newRow("one aligned") << int(How::Left) << QList<int>{1} << QList<QPointF>{a, b, c};
    QTest::newRow("two distributed") << int(How::DistributeHorizontally) << QList<int>{0, 1}
                                     << QList<QPointF>{a, b, c};
}

// Aligned and distributed by the boxes drawn, one undo step, saved.
void tst_Diagram::arrangeTheSelection()
{
    QFETCH(int, how);
    QFETCH(QList<int>, chosen);
    QFETCH(QList<QPointF>, after);
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    document->attach(diagram);
    std::vector<ElementId> ids;
    const std::pair<QPointF, QSizeF> boxes[] = {{{0, 0}, {40, 20}}, {{100, 50}, {60, 30}}, {{300, 10}, {20, 20}}};
    for (const auto &box : boxes) {
        auto element = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("v"), box.first);
        element->size = box.second;
        ids.push_back(element->id);
        diagram.insertElement(std::move(element));
    }
    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    std::set<ElementId> selection;
    for (const int index : chosen)
        selection.insert(ids[index]);
    const QString before = diagram.dump();
    editing.placeEach(Arrangement::arrange(diagram, selection, Arrangement::How(how)), QStringLiteral("Arrange"));
    QList<QPointF> positions;
    for (const ElementId id : ids)
        positions << diagram.element(id)->position;
    QCOMPARE(positions, after);
    QCOMPARE(int(done.size()), diagram.dump() == before ? 0 : 1);
    checkedSave(*document, diagram);
    if (!done.empty()) {
        done.front()->undo();
        QCOMPARE(diagram.dump(), before);
    }
}

void tst_Diagram::orderByDataFlow_data()
{
    QTest::addColumn<DiagramBuild>("build");
    QTest::addColumn<QStringList>("orders"); // "id=order", by id
    QTest::addColumn<QStringList>("feedback");
    const auto put = [](Diagram &diagram, DiagramElement::Kind kind, const QPointF &at, const QString &text = {}) {
        auto element = kind == DiagramElement::Block ? diagram.makeBlock(QStringLiteral("divf"), at)
                                                     : diagram.makeElement(kind, text, at);
        const ElementId id = element->id;
        diagram.insertElement(std::move(element));
        return id;
    };
    const QString o1 = QStringLiteral("O1");
    const QString i1 = QStringLiteral("I1");
    QTest::newRow("a chain drawn right to left") << DiagramBuild([=](Diagram &d) {
        const ElementId last = put(d, DiagramElement::Block, {400, 0});
        const ElementId middle = put(d, DiagramElement::Block, {200, 0});
        const ElementId first = put(d, DiagramElement::Block, {0, 0});
        const ElementId out = put(d, DiagramElement::OutVariable, {600, 0}, QStringLiteral("y"));
        d.addWire({{first, o1}, {middle, i1}});
        d.addWire({{middle, o1}, {last, i1}});
        d.addWire({{last, o1}, {out, QString()}});
    }) << QStringList{QStringLiteral("1=3"), QStringLiteral("2=2"), QStringLiteral("3=1"), QStringLiteral("4=4")}
                                                 << QStringList();
    QTest::newRow("unrelated: top to bottom, left to right") << DiagramBuild([=](Diagram &d) {
        put(d, DiagramElement::Block, {200, 100});
        put(d, DiagramElement::Block, {0, 100});
        put(d, DiagramElement::Block, {100, 0});
    }) << QStringList{QStringLiteral("1=3"), QStringLiteral("2=2"), QStringLiteral("3=1")}
                                                             << QStringList();
    QTest::newRow("through a connector pair") << DiagramBuild([=](Diagram &d) {
        const ElementId feeds = put(d, DiagramElement::Block, {0, 0});
        const ElementId connector = put(d, DiagramElement::Connector, {100, 0}, QStringLiteral("c"));
        const ElementId continuation = put(d, DiagramElement::Continuation, {0, -200}, QStringLiteral("c"));
        const ElementId reads = put(d, DiagramElement::Block, {100, -200});
        d.addWire({{feeds, o1}, {connector, QString()}});
        d.addWire({{continuation, QString()}, {reads, i1}});
    }) << QStringList{QStringLiteral("1=1"), QStringLiteral("4=2")}
                                              << QStringList();
    QTest::newRow("a loop, broken at its first block")
        << DiagramBuild([=](Diagram &d) {
               const ElementId second = put(d, DiagramElement::Block, {200, 0});
               const ElementId first = put(d, DiagramElement::Block, {0, 0});
               d.addWire({{first, o1}, {second, i1}});
               d.addWire({{second, o1}, {first, QStringLiteral("I2")}});
           })
        << QStringList{QStringLiteral("1=2"), QStringLiteral("2=1")}
        << QStringList{QStringLiteral("wire from O1 of block 1 to I2 of block 2")};
    QTest::newRow("a jump and a return")
        << DiagramBuild([=](Diagram &d) {
               const ElementId condition = put(d, DiagramElement::InVariable, {0, 0}, QStringLiteral("skip"));
               const ElementId jump = put(d, DiagramElement::Jump, {100, 0}, QStringLiteral("done"));
               put(d, DiagramElement::Label, {0, 100}, QStringLiteral("done"));
               const ElementId value = put(d, DiagramElement::InVariable, {0, 200}, QStringLiteral("TRUE"));
               const ElementId back = put(d, DiagramElement::Return, {100, 200});
               d.addWire({{condition, QString()}, {jump, QString()}});
               d.addWire({{value, QString()}, {back, QString()}});
           })
        << QStringList{QStringLiteral("1=1"), QStringLiteral("2=2"), QStringLiteral("3=3"), QStringLiteral("4=4"),
                       QStringLiteral("5=5")}
        << QStringList();
}

// The body numbered by data flow, one undo step, written as the file's
// executionOrderId; one place changed by hand swaps with the element there.
void tst_Diagram::orderByDataFlow()
{
    QFETCH(DiagramBuild, build);
    QFETCH(QStringList, orders);
    QFETCH(QStringList, feedback);
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    document->attach(diagram);
    build(diagram);
    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    QSignalSpy said(&editing, &EditingController::message);
    editing.orderByDataFlow();
    QCOMPARE(int(done.size()), 1);
    QStringList numbered;
    for (const auto &entry : diagram.elements()) {
        if (entry.second->executionOrder)
            numbered << QStringLiteral("%1=%2").arg(entry.first).arg(entry.second->executionOrder);
    }
    QCOMPARE(numbered, orders);
    QStringList saidWires;
    for (const QList<QVariant> &message : said)
        saidWires << message.at(1).toString().section(QStringLiteral(" is read"), 0, 0);
    QCOMPARE(saidWires, feedback);
    const QByteArray saved = checkedSave(*document, diagram);
    for (const QString &order : orders)
        QCOMPARE(attributesIn(saved, order.section(QLatin1Char('='), 0, 0).toULongLong(), QString(),
                              {QStringLiteral("executionOrderId")}),
                 QStringList{QStringLiteral("executionOrderId=") + order.section(QLatin1Char('='), 1)});

    // The last one put first: the first takes its place.
    const ElementId last = orders.last().section(QLatin1Char('='), 0, 0).toULongLong();
    const qint64 lastPlace = diagram.element(last)->executionOrder;
    const ElementId first = std::find_if(diagram.elements().begin(), diagram.elements().end(), [](const auto &e) {
                                return e.second->executionOrder == 1;
                            })->first;
    editing.setExecutionOrder(last, 1);
    QCOMPARE(int(done.size()), last == first ? 1 : 2);
    QCOMPARE(diagram.element(last)->executionOrder, qint64(1));
    QCOMPARE(diagram.element(first)->executionOrder, last == first ? 1 : lastPlace);
    while (!done.empty()) {
        done.back()->undo();
        done.pop_back();
    }
    for (const auto &entry : diagram.elements())
        QCOMPARE(entry.second->executionOrder, qint64(0));
    const QByteArray unnumbered = checkedSave(*document, diagram);
    QVERIFY(!unnumbered.contains("executionOrderId"));
}

// A jump to a label, a return, and another tool's element: shown with
// their pins and wires, moved, rewired, deleted and copied, and written
// back with all they hold.
void tst_Diagram::jumpsAndOtherToolsElements()
{
    const QByteArray xml = readFile(QStringLiteral(JUMPS_PROJECT));
    QString error;
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("jumps.xml"), diagram);
    QVERIFY(document);
    QCOMPARE(diagram.dump(), PlcopenCheck::diagramLines(xml));
    QCOMPARE(diagram.label(2), QStringLiteral("jump 2 (to done)"));
    QCOMPARE(diagram.label(4), QStringLiteral("label 4 (done)"));
    QCOMPARE(diagram.label(5), QStringLiteral("return 5"));
    QCOMPARE(diagram.label(7), QStringLiteral("another tool's element 7 (SCALE)"));
    QCOMPARE(diagram.element(7)->inputs(), (QStringList{QStringLiteral("IN1"), QStringLiteral("IN2")}));
    QCOMPARE(diagram.wireInto({2, QString()})->from, (PortRef{1, QString()}));
    QCOMPARE(diagram.wireInto({8, QString()})->from, (PortRef{7, QStringLiteral("Q")}));
    QCOMPARE(canonical(document->toXml(diagram)), canonical(xml));
    // The block's instance name and pin modifiers: found, and drawn.
    QCOMPARE(diagram.element(3)->instanceName, QStringLiteral("div1"));
    QCOMPARE(diagram.search(QStringLiteral("DIV1")), std::vector<ElementId>{3});
    QCOMPARE(diagram.element(3)->pinMarks().negatedInputs, QStringList{QStringLiteral("I1")});
    QCOMPARE(diagram.element(3)->pinMarks().risingInputs, QStringList{QStringLiteral("I2")});
    QCOMPARE(diagram.element(3)->pinMarks().negatedOutputs, QStringList{QStringLiteral("O1")});
    {
        const auto inkAt = [](const BlockShape &shape, const QRectF &area) {
            QImage image(shape.bounds().size().toSize() + QSize(2, 2), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.translate(-shape.bounds().topLeft() + QPointF(1, 1));
            shape.paint(&painter);
            painter.end();
            int ink = 0;
            const QRect pixels = area.translated(-shape.bounds().topLeft() + QPointF(1, 1)).toRect();
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    ink += image.pixelColor(x, y).lightness() < 160; // ink, not the box's paper
            }
            return ink;
        };
        DiagramElement plain;
        plain.typeName = QStringLiteral("divf");
        diagram.makeBlockOf(plain);
        const BlockShape marked = shapeOf(*diagram.element(3));
        const BlockShape unmarked = shapeOf(plain);
        // A circle's worth left of I1 where the box meets it; a chevron
        // inside the box at I2; the name above the box.
        const QPointF i1(marked.box().left(), marked.inputTip(0).y());
        const QPointF i2(marked.box().left(), marked.inputTip(1).y());
        const QRectF circle(i1 + QPointF(-6, -4), QSizeF(5, 8));
        const QRectF chevron(i2 + QPointF(1, -4), QSizeF(4, 8));
        QVERIFY(inkAt(marked, circle) > inkAt(unmarked, circle) + 4);
        QVERIFY(inkAt(marked, chevron) > inkAt(unmarked, chevron) + 2);
        QCOMPARE(marked.bounds().top(), marked.box().top() - BlockShape::RowHeight);
        QVERIFY(inkAt(marked, QRectF(marked.box().left(), marked.bounds().top(), marked.box().width(), 16)) > 10);
    }

    // Moved and unwired, each keeps what the file gave it.
    MoveCommand move(&diagram, {2, 3, 4, 7}, QPointF(0, 30));
    move.redo();
    DisconnectCommand unwire(&diagram, {{3, QStringLiteral("O1")}, {7, QStringLiteral("IN1")}});
    unwire.redo();
    const QByteArray edited = checkedSave(*document, diagram);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(attributesIn(edited, 7, QStringLiteral("variable"),
                          {QStringLiteral("formalParameter"), QStringLiteral("negated")}),
             (QStringList{
                 QStringLiteral("formalParameter= negated="), QStringLiteral("formalParameter=IN1 negated=true"),
                 QStringLiteral("formalParameter=IN2 negated="), QStringLiteral("formalParameter=ACC negated="),
                 QStringLiteral("formalParameter=Q negated=")}));
    QCOMPARE(attributesIn(edited, 7, QStringLiteral("scale"), {QStringLiteral("factor")}),
             (QStringList{QStringLiteral("factor="), QStringLiteral("factor=2.5")}));
    QCOMPARE(attributesIn(edited, 7, QStringLiteral("p"), {}).size(), 3);
    QCOMPARE(attributesIn(edited, 2, QStringLiteral("p"), {QStringLiteral("label")}),
             (QStringList{QStringLiteral("label=done"), QStringLiteral("label=")}));
    QCOMPARE(attributesIn(edited, 3, QStringLiteral("variable"),
                          {QStringLiteral("formalParameter"), QStringLiteral("negated"), QStringLiteral("edge")}),
             (QStringList{QStringLiteral("formalParameter= negated= edge="),
                          QStringLiteral("formalParameter=I1 negated=true edge="),
                          QStringLiteral("formalParameter=I2 negated= edge=rising"),
                          QStringLiteral("formalParameter=O1 negated=true edge=")}));
    QCOMPARE(attributesIn(edited, 4, QStringLiteral("position"), {QStringLiteral("y")}),
             (QStringList{QStringLiteral("y="), QStringLiteral("y=230")}));

    // Deleted with their wires, gone from the file; and back.
    const QString before = diagram.dump();
    std::vector<Wire> theirWires = diagram.wiresOf(7);
    for (const Wire &wire : diagram.wiresOf(2))
        theirWires.push_back(wire);
    DeleteCommand remove(&diagram, {2, 4, 7}, theirWires);
    remove.redo();
    QVERIFY(!diagram.wireInto({8, QString()}));
    const QByteArray deleted = checkedSave(*document, diagram);
    QVERIFY(!deleted.contains("<jump") && !deleted.contains("<label") && !deleted.contains("<vendorElement"));
    remove.undo();
    QCOMPARE(diagram.dump(), before);

    // Copied: the jump with what decides it, the return, the element.
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    QVERIFY2(document->readFragment(document->writeFragment(diagram, {1, 2, 5, 7}), diagram, QPointF(400, 0),
                                    elements, wires, error),
             qPrintable(error));
    QCOMPARE(int(elements.size()), 4);
    QCOMPARE(elements[1]->kind, DiagramElement::Jump);
    QCOMPARE(elements[2]->kind, DiagramElement::Return);
    QCOMPARE(elements[3]->kind, DiagramElement::VendorElement);
    QCOMPARE(elements[3]->outputs(), QStringList{QStringLiteral("Q")});
    QCOMPARE(int(wires.size()), 1);
    pasteAndCheck(diagram, *document, std::move(elements), std::move(wires));
}

// A block another tool laid out is drawn as the file has it: its box in the
// file's size, each pin at its relPosition, so the file's wires meet them.
// Measured on the picture, against the file as the tests' reader finds it.
// A port change lays the block out as its own; undone, the file's again.
void tst_Diagram::blocksInTheFilesLayout_data()
{
    QTest::addColumn<ElementId>("id");
    QTest::addColumn<bool>("changesPorts");
    QTest::newRow("division block") << ElementId(3) << true;
    QTest::newRow("another tool's element") << ElementId(7) << false;
}

void tst_Diagram::blocksInTheFilesLayout()
{
    QFETCH(ElementId, id);
    QFETCH(bool, changesPorts);
    const QByteArray xml = readFile(QStringLiteral(JUMPS_PROJECT));
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("jumps.xml"), diagram);
    QVERIFY(document);

    const auto number = [](const QString &pair) { return pair.section(QLatin1Char('='), 1).toDouble(); };
    const QStringList self = attributesIn(xml, id, QString(), {QStringLiteral("width"), QStringLiteral("height")});
    const QStringList position = attributesIn(xml, id, QStringLiteral("position"),
                                              {QStringLiteral("x"), QStringLiteral("y")});
    QCOMPARE(self.size(), 1);
    QVERIFY(position.size() >= 2);
    const QSizeF size(number(self[0].section(QLatin1Char(' '), 0, 0)),
                      number(self[0].section(QLatin1Char(' '), 1, 1)));
    const QPointF at(number(position[1].section(QLatin1Char(' '), 0, 0)),
                     number(position[1].section(QLatin1Char(' '), 1, 1)));
    // The file's relPositions of the pins in its inputVariables and
    // outputVariables (an in/out pin is not drawn).
    std::vector<QPointF> pins;
    {
        QXmlStreamReader reader(xml);
        QStringList path;
        int elementDepth = 0; // where the element starts; 0 outside it
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::EndElement) {
                if (path.size() == elementDepth)
                    elementDepth = 0;
                path.removeLast();
            } else if (token == QXmlStreamReader::StartElement) {
                path << reader.name().toString();
                if (reader.attributes().value(QLatin1String("localId")) == QString::number(id))
                    elementDepth = int(path.size());
                const QString list = path.size() >= 4 ? path.at(path.size() - 4) : QString();
                if (elementDepth && path.size() == elementDepth + 4
                    && reader.name() == QLatin1String("relPosition")
                    && (list == QLatin1String("inputVariables") || list == QLatin1String("outputVariables")))
                    pins.emplace_back(reader.attributes().value(QLatin1String("x")).toDouble(),
                                      reader.attributes().value(QLatin1String("y")).toDouble());
            }
        }
    }
    QVERIFY(pins.size() >= 3);

    const auto inkAlong = [&diagram](const QPointF &from, const QPointF &to) {
        const QImage picture = DiagramPicture::render(diagram);
        const QPointF origin = DiagramPicture::bounds(diagram).topLeft();
        int ink = 0;
        int steps = 0;
        for (qreal t = 0; t <= 1; t += 1.0 / 32, ++steps) {
            const QPoint pixel = (from + (to - from) * t - origin).toPoint();
            int darkest = 255;
            for (int dy = -1; dy <= 1; ++dy) { // a line may fall between two rows
                const QPoint near(pixel.x(), pixel.y() + dy);
                if (picture.rect().contains(near))
                    darkest = qMin(darkest, picture.pixelColor(near).lightness());
            }
            ink += darkest < 160;
        }
        return double(ink) / steps;
    };
    const auto drawnAsFiled = [&] {
        bool ok = true;
        // The box's right and bottom sides where the file puts them (the
        // other tool's element's outline is dashed).
        ok = ok && inkAlong(at + QPointF(size.width(), 6), at + QPointF(size.width(), size.height() - 6)) > 0.4;
        ok = ok && inkAlong(at + QPointF(6, size.height()), at + QPointF(size.width() - 6, size.height())) > 0.4;
        // Each pin's stub at its height, outside the box.
        for (const QPointF &pin : pins) {
            const qreal outward = pin.x() > size.width() / 2 ? 1 : -1;
            const QPointF edge = at + pin;
            ok = ok && inkAlong(edge + QPointF(outward * 8, 0), edge + QPointF(outward * 14, 0)) > 0.9;
        }
        return ok;
    };
    QVERIFY(drawnAsFiled());
    // Nothing of a box of its own size below or beside the file's.
    QVERIFY(inkAlong(at + QPointF(-1, size.height() + 6), at + QPointF(-1, size.height() + 20)) < 0.1);
    // The file's wire out of the block meets its pin on a straight line.
    if (id == 3) {
        const QPolygonF line = DiagramPicture::wireLine(diagram, *diagram.wireInto({7, QStringLiteral("IN1")}));
        QCOMPARE(line.first().y(), at.y() + pins.back().y());
        QCOMPARE(line.last().y(), line.first().y());
    }
    if (!changesPorts)
        return;

    PropertyCommand grow(&diagram, id, QByteArrayLiteral("SwitchFNum"), 3);
    grow.redo();
    QVERIFY(!drawnAsFiled());
    const BlockShape own = shapeOf(*diagram.element(id));
    QVERIFY(own.box().height() > size.height());
    const QByteArray grown = checkedSave(*document, diagram);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(attributesIn(grown, id, QString(), {QStringLiteral("width"), QStringLiteral("height")}),
             QStringList{QStringLiteral("width=%1 height=%2").arg(own.box().width()).arg(own.box().height())});
    QVERIFY(attributesIn(grown, id, QStringLiteral("relPosition"), {QStringLiteral("y")}).size() == 1);
    grow.undo();
    QVERIFY(drawnAsFiled());
    QCOMPARE(canonical(document->toXml(diagram)), canonical(xml));
}

// Other tools' projects are drawn without overlaps their files do not
// have: two elements' boxes meet on the canvas only where the boxes the
// file gives them (read here with a plain reader) meet too.
void tst_Diagram::noOverlapsTheFileLacks_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("foreign") << QStringLiteral(FOREIGN_PROJECT);
    QTest::newRow("prefixed") << QStringLiteral(PREFIXED_PROJECT);
    QTest::newRow("jumps") << QStringLiteral(JUMPS_PROJECT);
}

void tst_Diagram::noOverlapsTheFileLacks()
{
    QFETCH(QString, fixture);
    const QByteArray xml = readFile(fixture);
    std::map<ElementId, QRectF> filed;
    {
        QXmlStreamReader reader(xml);
        QStringList path;
        ElementId current = 0;
        QSizeF size;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::EndElement) {
                path.removeLast();
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            path << reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (path.size() >= 2 && path.at(path.size() - 2) == QLatin1String("FBD")) {
                current = attributes.value(QLatin1String("localId")).toULongLong();
                size = QSizeF(attributes.value(QLatin1String("width")).toDouble(),
                              attributes.value(QLatin1String("height")).toDouble());
            } else if (path.size() >= 3 && path.at(path.size() - 3) == QLatin1String("FBD")
                       && reader.name() == QLatin1String("position") && !size.isEmpty()) {
                filed[current] = QRectF(QPointF(attributes.value(QLatin1String("x")).toDouble(),
                                                attributes.value(QLatin1String("y")).toDouble()),
                                        size);
            }
        }
    }
    QVERIFY(filed.size() >= 4);
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("project.xml"), diagram);
    QVERIFY(document);
    std::map<ElementId, QRectF> drawn;
    for (const auto &entry : diagram.elements())
        drawn[entry.first] = shapeOf(*entry.second).box().translated(entry.second->position);
    for (const auto &[first, firstBox] : drawn) {
        for (const auto &[second, secondBox] : drawn) {
            if (first >= second || !filed.count(first) || !filed.count(second))
                continue;
            const QRectF meet = firstBox.intersected(secondBox);
            if (meet.width() * meet.height() > 1)
                QVERIFY2(filed[first].intersects(filed[second]),
                         qPrintable(QStringLiteral("%1 and %2 overlap").arg(first).arg(second)));
        }
    }
}

// The diagram as an SVG drawing and a PDF page, drawn by the canvas's code:
// the SVG, drawn again by Qt's own renderer, is the PNG picture, with every
// text a text; the PDF page has the diagram's size.
void tst_Diagram::picturesOfTheDiagram()
{
    const QByteArray xml = readFile(QStringLiteral(JUMPS_PROJECT));
    QString error;
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("jumps.xml"), diagram);
    QVERIFY(document);

    const QImage png = QImage::fromData(DiagramPicture::encode(diagram, DiagramPicture::Format::Png), "PNG");
    QVERIFY(!png.isNull());
    const QByteArray svg = DiagramPicture::encode(diagram, DiagramPicture::Format::Svg);
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QImage drawn(png.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(renderer.viewBoxF().size())));
    painter.end();
    int differing = 0;
    int inked = 0;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            const QColor a = png.pixelColor(x, y);
            const QColor b = drawn.pixelColor(x, y);
            inked += a != QColor(Qt::white);
            differing += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 96;
        }
    }
    QVERIFY2(inked > 1000 && differing < inked / 10,
             qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inked)));
    QStringList texts;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("text"))
            texts << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    for (const char *text : {"SCALE", "skip", ">>done", "done:", "RETURN", "IN1", "Q", "O1"})
        QVERIFY2(texts.contains(QString::fromUtf8(text)), text);

    const QByteArray pdf = DiagramPicture::encode(diagram, DiagramPicture::Format::Pdf);
    QVERIFY(pdf.startsWith("%PDF-"));
    const QRegularExpressionMatch box = QRegularExpression(
                                            QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                                            .match(QString::fromLatin1(pdf.constData(), pdf.size()));
    QVERIFY(box.hasMatch());
    const QRectF area = DiagramPicture::bounds(diagram);
    QVERIFY(qAbs(box.captured(1).toDouble() - area.width()) < 1);
    QVERIFY(qAbs(box.captured(2).toDouble() - area.height()) < 1);
    QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 1);
}

// A wire's bend points: set as one step, written after the input's pin and
// read back, moved with the input (not with the output), kept through
// every undo that brings the wire back, and drawn where they are.
void tst_Diagram::connectionEndsFollowTheirPins_data()
{
    QTest::addColumn<std::set<ElementId>>("moved");
    QTest::addColumn<QPointF>("by");
    QTest::addColumn<QStringList>("points");
    // The file's connection into block 2 runs from its input's pin, by two
    // bends, to block 1's output's pin.
    QTest::newRow("the output's block") << std::set<ElementId>{1} << QPointF(30, 0)
                                        << QStringList{QStringLiteral("x=300 y=40"), QStringLiteral("x=250 y=40"),
                                                       QStringLiteral("x=250 y=30"), QStringLiteral("x=230 y=30")};
    QTest::newRow("the input's block") << std::set<ElementId>{2} << QPointF(0, 40)
                                       << QStringList{QStringLiteral("x=300 y=80"), QStringLiteral("x=250 y=80"),
                                                      QStringLiteral("x=250 y=70"), QStringLiteral("x=200 y=30")};
    QTest::newRow("both") << std::set<ElementId>{1, 2} << QPointF(10, 10)
                          << QStringList{QStringLiteral("x=310 y=50"), QStringLiteral("x=260 y=50"),
                                         QStringLiteral("x=260 y=40"), QStringLiteral("x=210 y=40")};
}

// Another tool's connection keeps its way while its ends stay on their
// pins: each end moves with the element it is at, the bends with the input
// (where the file keeps them), as another tool reading the points draws it.
void tst_Diagram::connectionEndsFollowTheirPins()
{
    QFETCH(std::set<ElementId>, moved);
    QFETCH(QPointF, by);
    QFETCH(QStringList, points);
    QByteArray xml = foreignProject();
    const QByteArray plain = "<connection refLocalId=\"1\" formalParameter=\"O1\"/>";
    const int at = xml.indexOf(plain);
    QVERIFY(at > 0);
    xml.replace(at, plain.size(),
                "<connection refLocalId=\"1\" formalParameter=\"O1\"><position x=\"300\" y=\"40\"/>"
                "<position x=\"250\" y=\"40\"/><position x=\"250\" y=\"30\"/><position x=\"200\" y=\"30\"/>"
                "</connection>");
    QVERIFY2(schemaProblem(xml).isEmpty(), qPrintable(schemaProblem(xml)));
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("ends.xml"), diagram);
    QVERIFY(document);
    MoveCommand move(&diagram, moved, by);
    move.redo();
    const QByteArray saved = document->toXml(diagram);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
    const QStringList written =
        attributesIn(saved, 2, QStringLiteral("position"), {QStringLiteral("x"), QStringLiteral("y")}).mid(2);
    QVERIFY2(written == points, qPrintable(written.join(QStringLiteral("; "))));
    // Saved again, the same: saving leaves the file's points as it read them.
    QCOMPARE(attributesIn(document->toXml(diagram), 2, QStringLiteral("position"),
                          {QStringLiteral("x"), QStringLiteral("y")})
                 .mid(2),
             points);
    // Moved back, the file is as it was.
    move.undo();
    QCOMPARE(document->toXml(diagram), xml);
}

void tst_Diagram::wireRoutes()
{
    Diagram diagram(&m_libraries);
    seed(diagram);
    const Wire routed{{1, QStringLiteral("O1")}, {2, QStringLiteral("I4")}};
    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    // Down below both blocks and back up: nothing the canvas would route.
    const Route way{QPointF(150, 69), QPointF(150, 300), QPointF(180, 300), QPointF(180, 121)};
    editing.setRoute(routed, way, QStringLiteral("Move Bend Point"));
    QCOMPARE(diagram.route(routed), way);
    QCOMPARE(int(done.size()), 1);
    editing.setRoute(routed, way, QStringLiteral("Move Bend Point"));
    QCOMPARE(int(done.size()), 1);

    std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    const QByteArray saved = checkedSave(*document, diagram);
    // The input's pin first, the bends from the input back, the output's pin.
    const QStringList points = attributesIn(saved, 2, QStringLiteral("position"),
                                            {QStringLiteral("x"), QStringLiteral("y")});
    QCOMPARE(points.size(), 2 + 6);
    QCOMPARE(points.mid(3, 4),
             (QStringList{QStringLiteral("x=180 y=121"), QStringLiteral("x=180 y=300"),
                          QStringLiteral("x=150 y=300"), QStringLiteral("x=150 y=69")}));
    Diagram opened(&m_libraries);
    QVERIFY(openInto(saved, QStringLiteral("routed.xml"), opened));
    QCOMPARE(opened.route(routed), way);

    const auto shifted = [&way](const QPointF &by) {
        Route moved = way;
        for (QPointF &point : moved)
            point += by;
        return moved;
    };
    MoveCommand moveInput(&diagram, {2}, QPointF(10, 20));
    moveInput.redo();
    QCOMPARE(diagram.route(routed), shifted(QPointF(10, 20)));
    moveInput.undo();
    QCOMPARE(diagram.route(routed), way);
    MoveCommand moveOutput(&diagram, {1}, QPointF(5, 5));
    moveOutput.redo();
    QCOMPARE(diagram.route(routed), way);
    moveOutput.undo();

    // Every way the wire goes and comes back.
    DeleteCommand removal(&diagram, {2}, {});
    removal.redo();
    QVERIFY(diagram.route(routed).empty());
    removal.undo();
    QCOMPARE(diagram.route(routed), way);
    PropertyCommand fewer(&diagram, 2, QByteArrayLiteral("SwitchFNum"), 3);
    fewer.redo();
    QVERIFY(!diagram.wireInto(routed.to));
    fewer.undo();
    QCOMPARE(diagram.route(routed), way);
    ConnectCommand replaced(&diagram, {{3, QString()}, routed.to});
    replaced.redo();
    replaced.undo();
    QCOMPARE(diagram.route(routed), way);
    DisconnectCommand cut(&diagram, routed);
    cut.redo();
    cut.undo();
    QCOMPARE(diagram.route(routed), way);

    // Drawn through its bends, and beyond the blocks: the picture holds it.
    const auto inkAt = [](const Diagram &d, const QPointF &point) {
        const QImage picture = DiagramPicture::render(d);
        const QPoint pixel = (point - DiagramPicture::bounds(d).topLeft()).toPoint();
        return picture.rect().contains(pixel) && picture.pixelColor(pixel).lightness() < 128;
    };
    QVERIFY(inkAt(diagram, QPointF(165, 300)));
    QVERIFY(inkAt(diagram, QPointF(150, 200)));
    editing.reroute({1}, {});
    QVERIFY(diagram.route(routed).empty());
    QVERIFY(!inkAt(diagram, QPointF(165, 300)));
    done.back()->undo();
    QCOMPARE(diagram.route(routed), way);
}

// Reroute takes a wire around every element in its way, not only the two
// it joins. The elements' areas are measured on their own pictures; the
// way found keeps out of each, leaves its output to the right, reaches its
// input from the left, is saved and read back, and is one undo step.
void tst_Diagram::rerouteAroundElements_data()
{
    QTest::addColumn<QPointF>("output");
    QTest::addColumn<QPointF>("input");
    QTest::addColumn<QList<QPointF>>("between"); // blocks of 8 inputs
    QTest::addColumn<bool>("routed");
    QTest::newRow("one block in the way")
        << QPointF(0, 0) << QPointF(600, 0) << QList<QPointF>{QPointF(280, -30)} << true;
    QTest::newRow("two blocks in the way, one above the other")
        << QPointF(0, 0) << QPointF(600, 20) << QList<QPointF>{QPointF(250, -120), QPointF(250, 60)} << true;
    QTest::newRow("back past a tall block")
        << QPointF(600, 0) << QPointF(0, 0) << QList<QPointF>{QPointF(300, -40)} << true;
    QTest::newRow("nothing in the way")
        << QPointF(0, 0) << QPointF(600, 0) << QList<QPointF>{QPointF(300, 400)} << false;
}

void tst_Diagram::rerouteAroundElements()
{
    QFETCH(QPointF, output);
    QFETCH(QPointF, input);
    QFETCH(QList<QPointF>, between);
    QFETCH(bool, routed);
    Diagram diagram(&m_libraries);
    diagram.insertElement(diagram.makeBlock(QStringLiteral("divf"), output));
    diagram.insertElement(diagram.makeBlock(QStringLiteral("divf"), input));
    std::vector<QRectF> inked; // each other block's area as drawn
    for (const QPointF &at : between) {
        auto block = diagram.makeBlock(QStringLiteral("divf"), at);
        block->block->setProperty("SwitchFNum", 8);
        Diagram alone(&m_libraries);
        auto copy = alone.makeBlock(QStringLiteral("divf"), at);
        copy->block->setProperty("SwitchFNum", 8);
        alone.insertElement(std::move(copy));
        const QImage picture = DiagramPicture::render(alone);
        QRect ink;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixelColor(x, y).lightness() < 200)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY(!ink.isEmpty());
        inked.push_back(QRectF(ink).translated(DiagramPicture::bounds(alone).topLeft()));
        diagram.insertElement(std::move(block));
    }
    const Wire wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I1")}};
    diagram.addWire(wire);
    const QPolygonF before = DiagramPicture::wireLine(diagram, wire);

    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    editing.reroute({1}, {},
                    [&diagram](const std::vector<Wire> &wires) { return WireRoute::around(diagram, wires); });
    if (!routed) {
        QVERIFY(diagram.route(wire).empty());
        QVERIFY(done.empty());
        return;
    }
    QVERIFY(!diagram.route(wire).empty());
    QCOMPARE(int(done.size()), 1);
    const QPolygonF line = DiagramPicture::wireLine(diagram, wire);
    QCOMPARE(line.front(), before.front());
    QCOMPARE(line.back(), before.back());
    QVERIFY(line[1].x() > line[0].x() && line[1].y() == line[0].y());
    QVERIFY(line[line.size() - 2].x() < line.back().x() && line[line.size() - 2].y() == line.back().y());
    for (int i = 1; i < line.size(); ++i) {
        const QPointF a = line[i - 1];
        const QPointF b = line[i];
        QVERIFY2(a.x() == b.x() || a.y() == b.y(), "square");
        const QRectF run = QRectF(a, b).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
        for (const QRectF &area : inked)
            QVERIFY2(!run.intersects(area),
                     qPrintable(QStringLiteral("run %1,%2 – %3,%4 through a block")
                                    .arg(a.x())
                                    .arg(a.y())
                                    .arg(b.x())
                                    .arg(b.y())));
    }

    std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    const QByteArray saved = checkedSave(*document, diagram);
    Diagram opened(&m_libraries);
    QVERIFY(openInto(saved, QStringLiteral("rerouted.xml"), opened));
    QCOMPARE(opened.route(wire), diagram.route(wire));
    done.back()->undo();
    QVERIFY(diagram.route(wire).empty());
}

Q_DECLARE_METATYPE(QPolygonF)

namespace {
QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}
} // namespace

void tst_Diagram::wireRouteEditing_data()
{
    QTest::addColumn<QPolygonF>("line");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPolygonF>("bends");

    // Out of a pin at (0, 0), down at x = 50, into a pin at (100, 100).
    const QPolygonF square = polygon({QPointF(0, 0), QPointF(50, 0), QPointF(50, 100), QPointF(100, 100)});
    // Beside a pin the corner keeps the pin's height: only its run moves.
    QTest::newRow("a corner dragged across takes its run along")
        << square << "drag" << QPointF(51, 1) << QPointF(70, -5) << polygon({QPointF(70, 0), QPointF(70, 100)});
    QTest::newRow("a point added on a run") << square << "add" << QPointF(25, 3) << QPointF()
                                            << polygon({QPointF(25, 0), QPointF(50, 0), QPointF(50, 100)});
    // The added point dragged up: the run from it to the corner goes up too.
    QTest::newRow("a run dragged by its point")
        << polygon({QPointF(0, 0), QPointF(25, 0), QPointF(50, 0), QPointF(50, 100), QPointF(100, 100)}) << "drag"
        << QPointF(25, 0) << QPointF(25, -30)
        << polygon({QPointF(25, 0), QPointF(25, -30), QPointF(50, -30), QPointF(50, 100)});
    QTest::newRow("a detour's corner taken away") << polygon(
        {QPointF(0, 0), QPointF(50, 0), QPointF(50, -40), QPointF(80, -40), QPointF(80, 100), QPointF(100, 100)})
                                                  << "remove" << QPointF(50, -40) << QPointF()
                                                  << polygon({QPointF(80, 0), QPointF(80, 100)});
    // The square way needs both corners: the run between them goes, and
    // the canvas routes the wire again.
    QTest::newRow("a needed corner taken away")
        << square << "remove" << QPointF(50, 0) << QPointF() << QPolygonF();
    QTest::newRow("no corner there") << square << "remove" << QPointF(25, 0) << QPointF()
                                     << polygon({QPointF(50, 0), QPointF(50, 100)});
}

void tst_Diagram::wireRouteEditing()
{
    QFETCH(QPolygonF, line);
    QFETCH(QString, edit);
    QFETCH(QPointF, at);
    QFETCH(QPointF, to);
    QFETCH(QPolygonF, bends);
    const int corner = WireRoute::cornerAt(line, at, 6);
    Route made;
    if (edit == QLatin1String("drag")) {
        QVERIFY(corner > 0);
        made = WireRoute::dragged(line, corner, to);
    } else if (edit == QLatin1String("add")) {
        made = WireRoute::withBend(line, at);
    } else {
        made = WireRoute::withoutBend(line, corner);
    }
    QCOMPARE(QPolygonF(QVector<QPointF>(made.begin(), made.end())), bends);
    // Drawn again, the wire stays square and keeps its ends.
    const QPolygonF drawn = DiagramPicture::wireLine(line.front(), line.back(), QRectF(), QRectF(), made);
    QCOMPARE(drawn.front(), line.front());
    QCOMPARE(drawn.back(), line.back());
    for (int i = 1; i < drawn.size(); ++i)
        QVERIFY(drawn[i].x() == drawn[i - 1].x() || drawn[i].y() == drawn[i - 1].y());
}

// The POU's variables as the table edits them: renamed with the boxes that
// name them in one step, retyped, added, deleted (the boxes stay, marked),
// undone, and written back keeping what the table does not show.
void tst_Diagram::pouInterface()
{
    const QByteArray xml = readFile(QStringLiteral(JUMPS_PROJECT));
    QString error;
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("jumps.xml"), diagram);
    QVERIFY(document);
    const auto shown = [&diagram] {
        QStringList lines;
        for (const Declaration &d : diagram.declarations())
            lines << QStringLiteral("%1 %2 %3 %4 | %5")
                         .arg(Declaration::className(d.varClass), d.name, d.type, d.initialValue, d.comment);
        return lines;
    };
    QCOMPARE(shown(),
             (QStringList{QStringLiteral("input limit REAL 10.0 | "), QStringLiteral("local skip BOOL  | "),
                          QStringLiteral("local q REAL  | the result")}));
    QCOMPARE(interfaceLines(xml),
             (QStringList{QStringLiteral("inputVars limit REAL =10.0"),
                          QStringLiteral("localVars[retain=true] skip BOOL"),
                          QStringLiteral("localVars[retain=true] q @%MD4 REAL | the result")}));
    QVERIFY(!diagram.namesUndeclared(1) && !diagram.namesUndeclared(6)); // skip, TRUE

    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    Declaration renamed = diagram.declarations()[1];
    renamed.name = QStringLiteral("bypass");
    editing.changeVariable(1, renamed);
    QCOMPARE(int(done.size()), 1);
    QCOMPARE(diagram.element(1)->expression, QStringLiteral("bypass"));
    Declaration retyped = diagram.declarations()[2];
    retyped.type = QStringLiteral("LREAL");
    retyped.initialValue = QStringLiteral("0.5");
    editing.changeVariable(2, retyped);
    const int added = editing.addVariable(Declaration::Output);
    QCOMPARE(added, 3);
    editing.removeVariable(0);
    QByteArray saved = checkedSave(*document, diagram);
    QCOMPARE(interfaceLines(saved),
             (QStringList{QStringLiteral("localVars[retain=true] bypass BOOL"),
                          QStringLiteral("localVars[retain=true] q @%MD4 LREAL =0.5 | the result"),
                          QStringLiteral("outputVars var1 REAL")}));
    QVERIFY(saved.contains("<jump"));

    // Deleted, the box that names it stays, marked; undone, it is not.
    editing.removeVariable(0);
    QVERIFY(diagram.namesUndeclared(1));
    QVERIFY(diagram.element(1));
    done.back()->undo();
    done.pop_back();
    QVERIFY(!diagram.namesUndeclared(1));

    while (!done.empty()) {
        done.back()->undo();
        done.pop_back();
    }
    QCOMPARE(diagram.element(1)->expression, QStringLiteral("skip"));
    QCOMPARE(document->toXml(diagram), xml);

    // A project whose POU declares nothing gets an interface of its own.
    Diagram fresh(&m_libraries);
    std::unique_ptr<DiagramDocument> created = DiagramDocument::create();
    created->attach(fresh);
    EditingController onFresh(&fresh, [](std::unique_ptr<DiagramCommand> command) { command->redo(); });
    onFresh.addVariable(Declaration::Input);
    QCOMPARE(interfaceLines(checkedSave(*created, fresh)), QStringList{QStringLiteral("inputVars var1 REAL")});
}

// Elements copied from one tool's project and pasted into another's: what
// they carry in a namespace the first declared at its root (the comment's
// XHTML, another tool's data) is declared with them, so the fragment and the
// project they land in stay well formed and valid.
void tst_Diagram::pastedIntoAnotherProject()
{
    QString error;
    QByteArray foreign = foreignProject();
    // Another tool's data on the comment, in a namespace of the root's.
    foreign.replace("<content><xhtml:p>a note</xhtml:p></content>",
                    "<content><xhtml:p>a note</xhtml:p></content><addData><data name=\"urn:other\" "
                    "handleUnknown=\"preserve\"><other:mark level=\"2\"/></data></addData>");
    QVERIFY(foreign.contains("other:mark"));
    QVERIFY2(schemaProblem(foreign).isEmpty(), qPrintable(schemaProblem(foreign)));
    std::unique_ptr<DiagramDocument> from = DiagramDocument::parse(foreign, QStringLiteral("plant.xml"), error);
    QVERIFY2(from, qPrintable(error));
    Diagram source(&m_libraries);
    QVERIFY2(from->load(source, QString(), nullptr, error), qPrintable(error));
    QVERIFY(source.element(9) && source.element(9)->kind == DiagramElement::Comment);
    const QByteArray fragment = from->writeFragment(source, {1, 9});
    QVERIFY2(schemaProblem(fragment).isEmpty(), qPrintable(schemaProblem(fragment)));

    const QByteArray prefixed = readFile(QStringLiteral(PREFIXED_PROJECT));
    std::unique_ptr<DiagramDocument> into = DiagramDocument::parse(prefixed, QStringLiteral("script.xml"), error);
    QVERIFY2(into, qPrintable(error));
    Diagram target(&m_libraries);
    QVERIFY2(into->load(target, QString(), nullptr, error), qPrintable(error));
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    QVERIFY2(into->readFragment(fragment, target, QPointF(0, 300), elements, wires, error), qPrintable(error));
    QCOMPARE(int(elements.size()), 2);
    PlaceCommand paste(&target, std::move(elements), std::move(wires), QString());
    paste.redo();
    const QByteArray saved = into->toXml(target);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
    QCOMPARE(PlcopenCheck::diagramLines(saved), target.dump());
    QVERIFY(saved.contains("a note"));
    QVERIFY(saved.contains("other:mark"));
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(saved, QStringLiteral("script.xml"), error);
    QVERIFY2(reread, qPrintable(error));
}

// A fragment pasted as the writer wrote it here is read by steps that
// trust its bytes; the same bytes as anyone's by Qt's reader. Both pastes
// give the same saved project.
void tst_Diagram::writtenFragmentPastedAsAnyOther_data()
{
    QTest::addColumn<QByteArray>("xml");
    QByteArray foreign = foreignProject();
    // Text that takes references and bytes beyond ASCII.
    foreign.replace("<xhtml:p>a note</xhtml:p>",
                    "<xhtml:p>a &lt; b &amp; \"c\", Gr\xc3\xb6\xc3\x9f\x65</xhtml:p>");
    QVERIFY(foreign.contains("&amp;"));
    QTest::newRow("another tool's project") << foreign;
    QTest::newRow("prefixed, with routes") << readFile(QStringLiteral(PREFIXED_PROJECT));
    QTest::newRow("jumps and labels") << readFile(QStringLiteral(JUMPS_PROJECT));
}

void tst_Diagram::writtenFragmentPastedAsAnyOther()
{
    QFETCH(QByteArray, xml);
    Diagram source(&m_libraries);
    const std::unique_ptr<DiagramDocument> from = openInto(xml, QStringLiteral("source.xml"), source);
    QVERIFY(from);
    std::set<ElementId> ids;
    for (const auto &entry : source.elements())
        ids.insert(entry.first);
    QVERIFY(ids.size() >= 3);
    const QByteArray fragment = from->writeFragment(source, ids);
    QVERIFY(XmlTree::parseWritten(fragment));

    QByteArray saved[2];
    for (const int trusted : {0, 1}) {
        Diagram target(&m_libraries);
        const std::unique_ptr<DiagramDocument> into = openInto(xml, QStringLiteral("target.xml"), target);
        QVERIFY(into);
        std::vector<std::unique_ptr<DiagramElement>> elements;
        std::vector<Wire> wires;
        Routes routes;
        QString error;
        QVERIFY2(into->readFragment(fragment, target, QPointF(0, 300), elements, wires, error, &routes, trusted),
                 qPrintable(error));
        QCOMPARE(elements.size(), ids.size());
        PlaceCommand paste(&target, std::move(elements), std::move(wires), QString(), std::move(routes));
        paste.redo();
        QCOMPARE(int(target.elements().size()), int(2 * ids.size()));
        saved[trusted] = into->toXml(target);
        QVERIFY2(schemaProblem(saved[trusted]).isEmpty(), qPrintable(schemaProblem(saved[trusted])));
    }
    QCOMPARE(withoutSavingTime(saved[1]), withoutSavingTime(saved[0]));
}

// The format as the document is, telling whether each fragment it reads
// was given as its own writing.
class RecordingFormat : public FragmentFormat
{
public:
    explicit RecordingFormat(DiagramDocument *document)
        : m_document(document)
    {
    }
    QString mimeType() const override { return m_document->mimeType(); }
    QByteArray writeFragment(const Diagram &diagram, const std::set<ElementId> &ids) const override
    {
        return m_document->writeFragment(diagram, ids);
    }
    bool readFragment(const QByteArray &data, Diagram &diagram, const QPointF &offset,
                      std::vector<std::unique_ptr<DiagramElement>> &elements, std::vector<Wire> &wires,
                      QString &error, Routes *routes, bool written) override
    {
        read.push_back(written);
        return m_document->readFragment(data, diagram, offset, elements, wires, error, routes, written);
    }
    std::vector<bool> read;

private:
    DiagramDocument *m_document;
};

// A paste trusts what the clipboard holds only while it is the object a
// copy of this process put there: the same bytes put there by anyone else
// (another program) are read as anyone's.
void tst_Diagram::pasteTrustsOnlyItsOwnCopy()
{
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    document->attach(diagram);
    RecordingFormat format(document.get());
    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    editing.setFragmentFormat(&format);
    const ElementId first = editing.place(QStringLiteral("divf"), QPointF(0, 0));
    const ElementId second = editing.place(QStringLiteral("divf"), QPointF(200, 0));
    editing.connectWire({{first, QStringLiteral("O1")}, {second, QStringLiteral("I2")}});

    QVERIFY(editing.copy({first, second}));
    QCOMPARE(int(editing.paste().size()), 2);
    // Another window of the process pastes the same copy.
    EditingController other(&diagram, runAndKeep(done));
    other.setFragmentFormat(&format);
    QCOMPARE(int(other.paste().size()), 2);
    QCOMPARE(int(editing.duplicate({first}).size()), 1);
    QCOMPARE(format.read, (std::vector<bool>{true, true, true}));

    // The same bytes, as another program puts them there; the copy offers
    // them as text too, for a text editor.
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    const QByteArray bytes = copied->data(document->mimeType());
    QVERIFY(!bytes.isEmpty());
    QVERIFY(copied->formats().contains(QStringLiteral("text/plain")));
    QVERIFY(copied->hasText());
    QCOMPARE(copied->text(), QString::fromUtf8(bytes));
    QCOMPARE(copied->data(QStringLiteral("text/plain")), bytes);
    QVERIFY(copied->data(QStringLiteral("image/png")).isEmpty());
    auto *foreign = new QMimeData;
    foreign->setData(document->mimeType(), bytes);
    QGuiApplication::clipboard()->setMimeData(foreign);
    QCOMPARE(int(editing.paste().size()), 2);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(bytes));
    QCOMPARE(int(editing.paste().size()), 2);
    QCOMPARE(format.read, (std::vector<bool>{true, true, true, false, false}));
    QCOMPARE(int(diagram.elements().size()), 2 + 2 + 2 + 1 + 2 + 2);
}

// A copy takes an element as the file spells it while it is as the file
// has it and every wire into it is copied too; otherwise it is made anew:
// with its new values, and without the connections from what stays behind.
void tst_Diagram::copyTakesTheFilesOwnElements()
{
    const QByteArray xml = readFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM));
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("sample.xml"), diagram);
    QVERIFY(document);
    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    editing.setFragmentFormat(document.get());
    // A block as the file spells it, found by a plain scan.
    const auto spelled = [&xml](ElementId id) {
        const int from = xml.indexOf("<block localId=\"" + QByteArray::number(id) + '"');
        const int to = from < 0 ? -1 : xml.indexOf("</block>", from);
        return to < 0 ? QByteArray() : xml.mid(from, to + 8 - from);
    };
    QVERIFY(!spelled(1).isEmpty() && !spelled(2).isEmpty());
    // What a fragment holds, read by Qt's reader: each element's position
    // and whose outputs its connections name.
    struct Held {
        QPointF position;
        std::multiset<ElementId> from;
    };
    const auto held = [](const QByteArray &fragment) {
        std::map<ElementId, Held> elements;
        QXmlStreamReader reader(fragment);
        ElementId current = 0;
        int depth = 0;
        int at = 0; // the depth of the current element
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::EndElement && depth-- == at)
                current = 0;
            if (token != QXmlStreamReader::StartElement)
                continue;
            ++depth;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!current && attributes.hasAttribute(QStringLiteral("localId"))) {
                current = attributes.value(QStringLiteral("localId")).toULongLong();
                at = depth;
                elements[current];
            } else if (current && reader.name() == QLatin1String("position") && depth == at + 1) {
                elements[current].position = QPointF(attributes.value(QStringLiteral("x")).toDouble(),
                                                     attributes.value(QStringLiteral("y")).toDouble());
            } else if (current && reader.name() == QLatin1String("connection")) {
                elements[current].from.insert(attributes.value(QStringLiteral("refLocalId")).toULongLong());
            }
        }
        if (reader.hasError())
            elements.clear();
        return elements;
    };
    const auto pasted = [&](const QByteArray &fragment) {
        Diagram into(&m_libraries);
        std::vector<std::unique_ptr<DiagramElement>> elements;
        std::vector<Wire> wires;
        QString error;
        DiagramDocument::create()->readFragment(fragment, into, QPointF(), elements, wires, error, nullptr, true);
        return std::make_pair(elements.size(), wires.size());
    };
    const auto fragmentOf = [&](const std::set<ElementId> &ids) {
        editing.copy(ids);
        return QGuiApplication::clipboard()->mimeData()->data(document->mimeType());
    };

    // Everything: each as the file has it.
    QByteArray fragment = fragmentOf({1, 2, 3, 4, 5});
    QVERIFY(fragment.contains(spelled(1)));
    QVERIFY(fragment.contains(spelled(2)));
    std::map<ElementId, Held> read = held(fragment);
    QCOMPARE(read.size(), std::size_t(5));
    QCOMPARE(read[1].from, (std::multiset<ElementId>{3, 4}));
    QCOMPARE(read[2].from, (std::multiset<ElementId>{1}));
    QCOMPARE(read[5].from, (std::multiset<ElementId>{2}));
    QCOMPARE(pasted(fragment), std::make_pair(std::size_t(5), std::size_t(4)));

    // The first block's inputs stay behind: it is made anew without them.
    fragment = fragmentOf({1, 2});
    QVERIFY(!fragment.contains(spelled(1)));
    QVERIFY(fragment.contains(spelled(2)));
    read = held(fragment);
    QCOMPARE(read.size(), std::size_t(2));
    QVERIFY(read[1].from.empty());
    QCOMPARE(read[1].position, QPointF(120, 20));
    QCOMPARE(read[2].from, (std::multiset<ElementId>{1}));
    QCOMPARE(pasted(fragment), std::make_pair(std::size_t(2), std::size_t(1)));

    // Moved, the second block is made anew where it is now (the variable it
    // feeds too: its connection ends at the moved pin); the first stays as
    // the file has it.
    editing.move({2}, QPointF(10, 0));
    fragment = fragmentOf({1, 2, 3, 4, 5});
    QVERIFY(fragment.contains(spelled(1)));
    QVERIFY(!fragment.contains(spelled(2)));
    read = held(fragment);
    QCOMPARE(read[2].position, QPointF(350, 20));
    QCOMPARE(read[2].from, (std::multiset<ElementId>{1}));
    QCOMPARE(read[5].from, (std::multiset<ElementId>{2}));
    QCOMPARE(pasted(fragment), std::make_pair(std::size_t(5), std::size_t(4)));

    // Once a save made them (the recovery file's, a moment after the edit),
    // the copy takes what it made: the same bytes; not once they changed
    // again, nor with a wire from what stays behind.
    const QByteArray madeAnew = fragment;
    QVERIFY(!document->toXml(diagram).isEmpty());
    QCOMPARE(QString::fromUtf8(withoutSavingTime(fragmentOf({1, 2, 3, 4, 5}), true)),
             QString::fromUtf8(withoutSavingTime(madeAnew, true)));
    fragment = fragmentOf({2, 5});
    read = held(fragment);
    QCOMPARE(read.size(), std::size_t(2));
    QVERIFY(read[2].from.empty());
    QCOMPARE(read[5].from, (std::multiset<ElementId>{2}));
    editing.move({2}, QPointF(0, 10));
    read = held(fragmentOf({1, 2, 3, 4, 5}));
    QCOMPARE(read[2].position, QPointF(350, 30));
}

// Every editing action through the controller alone, as a window asks for
// them: what the diagram becomes is what a reader of its own finds in the
// saved file, and undoing every step gives back the empty diagram.
void tst_Diagram::editingWithoutAWindow()
{
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    document->attach(diagram);
    std::vector<std::unique_ptr<DiagramCommand>> done;
    EditingController editing(&diagram, runAndKeep(done));
    editing.setFragmentFormat(document.get());
    QSignalSpy said(&editing, &EditingController::message);

    QCOMPARE(editing.place(QStringLiteral("nosuchtype"), QPointF()), 0);
    QCOMPARE(said.size(), 1);
    QVERIFY(done.empty());
    const ElementId first = editing.place(QStringLiteral("divf"), QPointF(0, 0));
    const ElementId second = editing.place(QStringLiteral("divf"), QPointF(200, 0));
    QVERIFY(first && second && first != second);
    editing.connectWire({{first, QStringLiteral("O1")}, {second, QStringLiteral("I2")}});
    editing.writeProperty(second, QByteArrayLiteral("SwitchFNum"), 5);
    editing.move({first}, QPointF(0, 40));
    // Through the clipboard, twice: each paste a little further on.
    QVERIFY(editing.copy({first, second}));
    const std::set<ElementId> pasted = editing.paste();
    const std::set<ElementId> again = editing.paste();
    QCOMPARE(int(pasted.size()), 2);
    QCOMPARE(int(again.size()), 2);
    QCOMPARE(diagram.element(*again.begin())->position - diagram.element(*pasted.begin())->position,
             QPointF(30, 30));
    const std::set<ElementId> copies = editing.duplicate({second});
    QCOMPARE(int(copies.size()), 1);
    QCOMPARE(diagram.element(*copies.begin())->block->property("SwitchFNum").toInt(), 5);
    editing.remove({first}, {});
    QVERIFY(!diagram.element(first));
    QVERIFY(diagram.wiresOf(second).empty());
    // Paste of what is no fragment: said, nothing done.
    const std::size_t steps = done.size();
    QVERIFY(editing.pasteData("not a diagram", QPointF(), QStringLiteral("Paste")).empty());
    QCOMPARE(said.size(), 2);
    QCOMPARE(done.size(), steps);

    const QByteArray saved = document->toXml(diagram);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
    QCOMPARE(PlcopenCheck::diagramLines(saved), diagram.dump());
    QCOMPARE(int(diagram.elements().size()), 6);
    QCOMPARE(int(diagram.wires().size()), 2);

    for (auto it = done.rbegin(); it != done.rend(); ++it)
        (*it)->undo();
    QVERIFY(diagram.elements().empty());
    QVERIFY(diagram.wires().empty());
}

// A project written by a script (every element under the prefix ns0, ids
// on a comment, a connector and a continuation, sizes, pin positions and
// routing points of its own), edited: what is saved is valid against the
// schema, reads back as the diagram that was edited, and keeps what the
// edit did not change. Undone, it saves as the same bytes.
void tst_Diagram::otherToolsProjectSurvivesEdits_data()
{
    QTest::addColumn<DiagramEdit>("edit");
    QTest::addColumn<SavedCheck>("check");

    const auto run = [](Diagram &, std::vector<std::unique_ptr<DiagramCommand>> &done,
                        std::unique_ptr<DiagramCommand> command) {
        command->redo();
        done.push_back(std::move(command));
    };
    const QStringList xy{QStringLiteral("x"), QStringLiteral("y")};
    const QStringList size{QStringLiteral("width"), QStringLiteral("height")};

    QTest::newRow("place a block") << DiagramEdit([run](Diagram &d, DiagramDocument &, auto &done) {
        std::vector<std::unique_ptr<DiagramElement>> elements;
        elements.push_back(d.makeBlock(QStringLiteral("divf"), QPointF(400, 200)));
        elements.push_back(d.makeBlock(QStringLiteral("divf"), QPointF(400, 300)));
        run(d, done, std::make_unique<PlaceCommand>(&d, std::move(elements), std::vector<Wire>(), QString()));
    }) << SavedCheck([size](const QByteArray &saved) {
        // 3, 4 and 5 belong to the comment, the connector and the continuation.
        QCOMPARE(attributesIn(saved, 6, QString(), {QStringLiteral("typeName")}),
                 QStringList{QStringLiteral("typeName=divf")});
        QCOMPARE(attributesIn(saved, 7, QString(), {QStringLiteral("typeName")}),
                 QStringList{QStringLiteral("typeName=divf")});
        QVERIFY(!saved.contains("<block "));
    });
    QTest::newRow("move a block with a routed wire") << DiagramEdit(
        [run](Diagram &d, DiagramDocument &, auto &done) {
            run(d, done, std::make_unique<MoveCommand>(&d, std::set<ElementId>{2}, QPointF(10, 5)));
        }) << SavedCheck([xy, size](const QByteArray &saved) {
        // Its own routing points move with it, but the last, at the pin of
        // the output that stayed; its size and pins stay.
        QCOMPARE(attributesIn(saved, 2, QStringLiteral("position"), xy),
                 (QStringList{QStringLiteral("x= y="), QStringLiteral("x=310 y=25"), QStringLiteral("x=310 y=45"),
                              QStringLiteral("x=210 y=45"), QStringLiteral("x=210 y=45"),
                              QStringLiteral("x=60 y=40")}));
        QCOMPARE(attributesIn(saved, 2, QStringLiteral("relPosition"), xy),
                 (QStringList{QStringLiteral("x= y="), QStringLiteral("x=0 y=20"), QStringLiteral("x=0 y=40"),
                              QStringLiteral("x=50 y=20")}));
        QCOMPARE(attributesIn(saved, 2, QString(), size), QStringList{QStringLiteral("width=50 height=60")});
    });
    QTest::newRow("rewire a routed input") << DiagramEdit([run](Diagram &d, DiagramDocument &, auto &done) {
        run(d, done,
            std::make_unique<DisconnectCommand>(&d, Wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I1")}}));
        run(d, done,
            std::make_unique<ConnectCommand>(&d, Wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I2")}}));
    }) << SavedCheck([xy](const QByteArray &saved) {
        // The route belonged to the wire that is gone; the pins keep theirs.
        QCOMPARE(attributesIn(saved, 2, QStringLiteral("position"), xy),
                 (QStringList{QStringLiteral("x= y="), QStringLiteral("x=300 y=20")}));
        QCOMPARE(attributesIn(saved, 2, QStringLiteral("relPosition"), xy).size(), 4);
    });
    QTest::newRow("grow a block") << DiagramEdit([run](Diagram &d, DiagramDocument &, auto &done) {
        run(d, done, std::make_unique<PropertyCommand>(&d, 1, QByteArrayLiteral("SwitchFNum"), 4));
    }) << SavedCheck([xy, size](const QByteArray &saved) {
        // Laid out anew: the file's size and pin positions were for two inputs.
        QVERIFY(attributesIn(saved, 1, QString(), size) != QStringList{QStringLiteral("width=50 height=60")});
        QCOMPARE(attributesIn(saved, 1, QStringLiteral("relPosition"), xy), QStringList{QStringLiteral("x= y=")});
        QCOMPARE(attributesIn(saved, 2, QStringLiteral("relPosition"), xy).size(), 4);
    });
    QTest::newRow("delete the block the connector names")
        << DiagramEdit([run](Diagram &d, DiagramDocument &, auto &done) {
               run(d, done, std::make_unique<DeleteCommand>(&d, std::set<ElementId>{1}, std::vector<Wire>()));
           })
        << SavedCheck([xy](const QByteArray &saved) {
               QCOMPARE(attributesIn(saved, 4, QStringLiteral("connection"), {QStringLiteral("refLocalId")}),
                        QStringList{QStringLiteral("refLocalId=")});
               QCOMPARE(attributesIn(saved, 4, QStringLiteral("relPosition"), xy).size(), 2);
           });
    QTest::newRow("paste two wired blocks, wired to one of the file") << DiagramEdit(
        [run](Diagram &d, DiagramDocument &document, auto &done) {
            std::vector<std::unique_ptr<DiagramElement>> elements;
            std::vector<Wire> wires;
            Routes routes;
            QString error;
            QVERIFY(document.readFragment(document.writeFragment(d, {1, 2}), d, QPointF(0, 300), elements, wires,
                                          error, &routes));
            QCOMPARE(int(wires.size()), 1);
            run(d, done, std::make_unique<PlaceCommand>(&d, std::move(elements), wires, QString(), routes));
            run(d, done,
                std::make_unique<ConnectCommand>(&d, Wire{{2, QStringLiteral("O1")}, {6, QStringLiteral("I2")}}));
        }) << SavedCheck([xy](const QByteArray &saved) {
        // The copies are in the file, under the file's prefix, with
        // the route of the wire between them moved by the paste.
        QCOMPARE(attributesIn(saved, 7, QStringLiteral("position"), xy),
                 (QStringList{QStringLiteral("x= y="), QStringLiteral("x=300 y=320"),
                              QStringLiteral("x=300 y=340"), QStringLiteral("x=200 y=340"),
                              QStringLiteral("x=200 y=340"), QStringLiteral("x=60 y=340")}));
        QVERIFY(!saved.contains("<block ") && !saved.contains("<position "));
    });
}

void tst_Diagram::otherToolsProjectSurvivesEdits()
{
    QFETCH(DiagramEdit, edit);
    QFETCH(SavedCheck, check);

    const QByteArray xml = readFile(QStringLiteral(PREFIXED_PROJECT));
    QVERIFY2(schemaProblem(xml).isEmpty(), qPrintable(schemaProblem(xml)));
    QString error;
    Diagram diagram(&m_libraries);
    const std::unique_ptr<DiagramDocument> document = openInto(xml, QStringLiteral("script.xml"), diagram);
    QVERIFY(document);
    std::vector<std::unique_ptr<DiagramCommand>> done;
    edit(diagram, *document, done);
    if (QTest::currentTestFailed())
        return;

    const QByteArray saved = document->toXml(diagram);
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved) + QString::fromUtf8(saved)));
    QCOMPARE(PlcopenCheck::diagramLines(saved), diagram.dump());
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::parse(saved, QStringLiteral("script.xml"), error);
    QVERIFY2(reread, qPrintable(error));
    Diagram opened(&m_libraries);
    QVERIFY2(reread->load(opened, QString(), nullptr, error), qPrintable(error));
    QCOMPARE(opened.dump(), diagram.dump());
    check(saved);
    if (QTest::currentTestFailed())
        return;

    for (auto it = done.rbegin(); it != done.rend(); ++it)
        (*it)->undo();
    QCOMPARE(document->toXml(diagram), xml);
}

// What a file spells its own way is written back as it was, after an edit
// too: its XML declaration, whitespace it asks to keep, mixed content.
void tst_Diagram::fileTextSurvivesAnEdit()
{
    QByteArray xml = foreignProject();
    const QByteArray declaration = "<?xml version='1.0' encoding='utf-8' standalone='yes'?>";
    xml.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", declaration);
    const QByteArray mixed = "<xhtml:p>Kept <xhtml:b>as is</xhtml:b>.</xhtml:p>";
    const QByteArray spaced = "<xhtml:p>Kept <xhtml:b>as is</xhtml:b>.<xhtml:span xml:space=\"preserve\">  "
                              "</xhtml:span></xhtml:p>";
    xml.replace(mixed, spaced);
    QVERIFY(xml.contains(spaced) && xml.startsWith(declaration));
    QVERIFY2(schemaProblem(xml).isEmpty(), qPrintable(schemaProblem(xml)));

    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, QStringLiteral("plant.xml"), error);
    QVERIFY2(document, qPrintable(error));
    Diagram diagram(&m_libraries);
    QVERIFY(document->load(diagram, QString(), nullptr, error));
    MoveCommand move(&diagram, {4}, QPointF(10, 10));
    move.redo();
    const QByteArray saved = document->toXml(diagram);
    QVERIFY(saved != xml);
    QVERIFY2(saved.startsWith(declaration + '\n'), saved.left(80).constData());
    QVERIFY2(saved.contains(spaced), saved.constData());
    QVERIFY2(schemaProblem(saved).isEmpty(), qPrintable(schemaProblem(saved)));
}

// A pipe or a device as the file is refused at once, not read forever.
void tst_Diagram::openOnlyRegularFiles()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.xml"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &name : {fifo, QStringLiteral("/dev/zero")}) {
        QString error;
        QVERIFY(!DiagramDocument::open(name, error));
        QCOMPARE(error, name + QStringLiteral(": not a regular file, not a diagram file"));
    }
}

// The record names the library being called, innermost first, in a file
// another process reads; a normal end removes it.
void tst_Diagram::libraryCallRecord()
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("calls"));
    const auto recorded = [&record] {
        const QByteArray bytes = readFile(record);
        return bytes.left(bytes.indexOf('\0'));
    };
    const QByteArray outer("liblonger-name.so");
    const QByteArray inner("libx.so");
    {
        const LibraryCall::Scope before(outer);
        QVERIFY(LibraryCall::recordInto(record));
        QCOMPARE(recorded(), outer);
        {
            const LibraryCall::Scope calling(inner);
            QCOMPARE(recorded(), inner);
            QCOMPARE(LibraryCall::readRecord(record), QString::fromUtf8(inner));
        }
        QCOMPARE(recorded(), outer);
    }
    QCOMPARE(recorded(), QByteArray());

    // A block placed and written through the diagram is its library's call.
    Diagram diagram(&m_libraries);
    auto element = diagram.makeBlock(QStringLiteral("divf"), QPointF());
    QCOMPARE(element->library, QByteArrayLiteral("libdivfplugin.so"));
    diagram.insertElement(std::move(element));
    QString during;
    connect(diagram.element(1)->block.get(), &CBlock::signalPortSizeChanged, this,
            [&] { during = LibraryCall::readRecord(record); });
    diagram.writeProperty(1, "SwitchFNum", 4);
    QCOMPARE(during, QStringLiteral("libdivfplugin.so"));
    QCOMPARE(recorded(), QByteArray());
    LibraryCall::stopRecording();
    QVERIFY(!QFileInfo::exists(record));
}

// Saving keeps what the file is beside its content: every name of a file
// with hard links shows the new diagram; a read-only file or folder is
// refused by name, and the file stays as it was.
void tst_Diagram::saveKeepsWhatTheFileIs()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plant.xml"));
    const QString other = dir.filePath(QStringLiteral("other-name.xml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(foreignProject()) > 0);
    out.close();
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    QString error;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::open(file, error);
    QVERIFY2(document, qPrintable(error));
    Diagram diagram(&m_libraries);
    QVERIFY(document->load(diagram, QString(), nullptr, error));
    MoveCommand(&diagram, {4}, QPointF(10, 0)).redo();
    QVERIFY2(document->save(file, diagram, error), qPrintable(error));
    struct stat first = {};
    struct stat second = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &first), 0);
    QCOMPARE(::stat(QFile::encodeName(other).constData(), &second), 0);
    QCOMPARE(first.st_ino, second.st_ino);
    // Both names show the bytes just written.
    QCOMPARE(readFile(other), readFile(file));
    QCOMPARE(PlcopenCheck::diagramLines(readFile(other)).contains(QStringLiteral("block 4 divf at 310,200")),
             true);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    if (::geteuid() == 0)
        QSKIP("permissions do not hold for root");
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
    const QByteArray before = readFile(file);
    QVERIFY(!document->save(file, diagram, error));
    QCOMPARE(error, QStringLiteral("cannot save \"%1\": the file is read-only").arg(file));
    QCOMPARE(readFile(file), before);
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString inside = dir.filePath(QStringLiteral("new.xml"));
    QVERIFY(!document->save(inside, diagram, error));
    QCOMPARE(error,
             QStringLiteral("cannot save \"%1\": the folder \"%2\" is not writable").arg(inside, dir.path()));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void tst_Diagram::translationCatalogues_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("chosen");
    QTest::newRow("territory, else the language, per library")
        << QStringLiteral("en_US") << QStringList{QStringLiteral("a_en_US.qm"), QStringLiteral("b_en.qm")};
    QTest::newRow("as a locale spells it")
        << QStringLiteral("zh-CN") << QStringList{QStringLiteral("c_zh_CN.qm"), QStringLiteral("d_zh.qm")};
    QTest::newRow("the language alone")
        << QStringLiteral("en") << QStringList{QStringLiteral("a_en.qm"), QStringLiteral("b_en.qm")};
    QTest::newRow("a script too") << QStringLiteral("zh_Hans_CN") << QStringList{QStringLiteral("d_zh.qm")};
    QTest::newRow("nothing for it") << QStringLiteral("fr_FR") << QStringList();
}

// The catalogues the tools install for a language: the most specific one
// of each library.
void tst_Diagram::translationCatalogues()
{
    QFETCH(QString, language);
    QFETCH(QStringList, chosen);
    QTemporaryDir dir;
    for (const char *name : {"a_en.qm", "a_en_US.qm", "b_en.qm", "c_zh_CN.qm", "d_zh.qm", "_en.qm", "en.qm"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList found;
    for (const QString &file : HostTree::translationFiles(dir.path(), language))
        found << QFileInfo(file).fileName();
    QCOMPARE(found, chosen);
}

void tst_Diagram::badFiles_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");

    const QByteArray head = "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\"><types><pous><pou name=\"p\" "
                            "pouType=\"program\"><body><FBD>";
    const QByteArray tail = "</FBD></body></pou></pous></types></project>";
    const QByteArray block = "<block localId=\"1\" typeName=\"divf\"><position x=\"0\" "
                             "y=\"0\"/><inputVariables/><inOutVariables/><outputVariables/></block>";
    QTest::newRow("not XML") << QByteArray("hello, world") << QStringLiteral("bad.xml, line 1, column {any}");
    QTest::newRow("not PLCopen")
        << QByteArray("<svg/>")
        << QStringLiteral("bad.xml, line 1, column {any}: not a PLCopen TC6 XML project (root element \"svg\")");
    QTest::newRow("another version")
        << QByteArray("<project xmlns=\"http://www.plcopen.org/xml/tc6_0200\"/>")
        << QStringLiteral("bad.xml, line 1, column {any}: a PLCopen project of another version {any}");
    QTest::newRow("truncated") << (head + block).left(head.size() + 40)
                               << QStringLiteral("bad.xml, line 1, column {any}");
    QTest::newRow("duplicate localId") << head + block + block + tail
                                       << QStringLiteral("bad.xml, line 1, column {any}: localId 1 is used twice");
    QTest::newRow("reference to nothing")
        << head
            + "<outVariable localId=\"2\"><position x=\"0\" y=\"0\"/><connectionPointIn><connection "
              "refLocalId=\"8\"/></connectionPointIn><expression>y</expression></outVariable>"
            + tail
        << QStringLiteral("bad.xml, line 1, column {any}: refLocalId 8 names no element of this diagram");
    QTest::newRow("localId beyond unsigned long")
        << head + QByteArray(block).replace("localId=\"1\"", "localId=\"18446744073709551616\"") + tail
        << QStringLiteral("bad.xml, line 1, column {any}: localId \"18446744073709551616\" is not a number from 0 "
                          "to 18446744073709551615");
    QTest::newRow("negative localId")
        << head + QByteArray(block).replace("localId=\"1\"", "localId=\"-1\"") + tail
        << QStringLiteral("bad.xml, line 1, column {any}: localId \"-1\" is not a number from 0 to "
                          "18446744073709551615");
    QTest::newRow("property beyond int")
        << head
            + QByteArray(block).replace("</block>",
                                        "<addData><data name=\"urn:fbd:block-properties\" "
                                        "handleUnknown=\"preserve\"><properties><property name=\"SwitchFNum\" "
                                        "value=\"4294967301\"/></properties></data></addData></block>")
            + tail
        << QStringLiteral(
               "bad.xml, line 1, column {any}: the value \"4294967301\" of SwitchFNum is beyond the range of int");
    QTest::newRow("position not a number")
        << head + QByteArray(block).replace("x=\"0\"", "x=\"inf\"") + tail
        << QStringLiteral("bad.xml, line 1, column {any}: the position is not a pair of numbers within ±1e9");
    QTest::newRow("billion laughs")
        << QByteArray(
               "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
               "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
               "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]><project>&lol3;</project>")
        << QStringLiteral("bad.xml, line 1, column {any}: a document type declaration (DTD) is not accepted");
    QTest::newRow("external entity") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><project>&x;</project>")
                                     << QStringLiteral("bad.xml, line 1, column {any}: a document type "
                                                       "declaration (DTD) is not accepted");
    QTest::newRow("undeclared entity") << QByteArray("<project>&x;</project>")
                                       << QStringLiteral("bad.xml, line 1, column {any}");
    QTest::newRow("nested a million deep")
        << head + QByteArray("\n") + QByteArray("<documentation>").repeated(1000000)
        << QStringLiteral("bad.xml, line 2, column {any}: elements nested more than 512 deep");
    QByteArray crowded = "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\">\n<!-- a=\"\" --><types";
    for (int i = 0; i < 100000; ++i)
        crowded += " a" + QByteArray::number(i) + "='>'";
    QTest::newRow("an element with 100,000 attributes")
        << crowded + "/></project>"
        << QStringLiteral("bad.xml, line 2, column 14: an element with more than 1024 attributes");
}

// One message naming the file, line and column, and the diagram already
// open stays as it was.
void tst_Diagram::badFiles()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);

    Diagram open(&m_libraries);
    seed(open);
    const QString before = open.dump();
    QString message;
    std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(xml, QStringLiteral("bad.xml"), message);
    if (document) {
        Diagram loaded(&m_libraries);
        QVERIFY(!document->load(loaded, QString(), nullptr, message));
    }
    QVERIFY2(DivfTest::textPattern(error).match(message).hasMatch(), qPrintable(message));
    QVERIFY(!message.contains(QLatin1Char('\n')));
    QCOMPARE(open.dump(), before);
}

// Damaged copies of a good file: bytes changed, cut, repeated, numbers out
// of range. None may crash (the sanitizer build checks every access).
void tst_Diagram::damagedCopiesNeverCrash()
{
    Diagram diagram(&m_libraries);
    seed(diagram);
    const QByteArray good = DiagramDocument::create()->toXml(diagram) + foreignProject().mid(0, 0);
    const QByteArray foreign = foreignProject();
    QRandomGenerator random(DivfTest::randomSeed());
    int opened = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray copy = round % 2 ? good : foreign;
        switch (random.bounded(4)) {
        case 0:
            for (int n = 0; n < 1 + int(random.bounded(8)); ++n)
                copy[int(random.bounded(copy.size()))] = char(random.bounded(256));
            break;
        case 1:
            copy.truncate(int(random.bounded(copy.size())));
            break;
        case 2: {
            const int from = int(random.bounded(copy.size()));
            const int length = int(random.bounded(qMin(400, copy.size() - from)));
            copy.insert(from, copy.mid(from, length).repeated(1 + int(random.bounded(5))));
            break;
        }
        default:
            for (const char *number : {"\"1\"", "\"2\"", "\"5\"", "\"0\"", "\"200\""})
                copy.replace(number, random.bounded(2) ? "\"99999999999999999999\"" : "\"-1\"");
            break;
        }
        QString error;
        std::unique_ptr<DiagramDocument> document = DiagramDocument::parse(copy, QStringLiteral("damaged.xml"),
                                                                           error);
        if (!document)
            continue;
        Diagram loaded(&m_libraries);
        QStringList messages;
        if (document->load(loaded, QString(), &messages, error)) {
            ++opened;
            document->toXml(loaded);
        }
    }
    qInfo("%d of 400 damaged copies still opened", opened);
}

// A file-size limit stops the write midway: the old file stays whole and
// the message says why.
void tst_Diagram::saveFailureKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("plant.xml"));
    Diagram diagram(&m_libraries);
    seed(diagram);
    std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    QString error;
    QVERIFY2(document->save(file, diagram, error), qPrintable(error));
    const QByteArray old = readFile(file);

    for (int i = 0; i < 200; ++i) {
        std::vector<std::unique_ptr<DiagramElement>> more;
        more.push_back(diagram.makeBlock(QStringLiteral("divf"), QPointF(i, i)));
        diagram.insertElement(std::move(more.front()));
    }
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const rlimit saved = limit;
    limit.rlim_cur = rlim_t(old.size() + 100);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    const bool written = document->save(file, diagram, error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QVERIFY(!written);
    QVERIFY2(error.startsWith(QStringLiteral("cannot save \"%1\": ").arg(file)), qPrintable(error));
    QCOMPARE(readFile(file), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("plant.xml")});

    QVERIFY(!document->save(dir.path(), diagram, error));
    QCOMPARE(error, QStringLiteral("cannot save \"%1\": it is a folder").arg(dir.path()));
}

void tst_Diagram::longTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("除(A)") << false;
    QTest::newRow("wider than the box") << QStringLiteral("Division with remainder") << false;
    QTest::newRow("far too long") << QStringLiteral("A title far too long for any block box on a diagram canvas")
                                  << true;
}

// A long title widens the box up to a limit, then ends in "…": never cut in
// the middle of a letter, never drawn past the box.
void tst_Diagram::longTitles()
{
    QFETCH(QString, title);
    QFETCH(bool, cut);
    const BlockShape shape(title, QIcon(), {QStringLiteral("I1")}, {QStringLiteral("O1")});
    QVERIFY(shape.box().width() >= BlockShape::MinBoxWidth);
    QVERIFY(shape.box().width() <= BlockShape::MaxBoxWidth);
    if (cut) {
        QCOMPARE(shape.box().width(), BlockShape::MaxBoxWidth);
        QVERIFY(shape.shownTitle().endsWith(QChar(0x2026)));
        QVERIFY(title.startsWith(shape.shownTitle().chopped(1)));
    } else {
        QCOMPARE(shape.shownTitle(), title);
    }
}

DIVF_HOST_TEST_MAIN(tst_Diagram, QGuiApplication)
#include "tst_diagram.moc"
