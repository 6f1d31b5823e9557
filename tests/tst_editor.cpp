// SPDX-License-Identifier: BSD-3-Clause
#include "hosttestmain.h"
#include "plcopencheck.h"
#include "testseed.h"
#include "textpattern.h"

#include <busynotice.h>
#include <canvasaccessible.h>
#include <diagramscene.h>
#include <diagramview.h>
#include <documentsession.h>
#include <drawing/diagrampicture.h>
#include <drawing/style.h>
#include <editorwindow.h>
#include <inplaceeditor.h>
#include <libraries/blocklibraries.h>
#include <librarycall.h>
#include <model/diagramcommands.h>
#include <onlinemode.h>
#include <palette.h>
#include <plcopen/diagramdocument.h>
#include <propertypanel.h>
#include <recovery.h>
#include <runtime/runtime.h>
#include <searchbar.h>
#include <variablestable.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QUndoStack>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <QtTest>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Moves with the left button held, as the window system sends them while
// the viewport holds the mouse (QTest's own moves carry no button, and
// none reach past the widget's edge).
void moveHeld(QWidget *viewport, const std::initializer_list<QPoint> &points)
{
    for (const QPoint &at : points) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
}

// The menu bar's action of that text, in any menu or submenu.
QAction *menuAction(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
        if (QAction *found = action->menu() ? menuAction(action->menu()->actions(), text) : nullptr)
            return found;
    }
    return nullptr;
}

// The palette's row of a block type (its tooltip), or of a language
// element by its text.
int paletteRow(const QListWidget *list, const QString &name)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->toolTip() == name || list->item(row)->text() == name)
            return row;
    }
    return -1;
}

const QString TooMany = QStringLiteral("输入个数不能超过32个！！！");

// Answers the next modal message box with `button` once it shows.
void answerNextMessageBox(QMessageBox::StandardButton button)
{
    QTimer::singleShot(0, [button] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

// Answers the next modal message box with the button of that text.
void answerNextMessageBox(const QString &text)
{
    QTimer::singleShot(0, [text] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QStringList texts;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == QString(text).remove(QLatin1Char('&'))) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
            texts << button->text();
        }
        box->reject();
        QFAIL(qPrintable(QStringLiteral("no button \"%1\" among %2").arg(text, texts.join(QLatin1String(", ")))));
    });
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The canvas as a file declares it: a block lists, after its ports, the
// pins of the file it no longer has that still carry a (dangling) wire.
QString asDeclared(const Diagram &diagram)
{
    QStringList lines = diagram.dump().split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (!line.startsWith(QLatin1String("block ")))
            continue;
        const ElementId id = line.section(QLatin1Char(' '), 1, 1).toULongLong();
        const DiagramElement *element = diagram.element(id);
        QStringList extra;
        for (const Wire &wire : diagram.wiresOf(id)) {
            if (wire.to.element == id && !element->inputs().contains(wire.to.port)
                && !extra.contains(wire.to.port))
                extra << wire.to.port;
        }
        if (!extra.isEmpty())
            line.replace(QLatin1String(" out:"),
                         QLatin1Char(' ') + extra.join(QLatin1Char(' ')) + QLatin1String(" out:"));
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList messageLines(const EditorWindow &window)
{
    QStringList lines;
    for (int row = 0; row < window.messages()->count(); ++row)
        lines << window.messages()->item(row)->text();
    return lines;
}

// What assistive technology is told, as it is told: each event's type and
// the name of the item it comes from.
struct Told {
    QAccessible::Event type;
    QString name;
};
std::vector<Told> told;

void recordTold(QAccessibleEvent *event)
{
    QAccessibleInterface *item = event->accessibleInterface();
    told.push_back({event->type(), item ? item->text(QAccessible::Name) : QString()});
}

bool wasTold(QAccessible::Event type, const QString &name)
{
    return std::any_of(told.begin(), told.end(), [&](const Told &t) { return t.type == type && t.name == name; });
}

QStringList childNames(QAccessibleInterface *parent)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names << parent->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

// The editor window driven as a person drives it: keys and the mouse on
// the real widgets, offscreen.
class tst_Editor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void placeWireAndEditInputs();
    void accessibleNames();
    void keyboardOnly();
    void accessibleItemsWhereTheyAre();
    void canvasByKeyboard();
    void clipboardAndDelete();
    void pastedWorkIsSaved_data();
    void pastedWorkIsSaved();
    void spinBoxChoices_data();
    void spinBoxChoices();
    void realValuesKeepEveryDigit();
    void saveOpenAndUnsavedChanges();
    void twoEditorsOnOneFile();
    void wiresGoRoundBodies_data();
    void wiresGoRoundBodies();
    void probeRunsWhatTheEditorWillRun();
    void iconsAtOnePathAreSaid();
    void blocksShareIconsOfOnePicture_data();
    void blocksShareIconsOfOnePicture();
    void readingBlockIconsKeepsNothing();
    void aLibraryThatEndsTheEditorIsNamed();
    void randomEditsKeepTheFileTrue_data();
    void randomEditsKeepTheFileTrue();
    void recoveryAfterACrash();
    void recoveryIsPerWindow();
    void recoveryKeptWhileEditing();
    void signalDuringTheRecoveryQuestion();
    void badFileLeavesTheDiagram();
    void simplifiedChinese();
    void farOutIsAnOverview();
    void severalPous();
    void sessionWithoutAWindow();
    void executionOrderShown();
    void languageElements();
    void gridSnapAndArrange();
    void executionOrderEdited();
    void exportAndPrint();
    void findInTheDiagram();
    void contextMenusTooltipsAndZoom();
    void variablesTable();
    void junctionDots();
    void resizeAComment();
    void bendPointsByMouse();
    void farBendsAreOnTheCanvas();
    void movedWiresAreFoundWhereTheyRun();
    void rerouteByKeys();
    void longOpenAndSaveSayWhatTheyDo();
    void noticesBeforeTheWindowGoToTheTerminal();
    void bulkSelectionTellsOnce();
    void copyKeepsNothingOfTheFile();
    void panelSaysWhatIsSelected();
    void zoomingOutKeepsTheSelection_data();
    void zoomingOutKeepsTheSelection();
    void selectionReadAsQtHoldsIt();
    void farOutTheBandSelects();
    void zoomKeepsItsAnchor();
    void fitAllFitsAnyDiagram_data();
    void wiringOffersTheNearestAndFinds();
    void fitAllFitsAnyDiagram();
    void dragAtTheEdgeScrolls();
    void commandLine_data();
    void commandLine();
    void aSlowStartSaysWhy();
    void onlineMode();

private:
    // Types `value` into the block's SwitchFNum editor and presses Enter.
    void enterInputs(int value);
    QPoint viewportPoint(const QPointF &scenePoint) const;
    // Drags a wire with the mouse from an output to an input.
    void dragWire(ElementId from, const QString &output, ElementId to, const QString &input);
    // Saves into `file`, checks it against the schema and with a reader of
    // its own against the canvas, and opens it in a new window.
    void saveAndCompare(const QString &file);
    int placeFromPalette();
    // `diagram` saved as a new file there and opened in the window.
    bool openSaved(const Diagram &diagram, const QString &file);
    // A writable copy of a fixture at `copy`, opened in the window; empty,
    // with the test failed, when it cannot be made or opened.
    QString openCopy(const QString &fixture, const QString &copy);
    // Drops the palette's item of that row on the canvas at `scenePoint`,
    // through the events a drag ends with.
    void dropFromPalette(int row, const QPointF &scenePoint);

    BlockLibraries m_libraries;
    std::unique_ptr<EditorWindow> m_window;
};

void tst_Editor::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_libraries.load(QCoreApplication::applicationFilePath(), QStringLiteral(FBD_PLUGINS_DIR), 30, error),
             qPrintable(error));
    QVERIFY(m_libraries.find(QStringLiteral("divf")));
}

void tst_Editor::init()
{
    QDir(Recovery::folder()).removeRecursively();
    m_window = std::make_unique<EditorWindow>(&m_libraries, QStringList{QStringLiteral("libx.so: a reason")});
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_Editor::cleanup()
{
    if (m_window)
        m_window->undoStack()->setClean();
    m_window.reset();
}

QPoint tst_Editor::viewportPoint(const QPointF &scenePoint) const
{
    return m_window->view()->mapFromScene(scenePoint);
}

void tst_Editor::dragWire(ElementId from, const QString &output, ElementId to, const QString &input)
{
    const QPoint start = viewportPoint(m_window->scene()->item(from)->pinTip(output, false) - QPointF(4, 0));
    const QPoint end = viewportPoint(m_window->scene()->item(to)->pinTip(input, true) + QPointF(4, 0));
    QWidget *viewport = m_window->view()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    moveHeld(viewport, {(start + end) / 2, end});
    // The pin it lands on is highlighted while the wire is in the air.
    const DiagramScene::PinHighlight &under = m_window->scene()->highlightedPin();
    QVERIFY(under.item == m_window->scene()->item(to) && under.port == input && under.input);
    const QPoint tip = viewportPoint(m_window->scene()->item(to)->pinTip(input, true));
    const QImage drawn = viewport->grab(QRect(tip - QPoint(5, 5), QSize(11, 11))).toImage();
    int lit = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            lit += drawn.pixelColor(x, y).blue() > 150 && drawn.pixelColor(x, y).red() < 120;
    }
    if (viewport->rect().contains(tip))
        QVERIFY2(lit > 12, qPrintable(QString::number(lit)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    QVERIFY(!m_window->scene()->highlightedPin().item);
}

void tst_Editor::saveAndCompare(const QString &file)
{
    QString error;
    QVERIFY2(m_window->saveFile(file, error), qPrintable(error));
    const QByteArray saved = readFile(file);
    QVERIFY2(PlcopenCheck::schemaProblem(saved).isEmpty(), qPrintable(PlcopenCheck::schemaProblem(saved)));
    QCOMPARE(PlcopenCheck::diagramLines(saved), m_window->diagram()->dump());
    EditorWindow reopened(&m_libraries, {});
    QVERIFY2(reopened.openFile(file, error), qPrintable(error));
    QCOMPARE(reopened.diagram()->dump(), m_window->diagram()->dump());
}

void tst_Editor::dropFromPalette(int row, const QPointF &scenePoint)
{
    QListWidget *list = m_window->palette()->list();
    std::unique_ptr<QMimeData> data(list->model()->mimeData({list->model()->index(row, 0)}));
    QVERIFY(data);
    QWidget *viewport = m_window->view()->viewport();
    const QPoint at = viewportPoint(scenePoint);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
}

QString tst_Editor::openCopy(const QString &fixture, const QString &copy)
{
    QString error;
    if (!QFile::copy(fixture, copy))
        error = QStringLiteral("cannot copy %1 to %2").arg(fixture, copy);
    else if (!QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        error = QStringLiteral("cannot make %1 writable").arg(copy);
    else if (m_window->openFile(copy, error))
        return copy;
    QTest::qFail(qPrintable(error), __FILE__, __LINE__);
    return QString();
}

bool tst_Editor::openSaved(const Diagram &diagram, const QString &file)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !out.write(DiagramDocument::create()->toXml(diagram)) || !out.flush())
        return false;
    out.close();
    QString error;
    const bool opened = m_window->openFile(file, error);
    if (!opened)
        qWarning("%s", qPrintable(error));
    return opened;
}

int tst_Editor::placeFromPalette()
{
    QListWidget *list = m_window->palette()->list();
    list->setFocus();
    list->setCurrentRow(paletteRow(list, QStringLiteral("divf")));
    const int before = int(m_window->diagram()->elements().size());
    QTest::keyClick(list, Qt::Key_Return);
    if (int(m_window->diagram()->elements().size()) != before + 1)
        return 0;
    return m_window->diagram()->elements().rbegin()->first;
}

void tst_Editor::enterInputs(int value)
{
    auto *spin = qobject_cast<QSpinBox *>(m_window->propertyPanel()->editorFor("SwitchFNum"));
    QVERIFY(spin);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Return);
}

// The walk the README promises: place two blocks from the palette, wire
// them with the mouse, change the count in the panel, undo, and see a
// refusal in the message pane.
void tst_Editor::placeWireAndEditInputs()
{
    const Diagram &diagram = *m_window->diagram();
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    // Block 2 is selected: Shift+Right moves it out of block 1's way.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(m_window->view(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(diagram.element(2)->position.x() - diagram.element(1)->position.x(),
             2 * DiagramScene::GridStep + 5 * DiagramView::LargeStep);

    QVERIFY(m_window->propertyPanel()->elementId() == ElementId(2));
    enterInputs(5);
    QCOMPARE(diagram.element(2)->inputs().size(), 5);

    // Dragged from O1 of block 1 onto I4 of block 2.
    const ElementItem *first = m_window->scene()->item(1);
    const ElementItem *second = m_window->scene()->item(2);
    const QPoint from = viewportPoint(first->pinTip(QStringLiteral("O1"), false) - QPointF(4, 0));
    const QPoint to = viewportPoint(second->pinTip(QStringLiteral("I4"), true) + QPointF(4, 0));
    QWidget *viewport = m_window->view()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    const Wire wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I4")}};
    QVERIFY(diagram.wireInto(wire.to));
    QCOMPARE(diagram.wireInto(wire.to)->from, wire.from);

    m_window->scene()->selectIds({2});
    enterInputs(3);
    QCOMPARE(diagram.element(2)->inputs().size(), 3);
    QVERIFY(!diagram.wireInto(wire.to));
    QVERIFY2(messageLines(*m_window).last().endsWith(
                 QStringLiteral("除(A) (block 2): wire from O1 of block 1 to I4 of block 2 dropped: I4 is gone")),
             qPrintable(messageLines(*m_window).last()));

    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(diagram.element(2)->inputs().size(), 5);
    QVERIFY(diagram.wireInto(wire.to));

    enterInputs(40);
    QVERIFY2(messageLines(*m_window).last().endsWith(QStringLiteral("除(A) (block 2): ") + TooMany),
             qPrintable(messageLines(*m_window).last()));
    auto *spin = qobject_cast<QSpinBox *>(m_window->propertyPanel()->editorFor("SwitchFNum"));
    QCOMPARE(spin->value(), 5);
    QCOMPARE(diagram.element(2)->inputs().size(), 5);
    // The refusal is no step to undo: undo takes back the wire.
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QVERIFY(!diagram.wireInto(wire.to));
    QCOMPARE(diagram.element(2)->inputs().size(), 5);
}

void tst_Editor::accessibleNames()
{
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    enterInputs(5);
    m_window->scene()->connectRequested({{1, QStringLiteral("O1")}, {2, QStringLiteral("I3")}});

    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(m_window->view());
    QVERIFY(canvas);
    QCOMPARE(canvas->role(), QAccessible::Canvas);
    QCOMPARE(childNames(canvas),
             (QStringList{QStringLiteral("除(A), block 1, 2 inputs"), QStringLiteral("除(A), block 2, 5 inputs"),
                          QStringLiteral("wire from O1 of block 1 to I3 of block 2")}));
    QAccessibleInterface *block = canvas->child(1);
    QCOMPARE(block->role(), QAccessible::Graphic);
    QCOMPARE(block->parent(), canvas);
    QCOMPARE(block->childCount(), 6);
    QCOMPARE(block->child(2)->text(QAccessible::Name),
             QStringLiteral("I3, input of block 2, wired to O1 of block 1"));
    QCOMPARE(block->child(3)->text(QAccessible::Name), QStringLiteral("I4, input of block 2, not wired"));
    QCOMPARE(canvas->child(0)->child(2)->text(QAccessible::Name),
             QStringLiteral("O1, output of block 1, wired to I3 of block 2"));
    QCOMPARE(block->child(2)->parent(), block);
    QVERIFY(canvas->indexOfChild(block) == 1);
    QVERIFY(block->rect().isValid());
    QVERIFY(block->state().selected);
}

// What a screen reader asks of the canvas: the item under a point (found
// where it is drawn, a pin's at its stub), names kept whole with their
// spaces, a variable's pin named as the variable's.
void tst_Editor::accessibleItemsWhereTheyAre()
{
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\"><fileHeader companyName=\"c\" productName=\"p\" "
        "productVersion=\"1\" creationDateTime=\"2020-01-01T00:00:00\"/><contentHeader name=\"n\"><coordinateInfo>"
        "<fbd><scaling x=\"1\" y=\"1\"/></fbd><ld><scaling x=\"1\" y=\"1\"/></ld><sfc><scaling x=\"1\" y=\"1\"/>"
        "</sfc></coordinateInfo></contentHeader><types><dataTypes/><pous><pou name=\"main\" pouType=\"program\">"
        "<body><FBD>"
        "<inVariable localId=\"3\"><position x=\"-200\" y=\"40\"/><connectionPointOut/><expression>a</expression>"
        "</inVariable>"
        "<block localId=\"1\" typeName=\"OTHER_SCALE\"><position x=\"0\" y=\"0\"/><inputVariables>"
        "<variable formalParameter=\"IN 1\"><connectionPointIn><connection refLocalId=\"3\"/></connectionPointIn>"
        "</variable></inputVariables><inOutVariables/><outputVariables><variable formalParameter=\"OUT 1\">"
        "<connectionPointOut/></variable></outputVariables></block>"
        "<block localId=\"2\" typeName=\"divf\"><position x=\"300\" y=\"0\"/><inputVariables>"
        "<variable formalParameter=\"I1\"><connectionPointIn><connection refLocalId=\"1\" formalParameter=\"OUT "
        "1\"/>"
        "</connectionPointIn></variable><variable formalParameter=\"I2\"><connectionPointIn/></variable>"
        "</inputVariables><inOutVariables/><outputVariables><variable formalParameter=\"O1\"><connectionPointOut/>"
        "</variable></outputVariables></block>"
        "</FBD></body></pou></pous></types><instances><configurations/></instances></project>\n";
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("spaces.xml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    out.close();
    QString error;
    QVERIFY2(m_window->openFile(file, error), qPrintable(error));
    DiagramView *view = m_window->view();
    view->setZoom(1);
    view->centerOn(m_window->scene()->item(1));
    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(view);
    QVERIFY(canvas);
    const auto global = [view](const QPointF &scenePoint) {
        return view->viewport()->mapToGlobal(view->mapFromScene(scenePoint));
    };

    // Names whole, a space in a pin's name and all.
    const ElementItem *first = m_window->scene()->item(1);
    const QPoint onFirst = global(first->mapToScene(first->blockShape().box().center()));
    QAccessibleInterface *other = canvas->childAt(onFirst.x(), onFirst.y());
    QVERIFY(other && canvas->child(canvas->indexOfChild(other)) == other);
    QCOMPARE(childNames(other),
             (QStringList{QStringLiteral("IN 1, input of block 1, wired to input variable 3 (a)"),
                          QStringLiteral("OUT 1, output of block 1, wired to I1 of block 2")}));
    QAccessibleInterface *variable = nullptr;
    for (int i = 0; i < canvas->childCount(); ++i) {
        if (canvas->child(i)->text(QAccessible::Name).startsWith(QLatin1String("input variable 3")))
            variable = canvas->child(i);
    }
    QVERIFY(variable);
    QCOMPARE(childNames(variable),
             QStringList{QStringLiteral("output of input variable 3 (a), wired to IN 1 of block 1")});

    // Each pin's rectangle is on its stub: the canvas finds that pin at
    // the rectangle's middle.
    for (int i = 0; i < other->childCount(); ++i) {
        const QRect area = other->child(i)->rect();
        const QPointF middle = view->mapToScene(view->viewport()->mapFromGlobal(area.center()));
        QString port;
        bool input = false;
        QCOMPARE(m_window->scene()->pinUnder(middle, &port, &input), m_window->scene()->item(1));
        QCOMPARE(port, i == 0 ? QStringLiteral("IN 1") : QStringLiteral("OUT 1"));
    }

    // The item under a point: a block, a wire, nothing.
    const ElementItem *second = m_window->scene()->item(2);
    const QPoint onBlock = global(second->mapToScene(second->blockShape().box().center()));
    QCOMPARE(canvas->childAt(onBlock.x(), onBlock.y())->text(QAccessible::Name),
             QStringLiteral("除(A), block 2, 2 inputs"));
    const WireItem *wire = m_window->scene()->wireItem({{1, QStringLiteral("OUT 1")}, {2, QStringLiteral("I1")}});
    QVERIFY(wire);
    const QPolygonF line = wire->line();
    const QPoint onWire = global((line[line.size() - 2] + line.back()) / 2);
    QCOMPARE(canvas->childAt(onWire.x(), onWire.y())->text(QAccessible::Name),
             QStringLiteral("wire from OUT 1 of block 1 to I1 of block 2"));
    const QPoint nowhere = global(QPointF(150, -300));
    QCOMPARE(canvas->childAt(nowhere.x(), nowhere.y()), nullptr);
}

// Everything without the mouse: place, wire from the panel, move, delete,
// undo.
void tst_Editor::keyboardOnly()
{
    const Diagram &diagram = *m_window->diagram();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    QLineEdit *filter = m_window->palette()->filterBox();
    QVERIFY(filter->hasFocus());
    QTest::keyClicks(filter, QStringLiteral("divf"));
    QTest::keyClick(filter, Qt::Key_Return);
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(int(diagram.elements().size()), 2);

    // Block 2 is selected: wire its I2 to block 1's O1 from the panel.
    QTest::keyClick(m_window.get(), Qt::Key_L, Qt::ControlModifier);
    QComboBox *pin = m_window->propertyPanel()->pinBox();
    QVERIFY(pin->hasFocus());
    pin->setCurrentIndex(pin->findText(QStringLiteral("I2 (input)")));
    QComboBox *target = m_window->propertyPanel()->targetBox();
    QCOMPARE(target->currentText(), QStringLiteral("O1 of block 1"));
    QPushButton *connectButton = m_window->propertyPanel()->findChild<QPushButton *>();
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QVERIFY(diagram.wireInto({2, QStringLiteral("I2")}));

    m_window->view()->setFocus();
    const QPointF before = diagram.element(2)->position;
    QTest::keyClick(m_window->view(), Qt::Key_Down);
    QCOMPARE(diagram.element(2)->position, before + QPointF(0, DiagramView::Step));
    QTest::keyClick(m_window->view(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(int(m_window->scene()->selectedIds().size()), 2);
    QTest::keyClick(m_window->view(), Qt::Key_Delete);
    QVERIFY(diagram.elements().empty());
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(int(diagram.elements().size()), 2);
    QVERIFY(diagram.wireInto({2, QStringLiteral("I2")}));

    const qreal zoom = m_window->view()->zoom();
    QTest::keySequence(m_window.get(), QKeySequence::ZoomIn);
    QVERIFY(m_window->view()->zoom() > zoom);
    QTest::keyClick(m_window.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(m_window->view()->zoom(), 1.0);
}

// The whole canvas from the keyboard, as a screen reader's user works it:
// Tab from block to block in reading order and out, Alt+arrows through
// pins and along wires, Enter to wire, Delete on a pin, each step told to
// assistive technology from the item the keyboard is on, and marked on the
// canvas where that pin is drawn.
void tst_Editor::canvasByKeyboard()
{
    const Diagram &diagram = *m_window->diagram();
    DiagramView *view = m_window->view();
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(placeFromPalette(), 3);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    view->setZoom(1);
    QCOMPARE(view->readingOrder(), (std::vector<ElementId>{3, 1, 2}));

    told.clear();
    CanvasAccessible::setHearer(recordTold);
    const auto restore = qScopeGuard([] { CanvasAccessible::setHearer({}); });
    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(view);
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    view->setFocus();
    QVERIFY(view->hasFocus());
    m_window->scene()->selectIds({});

    // Tab: block to block in reading order, each told as the focus.
    for (const ElementId id : {ElementId(3), ElementId(1), ElementId(2)}) {
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(m_window->scene()->selectedIds(), std::set<ElementId>{id});
        const QString name = QStringLiteral("除(A), block %1, 2 inputs").arg(id);
        QCOMPARE(canvas->focusChild()->text(QAccessible::Name), name);
        QVERIFY(canvas->focusChild()->state().focused);
        QVERIFY(wasTold(QAccessible::Focus, name));
    }
    QTest::keyClick(view, Qt::Key_Tab); // past the last: out of the canvas
    QVERIFY(!view->hasFocus());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(m_window->scene()->selectedIds(), std::set<ElementId>{1});

    // Into block 1's pins: inputs, then its output, round again.
    const auto pinIs = [view](ElementId id, const char *port, bool input) {
        const auto pin = view->focusedPin();
        return pin && *pin == DiagramView::PinFocus{{id, QString::fromLatin1(port)}, input};
    };
    QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
    QVERIFY(pinIs(1, "I1", true));
    QVERIFY(wasTold(QAccessible::Focus, QStringLiteral("I1, input of block 1, not wired")));
    const QImage unmarked = view->viewport()->grab().toImage();
    QTest::keyClick(view, Qt::Key_Up, Qt::AltModifier); // round to the last
    QVERIFY(pinIs(1, "O1", false));
    // The mark is where O1 is drawn, and only there.
    const QImage marked = view->viewport()->grab().toImage();
    const QRect pinArea =
        view->mapFromScene(m_window->scene()->item(1)->pinArea(QStringLiteral("O1"), false)).boundingRect();
    const QColor highlight = view->palette().color(QPalette::Highlight);
    int markPixels = 0;
    for (int y = 0; y < marked.height(); ++y) {
        for (int x = 0; x < marked.width(); ++x) {
            if (marked.pixelColor(x, y) != unmarked.pixelColor(x, y)) {
                QVERIFY2(pinArea.adjusted(-12, -12, 12, 12).contains(x, y)
                             || view->mapFromScene(m_window->scene()->item(1)->pinArea(QStringLiteral("I1"), true))
                                    .boundingRect()
                                    .adjusted(-12, -12, 12, 12)
                                    .contains(x, y),
                         qPrintable(QStringLiteral("changed at %1,%2").arg(x).arg(y)));
                const QColor seen = marked.pixelColor(x, y);
                markPixels += pinArea.adjusted(-12, -12, 12, 12).contains(x, y)
                    && std::abs(seen.red() - highlight.red()) + std::abs(seen.green() - highlight.green())
                            + std::abs(seen.blue() - highlight.blue())
                        < 60;
            }
        }
    }
    QVERIFY(markPixels > 10);

    // Started from the pin's menu (the Menu key opens it at the pin), Tab
    // to block 2, Alt+Down twice, Enter: a wire.
    QTest::keyClick(view, Qt::Key_Menu);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QVERIFY(menu->geometry().contains(view->viewport()->mapToGlobal(pinArea.center()))
            || menu->pos() == view->viewport()->mapToGlobal(pinArea.center()));
    const QList<QAction *> entries = menu->actions();
    const auto start = std::find_if(entries.begin(), entries.end(), [](const QAction *action) {
        return action->text() == QStringLiteral("&Start a Wire Here");
    });
    QVERIFY(start != entries.end());
    (*start)->trigger();
    menu->close();
    QVERIFY(view->wireStart() && view->wireStart()->pin == (PortRef{1, QStringLiteral("O1")}));
    QVERIFY(canvas->focusChild()->text(QAccessible::Description).startsWith(QStringLiteral("a wire starts here")));
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(m_window->scene()->selectedIds(), std::set<ElementId>{2});
    QVERIFY(!view->focusedPin());
    QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::AltModifier);
    QVERIFY(pinIs(2, "I2", true));
    QTest::keyClick(view, Qt::Key_Return);
    const Wire made{{1, QStringLiteral("O1")}, {2, QStringLiteral("I2")}};
    QVERIFY(diagram.hasWire(made));
    QVERIFY(wasTold(QAccessible::ObjectCreated, QStringLiteral("wire from O1 of block 1 to I2 of block 2")));

    // The wire's ends are its relations; a pin's action wires.
    QAccessibleInterface *wire = canvas->child(3);
    QCOMPARE(wire->role(), QAccessible::Link);
    const auto ends = wire->relations();
    QCOMPARE(ends.size(), 2);
    QCOMPARE(ends[0].first->text(QAccessible::Name),
             QStringLiteral("O1, output of block 1, wired to I2 of block 2"));
    QCOMPARE(ends[0].second, QAccessible::Controller);
    QCOMPARE(ends[1].first->text(QAccessible::Name),
             QStringLiteral("I2, input of block 2, wired to O1 of block 1"));
    QCOMPARE(ends[1].second, QAccessible::Controlled);
    QVERIFY(canvas->focusChild()->actionInterface());
    QCOMPARE(canvas->focusChild()->actionInterface()->actionNames(), QStringList{QStringLiteral("connect")});

    // Along the wire and back.
    QTest::keyClick(view, Qt::Key_Right, Qt::AltModifier);
    QVERIFY(pinIs(1, "O1", false));
    QCOMPARE(m_window->scene()->selectedIds(), std::set<ElementId>{1});
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QVERIFY(pinIs(2, "I2", true));

    // Delete on the pin: its wire goes, its block stays; undone, it is back.
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(!diagram.hasWire(made));
    QVERIFY(diagram.element(2));
    QVERIFY(wasTold(QAccessible::ObjectDestroyed, QString())); // said gone, nameless by then
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QVERIFY(diagram.hasWire(made));

    // Two inputs make no wire: refused in the messages, told at once.
    told.clear();
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Up, Qt::AltModifier);
    QVERIFY(pinIs(2, "I1", true));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(int(diagram.wires().size()), 1);
    QVERIFY(m_window->messages()
                ->item(m_window->messages()->count() - 1)
                ->text()
                .endsWith(QStringLiteral("both pins are inputs")));
    QVERIFY(std::any_of(told.begin(), told.end(), [](const Told &t) { return t.type == QAccessible::Alert; }));
    // Escape: from the pin back to its block.
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(!view->focusedPin());
    QCOMPARE(canvas->focusChild()->text(QAccessible::Name), QStringLiteral("除(A), block 2, 2 inputs"));

    // A port change is told from the block; Ctrl+Tab leaves at once.
    enterInputs(4);
    QVERIFY(wasTold(QAccessible::NameChanged, QStringLiteral("除(A), block 2, 4 inputs")));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(!view->hasFocus());

    QTemporaryDir folder;
    saveAndCompare(folder.filePath(QStringLiteral("keyboard.xml")));
}

void tst_Editor::clipboardAndDelete()
{
    const Diagram &diagram = *m_window->diagram();
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    enterInputs(4);
    m_window->scene()->connectRequested({{1, QStringLiteral("O1")}, {2, QStringLiteral("I4")}});
    m_window->scene()->selectIds({1, 2});
    m_window->view()->setFocus();

    QTest::keySequence(m_window.get(), QKeySequence::Copy);
    QTest::keySequence(m_window.get(), QKeySequence::Paste);
    QCOMPARE(int(diagram.elements().size()), 4);
    // The copies, wired among themselves, with the copied count.
    QCOMPARE(diagram.element(4)->block->property("SwitchFNum").toInt(), 4);
    QVERIFY(diagram.wireInto({4, QStringLiteral("I4")}));
    QCOMPARE(diagram.wireInto({4, QStringLiteral("I4")})->from, (PortRef{3, QStringLiteral("O1")}));
    QCOMPARE(m_window->scene()->selectedIds(), (std::set<ElementId>{3, 4}));

    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(int(diagram.elements().size()), 6);
    QTest::keySequence(m_window.get(), QKeySequence::Cut);
    QCOMPARE(int(diagram.elements().size()), 4);
    QVERIFY(m_window->scene()->selectedIds().empty());
    // What an undo or a redo brings back is selected, with the wires
    // among it; what it takes away leaves the selection.
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(m_window->scene()->selectedIds(), (std::set<ElementId>{5, 6}));
    QCOMPARE(m_window->scene()->selectedWires(),
             (std::vector<Wire>{{{5, QStringLiteral("O1")}, {6, QStringLiteral("I4")}}}));
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QVERIFY(m_window->scene()->selectedIds().empty());
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(int(diagram.elements().size()), 2);
    m_window->scene()->selectIds({1});
    QTest::keyClick(m_window.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(int(diagram.elements().size()), 4);
    QCOMPARE(m_window->scene()->selectedIds(), (std::set<ElementId>{3, 4}));
    QCOMPARE(m_window->scene()->selectedWires().size(), std::size_t(1));
}

void tst_Editor::pastedWorkIsSaved_data()
{
    QTest::addColumn<QList<QKeySequence>>("keys");
    const QKeySequence copy(QKeySequence::Copy);
    const QKeySequence paste(QKeySequence::Paste);
    const QKeySequence cut(QKeySequence::Cut);
    const QKeySequence duplicate(Qt::CTRL | Qt::Key_D);
    QTest::newRow("copy, paste twice") << QList<QKeySequence>{copy, paste, paste};
    QTest::newRow("duplicate twice") << QList<QKeySequence>{duplicate, duplicate};
    QTest::newRow("cut, paste twice") << QList<QKeySequence>{cut, paste, paste};
}

// What the clipboard puts on the canvas is in the file and in the recovery
// file, wired to what it was wired to, and the file opens again.
void tst_Editor::pastedWorkIsSaved()
{
    QFETCH(QList<QKeySequence>, keys);
    const Diagram &diagram = *m_window->diagram();
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    enterInputs(4);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(m_window->view(), Qt::Key_Right, Qt::ShiftModifier);
    dragWire(1, QStringLiteral("O1"), 2, QStringLiteral("I3"));
    QVERIFY(diagram.wireInto({2, QStringLiteral("I3")}));
    m_window->scene()->selectIds({1, 2});
    m_window->view()->setFocus();
    for (const QKeySequence &key : keys)
        QTest::keySequence(m_window.get(), key);
    QCOMPARE(int(diagram.elements().size()), keys.first() == QKeySequence(QKeySequence::Cut) ? 4 : 6);

    // The last copies, wired to each other and one of them to the first
    // block on the canvas, with the mouse.
    const ElementId last = diagram.elements().rbegin()->first;
    const ElementId first = diagram.elements().begin()->first;
    QCOMPARE(diagram.wireInto({last, QStringLiteral("I3")})->from, (PortRef{last - 1, QStringLiteral("O1")}));
    m_window->view()->setZoom(1);
    m_window->view()->centerOn(m_window->scene()->item(last));
    dragWire(last - 1, QStringLiteral("O1"), last, QStringLiteral("I2"));
    QVERIFY(diagram.wireInto({last, QStringLiteral("I2")}));
    m_window->view()->centerOn(m_window->scene()->item(first));
    QTest::keyClick(m_window->view(), Qt::Key_Escape);
    m_window->scene()->connectRequested({{last, QStringLiteral("O1")}, {first, QStringLiteral("I1")}});
    QVERIFY(diagram.wireInto({first, QStringLiteral("I1")}));

    m_window->saveRecoveryNow();
    QCOMPARE(PlcopenCheck::diagramLines(readFile(m_window->recoveryFileName())), diagram.dump());
    QTemporaryDir dir;
    saveAndCompare(dir.filePath(QStringLiteral("pasted.xml")));
}

void tst_Editor::spinBoxChoices_data()
{
    QTest::addColumn<QList<int>>("keys"); // Qt::Key values; 0 is a wheel step up
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("steps"); // on the undo stack

    QTest::newRow("Up twice") << QList<int>{Qt::Key_Up, Qt::Key_Up} << QString() << 4 << 1;
    QTest::newRow("Page Up") << QList<int>{Qt::Key_PageUp} << QString() << 12 << 1;
    QTest::newRow("wheel, twice") << QList<int>{0, 0} << QString() << 4 << 1;
    QTest::newRow("Up, then Down below the range")
        << QList<int>{Qt::Key_Up, Qt::Key_Down, Qt::Key_Down} << QString() << 2 << 0;
    QTest::newRow("typed, Tab") << QList<int>{Qt::Key_Tab} << QStringLiteral("6") << 6 << 1;
    QTest::newRow("typed, Enter") << QList<int>{Qt::Key_Return} << QStringLiteral("7") << 7 << 1;
    QTest::newRow("entered and left") << QList<int>{Qt::Key_Tab} << QString() << 2 << 0;
    QTest::newRow("typed the same, Enter") << QList<int>{Qt::Key_Return} << QStringLiteral("2") << 2 << 0;
}

// Every value the user chooses in the panel is written to the block (one
// step to undo for one edit of the field), saved, and keeps the focus in
// the panel; a field left unchanged writes nothing.
void tst_Editor::spinBoxChoices()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    QFETCH(int, inputs);
    QFETCH(int, steps);
    QCOMPARE(placeFromPalette(), 1);
    const int before = m_window->undoStack()->count();
    m_window->undoStack()->setClean();
    auto *spin = qobject_cast<QSpinBox *>(m_window->propertyPanel()->editorFor("SwitchFNum"));
    QVERIFY(spin);
    QTRY_VERIFY(spin->isVisible());
    spin->setFocus(Qt::TabFocusReason);
    QVERIFY(spin->hasFocus());
    if (!typed.isEmpty()) {
        spin->selectAll();
        QTest::keyClicks(spin, typed);
    }
    for (const int key : keys) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (key == 0) {
            const QPointF at(spin->width() / 2, spin->height() / 2);
            QWheelEvent wheel(at, QPointF(spin->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(spin, &wheel);
        } else {
            QTest::keyClick(focus, Qt::Key(key));
        }
    }
    const Diagram &diagram = *m_window->diagram();
    QCOMPARE(diagram.element(1)->inputs().size(), inputs);
    QCOMPARE(diagram.element(1)->block->property("SwitchFNum").toInt(), inputs);
    QCOMPARE(m_window->undoStack()->count() - before, steps);
    QCOMPARE(m_window->isWindowModified(), steps > 0);
    QCOMPARE(spin->value(), inputs);
    if (keys.last() != Qt::Key_Tab) {
        // Still in the field: Delete is the field's, not the canvas's.
        QVERIFY2(QApplication::focusWidget() == spin || spin->isAncestorOf(QApplication::focusWidget()),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QVERIFY(diagram.element(1));
    }
    QTemporaryDir dir;
    saveAndCompare(dir.filePath(QStringLiteral("count.xml")));
    if (steps) {
        QTest::keySequence(m_window.get(), QKeySequence::Undo);
        QCOMPARE(diagram.element(1)->inputs().size(), 2);
    }
}

// A floating-point property keeps every digit the file gives it: entering
// and leaving its field writes nothing, a typed value is stored as typed,
// beyond ±1e300 too.
void tst_Editor::realValuesKeepEveryDigit()
{
    BlockLibraries libraries;
    QString error;
    QVERIFY2(libraries.load(QCoreApplication::applicationFilePath(), QStringLiteral(REAL_PLUGINS_DIR), 30, error),
             qPrintable(error));
    QVERIFY(libraries.find(QStringLiteral("gainf")));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gain.xml"));
    {
        QByteArray xml = readFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM));
        const int body = xml.indexOf("<FBD>") + 5;
        xml = xml.left(body)
            + "<block localId=\"1\" typeName=\"gainf\"><position x=\"0\" y=\"0\"/><inputVariables/>"
              "<inOutVariables/><outputVariables/><addData><data name=\"urn:fbd:block-properties\" "
              "handleUnknown=\"preserve\"><properties><property name=\"Gain\" value=\"1.234e-7\"/>"
              "</properties></data></addData></block>"
            + xml.mid(xml.indexOf("</FBD>"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    }
    m_window = std::make_unique<EditorWindow>(&libraries, QStringList());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY2(m_window->openFile(file, error), qPrintable(error));
    QCOMPARE(int(m_window->diagram()->elements().size()), 1);
    CBlock *block = m_window->diagram()->element(1)->block.get();
    QCOMPARE(block->property("Gain").toDouble(), 1.234e-7);
    const int writes = block->property("writes").toInt();

    m_window->scene()->selectIds({1});
    auto *spin = qobject_cast<QDoubleSpinBox *>(m_window->propertyPanel()->editorFor("Gain"));
    QVERIFY(spin);
    QTRY_VERIFY(spin->isVisible());
    spin->setFocus(Qt::TabFocusReason);
    QTest::keyClick(spin, Qt::Key_Tab);
    QCOMPARE(block->property("writes").toInt(), writes);
    QCOMPARE(block->property("Gain").toDouble(), 1.234e-7);
    QVERIFY(!m_window->isWindowModified());

    for (const double value : {2.5e-9, 1e305, -0.1}) {
        spin->setFocus(Qt::TabFocusReason);
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(value, 'g', 17));
        QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(block->property("Gain").toDouble(), value);
    }
    QVERIFY(m_window->saveFile(file, error));
    QVERIFY2(PlcopenCheck::diagramLines(readFile(file)).startsWith(QStringLiteral("block 1 gainf at 0,0 Gain=")),
             qPrintable(PlcopenCheck::diagramLines(readFile(file))));
    const QString saved = PlcopenCheck::diagramLines(readFile(file)).section(QLatin1Char(' '), 5, 5);
    QCOMPARE(saved.mid(5).toDouble(), -0.1);
    m_window->undoStack()->setClean();
    m_window.reset();
}

void tst_Editor::saveOpenAndUnsavedChanges()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("pair.xml"));
    QCOMPARE(placeFromPalette(), 1);
    enterInputs(6);
    QVERIFY(m_window->isWindowModified());
    QString error;
    QVERIFY2(m_window->saveFile(file, error), qPrintable(error));
    QVERIFY(!m_window->isWindowModified());
    QVERIFY(m_window->windowTitle().startsWith(QStringLiteral("pair.xml")));
    const QString saved = m_window->diagram()->dump();

    // New, with a change not saved: Cancel keeps it, Discard goes on.
    placeFromPalette();
    answerNextMessageBox(QMessageBox::Cancel);
    m_window->newDiagram();
    QCOMPARE(int(m_window->diagram()->elements().size()), 2);
    answerNextMessageBox(QMessageBox::Discard);
    m_window->newDiagram();
    QVERIFY(m_window->diagram()->elements().empty());
    QVERIFY(m_window->fileName().isEmpty());

    QVERIFY2(m_window->openFile(file, error), qPrintable(error));
    QCOMPARE(m_window->diagram()->dump(), saved);
    QVERIFY(!m_window->isWindowModified());

    // Closing with unsaved changes asks first.
    placeFromPalette();
    answerNextMessageBox(QMessageBox::Cancel);
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    answerNextMessageBox(QMessageBox::Save);
    QVERIFY(m_window->close());
    std::unique_ptr<DiagramDocument> reread = DiagramDocument::open(file, error);
    QVERIFY(reread);
    Diagram check(&m_libraries);
    QVERIFY(reread->load(check, QString(), nullptr, error));
    QCOMPARE(int(check.elements().size()), 2);
}

void tst_Editor::randomEditsKeepTheFileTrue_data()
{
    QTest::addColumn<QString>("start"); // the file opened first; empty: a new diagram
    QTest::newRow("a new diagram") << QString();
    QTest::newRow("another tool's project") << QStringLiteral(FOREIGN_PROJECT);
    QTest::newRow("a project under a namespace prefix") << QStringLiteral(PREFIXED_PROJECT);
}

// One invariant over random sequences of what a user does, each through
// the keys, the mouse and the panel: every save validates against the
// schema, reads back (with a reader of its own) as exactly the diagram on
// the canvas and opens again as it; so does the recovery file; undone to
// the start, the file saves as it was opened.
void tst_Editor::randomEditsKeepTheFileTrue()
{
    QFETCH(QString, start);
    const quint32 seed = DivfTest::randomSeed();
    QRandomGenerator random(seed);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("random.xml"));
    QString error;
    if (!start.isEmpty()) {
        QVERIFY(QFile::copy(start, file));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY2(m_window->openFile(file, error), qPrintable(error));
    }
    const QByteArray openedBytes = readFile(file);
    const Diagram &diagram = *m_window->diagram();
    const QString openedDump = diagram.dump();
    QUndoStack *undo = m_window->undoStack();
    DiagramView *view = m_window->view();
    PropertyPanel *panel = m_window->propertyPanel();
    QStringList trail; // the last steps, for the failure message

    const auto pick = [&random](const std::vector<ElementId> &from) {
        return from.empty() ? ElementId(0) : from[random.bounded(int(from.size()))];
    };
    const auto ids = [&diagram](bool blocksOnly) {
        std::vector<ElementId> found;
        for (const auto &entry : diagram.elements()) {
            if (!blocksOnly || entry.second->block)
                found.push_back(entry.first);
        }
        return found;
    };
    const auto selectSome = [&] {
        std::set<ElementId> chosen;
        const int count = 1 + int(random.bounded(3));
        for (int n = 0; n < count; ++n) {
            if (const ElementId id = pick(ids(false)))
                chosen.insert(id);
        }
        m_window->scene()->selectIds(chosen);
        view->setFocus();
    };
    // One element chosen and selected, as a click does; 0 when there is none.
    const auto selectOne = [&](bool blocksOnly) {
        const ElementId id = pick(ids(blocksOnly));
        if (id)
            m_window->scene()->selectIds({id});
        return id;
    };
    const auto key = [&](const QKeySequence &sequence) {
        view->setFocus();
        QTest::keySequence(m_window.get(), sequence);
    };
    const auto checkSaved = [&](const QByteArray &saved, const char *what) {
        const QString context = QStringLiteral("%1 after: %2 (DIVF_SEED=%3)")
                                    .arg(QLatin1String(what), trail.join(QLatin1String(", ")))
                                    .arg(seed);
        const QString problem = PlcopenCheck::schemaProblem(saved);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + context));
        QVERIFY2(PlcopenCheck::diagramLines(saved) == asDeclared(diagram),
                 qPrintable(context + QStringLiteral("\nfile:\n") + PlcopenCheck::diagramLines(saved)
                            + QStringLiteral("\ncanvas:\n") + asDeclared(diagram)));
    };
    EditorWindow reopened(&m_libraries, {});

    // DIVF_RANDOM_STEPS: fewer where each step is slow (under memcheck).
    const int steps = qEnvironmentVariableIsSet("DIVF_RANDOM_STEPS")
        ? qEnvironmentVariableIntValue("DIVF_RANDOM_STEPS")
        : 300;
    for (int step = 0; step < steps && !QTest::currentTestFailed(); ++step) {
        const int action = int(random.bounded(14));
        static const char *const names[] = {"place",   "copy+paste", "duplicate", "cut",    "paste",
                                            "delete",  "move",       "wire",      "unwire", "type a count",
                                            "Up/Down", "undo",       "redo",      "save"};
        trail << QLatin1String(names[action]);
        if (trail.size() > 12)
            trail.removeFirst();
        switch (action) {
        case 0:
            m_window->palette()->list()->setFocus();
            m_window->palette()->list()->setCurrentRow(
                paletteRow(m_window->palette()->list(), QStringLiteral("divf")));
            QTest::keyClick(m_window->palette()->list(), Qt::Key_Return);
            break;
        case 1:
            selectSome();
            key(QKeySequence::Copy);
            key(QKeySequence::Paste);
            break;
        case 2:
            selectSome();
            key(QKeySequence(Qt::CTRL | Qt::Key_D));
            break;
        case 3:
            selectSome();
            key(QKeySequence::Cut);
            break;
        case 4:
            key(QKeySequence::Paste);
            break;
        case 5:
            selectSome();
            QTest::keyClick(view, random.bounded(2) ? Qt::Key_Delete : Qt::Key_Backspace);
            break;
        case 6: {
            selectSome();
            static const Qt::Key arrows[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
            QTest::keyClick(view, arrows[random.bounded(4)],
                            random.bounded(2) ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        }
        case 7:
        case 8: {
            if (!selectOne(false))
                break;
            QComboBox *pin = panel->pinBox();
            if (pin->count() == 0)
                break;
            pin->setCurrentIndex(int(random.bounded(pin->count())));
            QComboBox *target = panel->targetBox();
            if (target->count() > 0)
                target->setCurrentIndex(int(random.bounded(target->count())));
            for (QPushButton *button : panel->findChildren<QPushButton *>()) {
                if (button->text() == (action == 7 ? QLatin1String("&Connect") : QLatin1String("&Disconnect"))
                    && button->isEnabled())
                    QTest::mouseClick(button, Qt::LeftButton);
            }
            break;
        }
        case 9:
        case 10: {
            if (!selectOne(true))
                break;
            auto *spin = qobject_cast<QSpinBox *>(panel->editorFor("SwitchFNum"));
            if (!spin)
                break;
            QTRY_VERIFY(spin->isVisible());
            spin->setFocus(Qt::TabFocusReason);
            if (action == 9) {
                spin->selectAll();
                QTest::keyClicks(spin, QString::number(int(random.bounded(44)) - 4));
                QTest::keyClick(spin, Qt::Key_Return);
            } else {
                QTest::keyClick(spin, random.bounded(3) ? Qt::Key_Up : Qt::Key_Down);
            }
            break;
        }
        case 11:
            key(QKeySequence::Undo);
            break;
        case 12:
            key(QKeySequence(Qt::CTRL | Qt::Key_Y));
            break;
        case 13: {
            QVERIFY2(m_window->saveFile(file, error), qPrintable(error));
            checkSaved(readFile(file), "the save");
            QVERIFY2(reopened.openFile(file, error), qPrintable(error));
            QVERIFY2(reopened.diagram()->dump() == diagram.dump(),
                     qPrintable(QStringLiteral("reopened after: %1 (DIVF_SEED=%2)")
                                    .arg(trail.join(QLatin1String(", ")))
                                    .arg(seed)));
            break;
        }
        }
        if (step % 50 == 49 && m_window->isWindowModified()) {
            m_window->saveRecoveryNow();
            checkSaved(readFile(m_window->recoveryFileName()), "the recovery file");
        }
    }
    if (QTest::currentTestFailed())
        return;

    view->setFocus();
    for (int n = undo->index(); n > 0; --n)
        QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(undo->index(), 0);
    QVERIFY2(diagram.dump() == openedDump,
             qPrintable(
                 QStringLiteral("DIVF_SEED=%1\nnow:\n%2\nopened:\n%3").arg(seed).arg(diagram.dump(), openedDump)));
    if (!start.isEmpty()) {
        const QString again = dir.filePath(QStringLiteral("again.xml"));
        QVERIFY2(m_window->saveFile(again, error), qPrintable(error));
        QVERIFY2(readFile(again) == openedBytes, qPrintable(QStringLiteral("DIVF_SEED=%1").arg(seed)));
    }
}

// A library that dies when a block is placed is skipped at start with the
// place it died in; one type name given by two libraries is said of both,
// and neither is taken.
void tst_Editor::probeRunsWhatTheEditorWillRun()
{
    QTemporaryDir dir;
    QVERIFY(QFile::link(QStringLiteral(DIVF_PLUGIN_PATH), dir.filePath(QStringLiteral("libdivfplugin.so"))));
    QVERIFY(QFile::copy(QStringLiteral(DIVF_PLUGIN_PATH), dir.filePath(QStringLiteral("libdivfcopy.so"))));
    QVERIFY(QFile::link(QStringLiteral(HOSTILE_PLUGIN_PATH), dir.filePath(QStringLiteral("libhostileblock.so"))));
    QVERIFY(QFile::link(QStringLiteral(REAL_PLUGINS_DIR "/librealblock.so"),
                        dir.filePath(QStringLiteral("librealblock.so"))));
    qputenv("FBD_TEST_HOSTILE", "crash-in-newInstance");
    BlockLibraries libraries;
    QString error;
    const bool loaded = libraries.load(QCoreApplication::applicationFilePath(), dir.path(), 30, error);
    qunsetenv("FBD_TEST_HOSTILE");
    QVERIFY2(loaded, qPrintable(error));
    QCOMPARE(
        libraries.skipped(),
        (QStringList{QStringLiteral("libdivfcopy.so: block type \"divf\" is also provided by libdivfplugin.so; "
                                    "neither is loaded"),
                     QStringLiteral("libdivfplugin.so: block type \"divf\" is also provided by libdivfcopy.so; "
                                    "neither is loaded"),
                     QStringLiteral("libhostileblock.so: crashed (signal 4) in newInstance")}));
    QCOMPARE(int(libraries.types().size()), 1);
    QCOMPARE(libraries.types().front().typeName, QStringLiteral("gainf"));
}

void tst_Editor::wiresGoRoundBodies_data()
{
    QTest::addColumn<QPointF>("second"); // where block 2 is, block 1 at 0,0
    QTest::addColumn<bool>("back");      // from block 2's output into block 1, else the other way
    QTest::newRow("back, level") << QPointF(200, 0) << true;
    QTest::newRow("back, the input lower") << QPointF(200, -70) << true;
    QTest::newRow("back, the input higher") << QPointF(200, 90) << true;
    QTest::newRow("back, overlapping in x") << QPointF(40, 120) << true;
    QTest::newRow("forward") << QPointF(200, 50) << false;
    QTest::newRow("forward, closer than two turns") << QPointF(150, 30) << false;
}

// No wire runs through a block's body: a wire back into an earlier block
// goes round both, so it never reads as the connection the other way.
void tst_Editor::wiresGoRoundBodies()
{
    QFETCH(QPointF, second);
    QFETCH(bool, back);
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    Diagram *diagram = m_window->diagram();
    MoveCommand(diagram, {1}, -diagram->element(1)->position).redo();
    MoveCommand(diagram, {2}, second - diagram->element(2)->position).redo();
    const Wire wire = back ? Wire{{2, QStringLiteral("O1")}, {1, QStringLiteral("I1")}}
                           : Wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I2")}};
    m_window->scene()->connectRequested(wire);
    const WireItem *item = m_window->scene()->wireItem(wire);
    QVERIFY(item);
    const QPainterPath route = item->mapToScene(item->path());
    QCOMPARE(route.pointAtPercent(0), m_window->scene()->item(wire.from.element)->pinTip(wire.from.port, false));
    QCOMPARE(route.pointAtPercent(1), m_window->scene()->item(wire.to.element)->pinTip(wire.to.port, true));
    for (const int id : {1, 2}) {
        const ElementItem *block = m_window->scene()->item(id);
        const QRectF body = block->mapRectToScene(block->blockShape().box()).adjusted(1, 1, -1, -1);
        for (int n = 0; n <= 400; ++n) {
            const QPointF point = route.pointAtPercent(n / 400.0);
            QVERIFY2(!body.contains(point),
                     qPrintable(QStringLiteral("the wire runs through block %1 at %2,%3")
                                    .arg(id)
                                    .arg(point.x())
                                    .arg(point.y())));
        }
    }
}

// Two honest libraries embedding their pictures at one resource path: in
// the editor's process one of them shows the other's, and that is said,
// naming both.
void tst_Editor::iconsAtOnePathAreSaid()
{
    BlockLibraries libraries;
    QString error;
    QVERIFY2(libraries.load(QCoreApplication::applicationFilePath(), QStringLiteral(ICON_PLUGINS_DIR), 30, error),
             qPrintable(error));
    QCOMPARE(int(libraries.types().size()), 2);
    QCOMPARE(libraries.notes().size(), 1);
    static const QRegularExpression said(QStringLiteral(
        "^libiconblock_([ab])\\.so: the icon of \"icon\\1\" shows another picture beside the other libraries than "
        "on its own \\(that of libiconblock_([ab])\\.so\\); its resource path is registered twice$"));
    const QRegularExpressionMatch match = said.match(libraries.notes().first());
    QVERIFY2(match.hasMatch(), qPrintable(libraries.notes().first()));
    QVERIFY(match.captured(1) != match.captured(2));
    // The two pictures are told apart by what they show.
    QVERIFY(BlockLibraries::iconKey(libraries.types().at(0).instance->blockIcon())
            == BlockLibraries::iconKey(libraries.types().at(1).instance->blockIcon()));
    // Alone, divf has its own.
    QVERIFY(m_libraries.notes().isEmpty());
}

// The canvas keeps one icon per picture, however many blocks hand out
// their own: each block still shows its own picture, at each of its sizes.
void tst_Editor::blocksShareIconsOfOnePicture_data()
{
    // Each icon's pictures: "divf" the library's, "inverted" another of
    // its size, "large" the library's at twice its size.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<bool>("shared");
    const QString divf = QStringLiteral("divf");
    const QString inverted = QStringLiteral("inverted");
    const QString large = QStringLiteral("large");
    QTest::newRow("one picture") << QStringList{divf} << QStringList{divf} << true;
    QTest::newRow("two pictures of a size") << QStringList{divf} << QStringList{inverted} << false;
    QTest::newRow("another size besides") << QStringList{divf} << QStringList{divf, large} << false;
    QTest::newRow("two sizes each") << QStringList{divf, large} << QStringList{divf, large} << true;
    QTest::newRow("two sizes, one other") << QStringList{divf, large} << QStringList{inverted, large} << false;
}

void tst_Editor::blocksShareIconsOfOnePicture()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, shared);
    // Each icon made anew from its pictures, as every block makes its own.
    const auto iconOf = [](const QStringList &pictures) {
        QIcon icon;
        for (const QString &name : pictures) {
            QImage picture(QStringLiteral(":/icon/divf.png"));
            if (name == QLatin1String("inverted"))
                picture.invertPixels();
            else if (name == QLatin1String("large"))
                picture = picture.scaled(picture.size() * 2);
            icon.addPixmap(QPixmap::fromImage(picture));
        }
        return icon;
    };
    const auto picturesOf = [](const QIcon &icon) {
        std::map<int, QImage> pictures;
        for (const QSize &size : icon.availableSizes())
            pictures[size.width()] = icon.pixmap(size).toImage();
        return pictures;
    };
    SharedIcons icons;
    const QIcon a = iconOf(first);
    const QIcon b = iconOf(second);
    const QIcon sharedA = icons.shared(a);
    const QIcon sharedB = icons.shared(b);
    QCOMPARE(sharedA.cacheKey() == sharedB.cacheKey(), shared);
    QVERIFY(picturesOf(sharedA) == picturesOf(a));
    QVERIFY(picturesOf(sharedB) == picturesOf(b));
    QVERIFY(icons.shared(QIcon()).isNull());

    // On the canvas: the sample's two division blocks, once drawn, share
    // the picture the library embeds, read here straight from its resource.
    QString error;
    QVERIFY2(m_window->openFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM), error), qPrintable(error));
    for (const ElementId id : {ElementId(1), ElementId(2)}) {
        QImage drawn(400, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&drawn);
        m_window->scene()->render(&painter, QRectF(), m_window->scene()->item(id)->sceneBoundingRect());
    }
    const QIcon one = m_window->scene()->item(1)->blockShape().icon();
    QCOMPARE(one.cacheKey(), m_window->scene()->item(2)->blockShape().icon().cacheKey());
    // As a pixmap holds it: premultiplied.
    const QImage embedded =
        QImage(QStringLiteral(":/icon/divf.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(one.pixmap(embedded.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), embedded);
}

// Each block's own icon is read, when its item is first drawn, to find the
// picture it shares: Qt's pixmap cache keeps nothing of those reads (it
// kept each block's picture and, for good, a key for it) and is left with
// the limit it had.
void tst_Editor::readingBlockIconsKeepsNothing()
{
    const std::unique_ptr<CBlock> block = m_libraries.create(QStringLiteral("divf"));
    QVERIFY(block);
    const int limit = QPixmapCache::cacheLimit();
    SharedIcons icons;
    const qint64 shared = icons.shared(block->blockIcon()).cacheKey();
    constexpr int Reads = 3000;
    const size_t early = mallinfo2().uordblks;
    for (int i = 0; i < Reads; ++i) {
        if (icons.shared(block->blockIcon()).cacheKey() != shared)
            QFAIL("a block's icon no longer shares its picture");
    }
    const size_t late = mallinfo2().uordblks;
    QCOMPARE(QPixmapCache::cacheLimit(), limit);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator does not report the heap in use");
#endif
    QVERIFY2(late < early + 16 * Reads,
             qPrintable(QStringLiteral("%1 bytes a read").arg(double(qint64(late) - qint64(early)) / Reads)));
}

// A library that passes the probe and still ends the editor (in the third
// block the process makes) is named at the next start, which may leave it
// out; records of editors still running are not theirs to read.
void tst_Editor::aLibraryThatEndsTheEditorIsNamed()
{
    QTemporaryDir dir;
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(plugins));
    QVERIFY(QFile::link(QStringLiteral(DIVF_PLUGIN_PATH), plugins + QStringLiteral("/libdivfplugin.so")));
    QVERIFY(QFile::link(QStringLiteral(HOSTILE_PLUGIN_PATH), plugins + QStringLiteral("/libhostileblock.so")));
    QByteArray xml = readFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM));
    const QByteArray block = "<block localId=\"%1\" typeName=\"hostile\"><position x=\"0\" y=\"%1\"/>"
                             "<inputVariables/><inOutVariables/><outputVariables/></block>";
    xml.insert(xml.indexOf("<FBD>") + 5,
               QByteArray(block).replace("%1", "91") + QByteArray(block).replace("%1", "92"));
    const QString file = dir.filePath(QStringLiteral("two-hostile.xml"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    }

    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("FBD_TEST_HOSTILE"), QStringLiteral("crash-in-third-block"));
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral(FBD_EDITOR_PATH), {QStringLiteral("--plugins"), plugins, file});
    QVERIFY(editor.waitForFinished(60000));
    QCOMPARE(editor.exitStatus(), QProcess::CrashExit);
    const QDir folder(dir.filePath(QStringLiteral("data/divf/fbd-editor/recovery")));
    const QStringList records = folder.entryList({QStringLiteral("*.calls")}, QDir::Files);
    QCOMPARE(records.size(), 1);
    const QByteArray record = readFile(folder.filePath(records.first()));
    QCOMPARE(record.left(record.indexOf('\0')), QByteArrayLiteral("libhostileblock.so"));

    // The next start, in this process: the record read and gone, the
    // library left out when the user says so.
    QVERIFY(QDir().mkpath(Recovery::folder()));
    QVERIFY(QFile::copy(folder.filePath(records.first()), Recovery::folder() + QStringLiteral("/ended.calls")));
    QFile live(Recovery::folder() + QStringLiteral("/running.calls"));
    QVERIFY(live.open(QIODevice::WriteOnly) && live.write(QByteArray("libdivfplugin.so\0", 17)) == 17);
    live.close();
    QLockFile running(live.fileName() + QStringLiteral(".lock"));
    QVERIFY(running.tryLock(0));
    const QStringList blamed = Recovery::librariesThatEndedEditors();
    QCOMPARE(blamed, QStringList{QStringLiteral("libhostileblock.so")});
    QVERIFY(!QFileInfo::exists(Recovery::folder() + QStringLiteral("/ended.calls")));
    QVERIFY(QFileInfo::exists(live.fileName()));
    answerNextMessageBox(QMessageBox::Yes);
    const QStringList leftOut = EditorWindow::askToLeaveOut(blamed);
    QCOMPARE(leftOut, blamed);
    BlockLibraries libraries;
    QString error;
    QVERIFY2(libraries.load(QCoreApplication::applicationFilePath(), plugins, 30, error, leftOut),
             qPrintable(error));
    QCOMPARE(libraries.skipped(), QStringList{QStringLiteral("libhostileblock.so: left out on request")});
    QVERIFY(libraries.find(QStringLiteral("divf")));
}

// The second of two editors saving one file is told that the first one
// wrote it, and overwrites it only when told to.
void tst_Editor::twoEditorsOnOneFile()
{
    QTemporaryDir dir;
    const QString file = openCopy(QStringLiteral(DIVF_SAMPLE_DIAGRAM), dir.filePath(QStringLiteral("shared.xml")));
    QVERIFY(!file.isEmpty());
    QString error;
    EditorWindow other(&m_libraries, {});
    other.show();
    QVERIFY2(other.openFile(file, error), qPrintable(error));

    const auto activate = [](EditorWindow &window) {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    };
    const auto moveFirstBlock = [activate](EditorWindow &window) {
        activate(window);
        window.scene()->selectIds({window.diagram()->elements().begin()->first});
        window.view()->setFocus();
        QTest::keyClick(window.view(), Qt::Key_Right);
        QVERIFY(window.isWindowModified());
    };
    moveFirstBlock(*m_window);
    QTest::keySequence(m_window.get(), QKeySequence::Save);
    QVERIFY(!m_window->isWindowModified());
    const QByteArray first = readFile(file);
    QCOMPARE(PlcopenCheck::diagramLines(first), m_window->diagram()->dump());

    QTest::qWait(20); // a modification time of its own for the next write
    moveFirstBlock(other);
    moveFirstBlock(other);
    answerNextMessageBox(QStringLiteral("Cancel"));
    QTest::keySequence(&other, QKeySequence::Save);
    QCOMPARE(readFile(file), first);
    QVERIFY(other.isWindowModified());
    activate(other);
    answerNextMessageBox(QStringLiteral("Save"));
    QTest::keySequence(&other, QKeySequence::Save);
    QVERIFY(!other.isWindowModified());
    QCOMPARE(PlcopenCheck::diagramLines(readFile(file)), other.diagram()->dump());
    // Its own save is no change by another program.
    moveFirstBlock(other);
    QTest::keySequence(&other, QKeySequence::Save);
    QVERIFY(!other.isWindowModified());
}

// Unsaved work is in the window's recovery file a moment after each
// change, and an editor started after the window ended without closing
// offers it back as unsaved, untitled work, never as a recent file.
void tst_Editor::recoveryAfterACrash()
{
    QCOMPARE(placeFromPalette(), 1);
    enterInputs(7);
    const QString recovery = m_window->recoveryFileName();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(recovery), 10000);
    const QString lost = m_window->diagram()->dump();
    // Ended by a signal, the editor keeps what was not saved at once.
    QVERIFY(QFile::remove(recovery));
    m_window->saveRecoveryNow();
    QCOMPARE(PlcopenCheck::diagramLines(readFile(recovery)), lost);
    // As if the editor died: nothing of the close runs.
    m_window->hide();
    m_window.reset();
    QVERIFY(QFileInfo::exists(recovery));

    EditorWindow next(&m_libraries, {});
    next.show();
    answerNextMessageBox(QStringLiteral("&Recover"));
    next.offerRecovery();
    QCOMPARE(next.diagram()->dump(), lost);
    QVERIFY(next.isWindowModified());
    QVERIFY2(next.windowTitle().startsWith(QStringLiteral("Untitled (recovered)")),
             qPrintable(next.windowTitle()));
    QVERIFY(next.fileName().isEmpty());
    QVERIFY(!QSettings().value(QStringLiteral("recentFiles")).toStringList().contains(recovery));
    // It is the new window's work now: the old files are gone, its own hold it.
    QVERIFY(!QFileInfo::exists(recovery));
    QCOMPARE(PlcopenCheck::diagramLines(readFile(next.recoveryFileName())), lost);
    answerNextMessageBox(QStringLiteral("&Discard"));
    QVERIFY(next.close());
    QCOMPARE(QDir(Recovery::folder()).entryList({QStringLiteral("*.xml")}), QStringList());
}

// Two editors at once: each keeps its own work, never offers the other's
// live work, and closing one leaves the other's recovery alone. Undone back
// to the saved state, a window has nothing to recover.
void tst_Editor::recoveryIsPerWindow()
{
    QCOMPARE(placeFromPalette(), 1);
    m_window->saveRecoveryNow();
    const QString first = m_window->recoveryFileName();
    QVERIFY(QFileInfo::exists(first));

    EditorWindow second(&m_libraries, {});
    second.show();
    bool asked = false;
    QTimer::singleShot(0, [&asked] { asked = QApplication::activeModalWidget() != nullptr; });
    second.offerRecovery();
    QCoreApplication::processEvents();
    QVERIFY(!asked);
    QCOMPARE(int(second.diagram()->elements().size()), 0);
    QTest::keyClick(second.palette()->list(), Qt::Key_Return);
    second.saveRecoveryNow();
    QVERIFY(second.recoveryFileName() != first);
    QVERIFY(QFileInfo::exists(second.recoveryFileName()));
    answerNextMessageBox(QStringLiteral("&Discard"));
    QVERIFY(second.close());
    QVERIFY(!QFileInfo::exists(second.recoveryFileName()));
    QCOMPARE(PlcopenCheck::diagramLines(readFile(first)), m_window->diagram()->dump());

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QVERIFY(!m_window->isWindowModified());
    QVERIFY(!QFileInfo::exists(first));
}

// A large diagram's unsaved work is kept while the window goes on
// answering, and an edit made meanwhile is never half in the file: the
// first file written after it holds the diagram from before the edit or
// from after it, and the work is kept as it is after.
void tst_Editor::recoveryKeptWhileEditing()
{
    Diagram many(&m_libraries);
    const int count = 1000;
    for (int i = 1; i <= count; ++i) {
        many.insertElement(many.makeBlock(QStringLiteral("divf"), QPointF((i % 40) * 200.0, (i / 40) * 200.0)));
        if (i > 1)
            many.addWire({{ElementId(i - 1), QStringLiteral("O1")}, {ElementId(i), QStringLiteral("I1")}});
    }
    QTemporaryDir folder;
    QVERIFY(openSaved(many, folder.filePath(QStringLiteral("many.xml"))));
    DiagramView *view = m_window->view();
    view->setZoom(1); // far out, blocks are not selected
    // Every block moved: each is made anew for the recovery file.
    QTest::keySequence(view, QKeySequence::SelectAll);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    const QString moved = m_window->diagram()->dump();
    const QString recovery = m_window->recoveryFileName();
    QVERIFY(!QFileInfo::exists(recovery));

    // An element a step; the edit comes between two of them, while the
    // window answers.
    DocumentSession *session = m_window->session();
    session->setKeepingStep(0);
    int answered = 0;
    QString deleted;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, [&] {
        if (!session->isKeepingWork())
            return;
        if (answered++ == 1) {
            m_window->scene()->selectIds({ElementId(count / 2)});
            QTest::keyClick(view, Qt::Key_Delete);
            deleted = m_window->diagram()->dump();
        }
    });
    ticker.start();
    QTRY_VERIFY_WITH_TIMEOUT(!deleted.isEmpty(), 10000);
    QVERIFY(deleted != moved);

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(recovery) && !session->isKeepingWork(), 30000);
    const QString first = PlcopenCheck::diagramLines(readFile(recovery));
    QVERIFY2(first == moved || first == deleted, qPrintable(first.left(2000)));
    QTRY_COMPARE_WITH_TIMEOUT(PlcopenCheck::diagramLines(readFile(recovery)), deleted, 30000);
    ticker.stop();
    // Saved, there is nothing to recover, and nothing written late brings it back.
    QTest::keySequence(m_window.get(), QKeySequence::Save);
    QVERIFY(!m_window->isWindowModified());
    QTest::qWait(100);
    QVERIFY(!session->isKeepingWork());
    QVERIFY(!QFileInfo::exists(recovery));
}

// SIGTERM while the editor asks whether to recover: it ends, and the work
// it was asking about is still there for the next start.
void tst_Editor::signalDuringTheRecoveryQuestion()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString folder = data + QStringLiteral("/divf/fbd-editor/recovery");
    QVERIFY(QDir().mkpath(folder));
    const QString left = folder + QStringLiteral("/left-behind.xml");
    QVERIFY(QFile::copy(QStringLiteral(DIVF_SAMPLE_DIAGRAM), left));

    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    editor.setProcessEnvironment(environment);
    editor.start(
        QStringLiteral(FBD_EDITOR_PATH),
        {QStringLiteral("--plugins"), QStringLiteral(FBD_PLUGINS_DIR), QStringLiteral(DIVF_SAMPLE_DIAGRAM)});
    QVERIFY(editor.waitForStarted());
    // The editor claims the work it asks about.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/left-behind.lock")), 30000);
    QTest::qWait(200);
    QCOMPARE(editor.state(), QProcess::Running);
    ::kill(pid_t(editor.processId()), SIGTERM);
    QVERIFY2(editor.waitForFinished(30000), "the editor kept running after SIGTERM");
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
    QVERIFY(QFileInfo::exists(left));
    QCOMPARE(readFile(left), readFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM)));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/left-behind.lock")));
}

void tst_Editor::badFileLeavesTheDiagram()
{
    QCOMPARE(placeFromPalette(), 1);
    const QString before = m_window->diagram()->dump();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("broken.xml"));
    QFile broken(file);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\"><types>");
    broken.close();
    QString error;
    QVERIFY(!m_window->openFile(file, error));
    QVERIFY2(error.startsWith(file + QStringLiteral(", line 1, column ")), qPrintable(error));
    QCOMPARE(m_window->diagram()->dump(), before);
    QVERIFY(messageLines(*m_window).first().endsWith(QStringLiteral("skipped libx.so: a reason")));
}

// The editor's own texts in Simplified Chinese, as --lang zh_CN installs
// them; the block's texts are its own.
void tst_Editor::simplifiedChinese()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(FBD_TRANSLATIONS_DIR "/fbd-editor_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    EditorWindow window(&m_libraries, {});
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("文件(&F)"));
    QCOMPARE(window.windowTitle(), QStringLiteral("未命名[*] — FBD 编辑器"));
    // The name the window system would add is the one the title ends with.
    QCoreApplication::installTranslator(&translator);
    const QString program = EditorWindow::programName();
    QCoreApplication::removeTranslator(&translator);
    QVERIFY(window.windowTitle().endsWith(program));

    // What the host says of a library is in the same language as the line
    // it stands in: a file that is no library, and a library's own child
    // that found its instance no block.
    QTemporaryDir plugins;
    QFile notes(plugins.filePath(QStringLiteral("README.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("notes") > 0);
    notes.close();
    QCoreApplication::installTranslator(&translator);
    BlockLibraries libraries;
    QString error;
    const bool loaded = libraries.load(QCoreApplication::applicationFilePath(), plugins.path(), 10, error);
    const PluginFolder::Skip notABlock = PluginFolder::childSkip(PluginFolder::Skip::NotABlock, QString());
    EditorWindow skipping(&libraries, libraries.skipped());
    QCoreApplication::removeTranslator(&translator);
    QVERIFY2(loaded, qPrintable(error));
    QCOMPARE(libraries.skipped(), QStringList{QStringLiteral("README.txt: 不是共享库")});
    QCOMPARE(notABlock.reason, QStringLiteral("其实例不是块"));
    const QStringList lines = messageLines(skipping);
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [](const QString &line) {
                             return line.endsWith(QStringLiteral("块库: 已跳过 README.txt: 不是共享库"));
                         }),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

// Zoomed far out the canvas draws one overview picture instead of every
// item, drawn again after a change; zoomed in, the items are back.
void tst_Editor::farOutIsAnOverview()
{
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    DiagramView *view = m_window->view();
    const QImage atFull = view->grab().toImage();
    view->setZoom(DiagramView::OverviewBelow / 2);
    QVERIFY(!m_window->scene()->item(1)->isVisible());
    const QImage far = view->grab().toImage();
    // The two blocks are still there, as dark boxes on white.
    int dark = 0;
    for (int y = 0; y < far.height(); ++y)
        for (int x = 0; x < far.width(); ++x)
            dark += qGray(far.pixel(x, y)) < 160;
    QVERIFY2(dark > 0, "the overview shows nothing");
    // A block placed meanwhile is part of the next overview.
    QCOMPARE(placeFromPalette(), 3);
    QVERIFY(!m_window->scene()->item(3)->isVisible());
    int darker = 0;
    const QImage again = view->grab().toImage();
    for (int y = 0; y < again.height(); ++y)
        for (int x = 0; x < again.width(); ++x)
            darker += qGray(again.pixel(x, y)) < 160;
    QVERIFY(darker > dark);
    view->setZoom(1);
    QVERIFY(m_window->scene()->item(3)->isVisible());
    QCOMPARE(view->grab().toImage().size(), atFull.size());
}

// A project of several POUs: the FBD ones open for editing, the others are
// listed, not editable; an edit survives moving to another POU and back.
namespace {
// The other tool's project with a second FBD POU, "other", holding block 7.
QString writeTwoFbdPous(const QTemporaryDir &dir)
{
    QFile foreign(QStringLiteral(FOREIGN_PROJECT));
    if (!foreign.open(QIODevice::ReadOnly))
        return QString();
    QByteArray xml = foreign.readAll();
    xml.replace("<pou name=\"steps\"",
                "<pou name=\"other\" pouType=\"program\"><body><FBD><block localId=\"7\" typeName=\"divf\">"
                "<position x=\"0\" y=\"0\"/><inputVariables/><inOutVariables/><outputVariables/></block>"
                "</FBD></body></pou><pou name=\"steps\"");
    const QString file = dir.filePath(QStringLiteral("plant.xml"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(xml) != xml.size())
        return QString();
    return file;
}
} // namespace

void tst_Editor::severalPous()
{
    QTemporaryDir dir;
    const QString file = writeTwoFbdPous(dir);
    QVERIFY(!file.isEmpty());
    QString error;
    QVERIFY2(m_window->openFile(file, error), qPrintable(error));
    QMenu *pous = nullptr;
    for (QAction *action : m_window->menuBar()->actions()) {
        if (action->text() == QLatin1String("&Diagram"))
            pous = action->menu();
    }
    QVERIFY(pous);
    QStringList entries;
    for (QAction *action : pous->actions())
        entries << action->text() + QLatin1String(action->isEnabled() ? "" : " (off)");
    QCOMPARE(entries,
             (QStringList{QStringLiteral("helper (ST, not editable here) (off)"), QStringLiteral("main"),
                          QStringLiteral("other"), QStringLiteral("steps (SFC, not editable here) (off)"),
                          QString(), QStringLiteral("Order by &Data Flow")}));
    QVERIFY(pous->actions().at(1)->isChecked());

    // Moved, not saved; to the other POU and back: the move is still there,
    // still unsaved.
    m_window->scene()->selectIds({1});
    m_window->view()->setFocus();
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    const QString moved = m_window->diagram()->dump();
    pous->actions().at(2)->trigger();
    QCOMPARE(int(m_window->diagram()->elements().size()), 1);
    QVERIFY(m_window->diagram()->element(7));
    QVERIFY(m_window->isWindowModified());
    pous->actions().at(1)->trigger();
    QCOMPARE(m_window->diagram()->dump(), moved);
    QVERIFY(m_window->isWindowModified());
}

// The session alone, as the window drives it: an edit in each of two POUs,
// moved between them, then saved; a reader of the tests' own finds both
// edits in their POUs, and what the session says of itself follows.
void tst_Editor::sessionWithoutAWindow()
{
    QTemporaryDir dir;
    const QString file = writeTwoFbdPous(dir);
    QVERIFY(!file.isEmpty());
    DocumentSession session(&m_libraries);
    QSignalSpy replaced(&session, &DocumentSession::documentReplaced);
    QStringList messages;
    QString error;
    QVERIFY2(session.open(file, &messages, error), qPrintable(error));
    QCOMPARE(session.fileName(), file);
    QCOMPARE(session.editedPou(), QStringLiteral("main"));
    QVERIFY(DocumentSession::recentFiles().contains(file));
    QVERIFY(!session.hasUnsavedWork());

    session.editing()->move({1}, QPointF(10, 0));
    QVERIFY(session.hasUnsavedWork());
    const QString main = session.diagram()->dump();
    QVERIFY2(session.openPou(QStringLiteral("other"), &messages, error), qPrintable(error));
    QVERIFY(session.hasUnsavedWork());
    const int placed = session.editing()->place(QStringLiteral("divf"), QPointF(100, 100));
    QVERIFY(placed);
    session.editing()->writeProperty(placed, QByteArrayLiteral("SwitchFNum"), 4);
    const QString other = session.diagram()->dump();
    QVERIFY2(!session.openPou(QStringLiteral("steps"), &messages, error), "an SFC body opened");
    QCOMPARE(session.diagram()->dump(), other);
    QVERIFY2(session.openPou(QStringLiteral("main"), &messages, error), qPrintable(error));
    QCOMPARE(session.diagram()->dump(), main);
    QCOMPARE(replaced.size(), 3);

    const QString saved = dir.filePath(QStringLiteral("saved.xml"));
    QVERIFY2(session.save(saved, error), qPrintable(error));
    QVERIFY(!session.hasUnsavedWork());
    QVERIFY(!session.changedOnDisk());
    const QByteArray bytes = readFile(saved);
    QVERIFY2(PlcopenCheck::schemaProblem(bytes).isEmpty(), qPrintable(PlcopenCheck::schemaProblem(bytes)));
    // Block 1 as moved (the file's block 4 also lists the pin its dangling
    // wire names, which the block has not).
    const auto line = [](const QString &text, const QString &start) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&start](const QString &l) { return l.startsWith(start); });
        return found == lines.end() ? QString() : *found;
    };
    const QString mainSaved = PlcopenCheck::diagramLines(bytes, QStringLiteral("main"));
    QCOMPARE(line(mainSaved, QStringLiteral("block 1 ")), line(main, QStringLiteral("block 1 ")));
    QVERIFY(line(main, QStringLiteral("block 1 ")).contains(QStringLiteral(" at 20,20 ")));
    // The block placed there, with its count; block 7, untouched, as the
    // file wrote it.
    const QString otherSaved = PlcopenCheck::diagramLines(bytes, QStringLiteral("other"));
    const QString block = QStringLiteral("block %1 ").arg(placed);
    QCOMPARE(line(otherSaved, block), line(other, block));
    QVERIFY(line(other, block).contains(QStringLiteral("SwitchFNum=4 in:I1 I2 I3 I4 ")));
    QVERIFY(line(otherSaved, QStringLiteral("block 7 ")).startsWith(QStringLiteral("block 7 divf at 0,0 ")));
    // Written by another program meanwhile: the session notices.
    QFile touch(saved);
    QVERIFY(touch.open(QIODevice::Append) && touch.write("\n") == 1);
    touch.close();
    QVERIFY(session.changedOnDisk());
}

// The file's execution order, as numbers on the blocks when asked for from
// the View menu: the canvas shows more with it than without, the same again
// when it is turned off, and a moved block keeps its place in the order.
void tst_Editor::executionOrderShown()
{
    QTemporaryDir dir;
    const QString file = openCopy(QStringLiteral(FOREIGN_PROJECT), dir.filePath(QStringLiteral("plant.xml")));
    QVERIFY(!file.isEmpty());
    QString error;
    QCOMPARE(m_window->diagram()->element(1)->executionOrder, qint64(1));
    QAction *order = menuAction(m_window->menuBar()->actions(), QStringLiteral("Execution &Order"));
    QVERIFY(order && order->isCheckable() && !order->isChecked());
    const auto grabBlock = [this] {
        const QRectF box = m_window->scene()->item(1)->mapRectToScene(
            m_window->scene()->item(1)->blockShape().box());
        return m_window->view()->viewport()->grab(m_window->view()->mapFromScene(box).boundingRect()).toImage();
    };
    const QImage plain = grabBlock();
    order->trigger();
    QVERIFY(m_window->scene()->showsExecutionOrder());
    QCoreApplication::processEvents();
    const QImage numbered = grabBlock();
    QVERIFY(numbered != plain);
    order->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(grabBlock(), plain);

    m_window->session()->editing()->move({1}, QPointF(10, 0));
    QVERIFY2(m_window->saveFile(file, error), qPrintable(error));
    QXmlStreamReader saved(readFile(file));
    QString kept;
    while (!saved.atEnd()) {
        if (saved.readNext() == QXmlStreamReader::StartElement && saved.name() == QLatin1String("block")
            && saved.attributes().value(QLatin1String("localId")) == QLatin1String("1"))
            kept = saved.attributes().value(QLatin1String("executionOrderId")).toString();
    }
    QCOMPARE(kept, QStringLiteral("1"));
}

// The language's elements from the palette, by keyboard and dropped, named
// in place as they land, renamed with F2 and a double-click (offered the
// POU's declared names), undone, saved and reopened.
void tst_Editor::languageElements()
{
    QString error;
    QVERIFY2(m_window->openFile(QStringLiteral(JUMPS_PROJECT), error), qPrintable(error));
    const Diagram &diagram = *m_window->diagram();
    const QString opened = diagram.dump();
    QUndoStack *undo = m_window->undoStack();
    QListWidget *list = m_window->palette()->list();
    InPlaceEditor *inPlace = m_window->inPlaceEditor();

    // Keyboard: the input variable lands with its name field open.
    list->setFocus();
    list->setCurrentRow(paletteRow(list, QStringLiteral("Input variable")));
    QTest::keyClick(list, Qt::Key_Return);
    const ElementId in = diagram.elements().rbegin()->first;
    QCOMPARE(diagram.element(in)->kind, DiagramElement::InVariable);
    auto *line = qobject_cast<QLineEdit *>(inPlace->field());
    QVERIFY(line && line->hasFocus());
    QTest::keyClicks(line, QStringLiteral("speed"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(!inPlace->isOpen());
    QCOMPARE(diagram.element(in)->expression, QStringLiteral("speed"));
    QCOMPARE(undo->count(), 2);

    // A double-click, then Escape: nothing changes.
    m_window->view()->setZoom(1);
    m_window->view()->centerOn(m_window->scene()->item(in));
    const QPointF centre = m_window->scene()->item(in)->mapToScene(
        m_window->scene()->item(in)->blockShape().box().center());
    QTest::mouseDClick(m_window->view()->viewport(), Qt::LeftButton, {}, viewportPoint(centre));
    line = qobject_cast<QLineEdit *>(inPlace->field());
    QVERIFY(line);
    QTest::keyClick(line, Qt::Key_Escape);
    QVERIFY(!inPlace->isOpen());
    QCOMPARE(undo->count(), 2);

    // F2 on the selection; the declared names are offered.
    m_window->scene()->selectIds({in});
    m_window->view()->setFocus();
    QTest::keyClick(m_window->view(), Qt::Key_F2);
    line = qobject_cast<QLineEdit *>(inPlace->field());
    QVERIFY(line && line->completer());
    QTest::keyClicks(line, QStringLiteral("sk"));
    QStringList offered;
    for (int row = 0; row < line->completer()->completionModel()->rowCount(); ++row)
        offered << line->completer()->completionModel()->index(row, 0).data().toString();
    QCOMPARE(offered, QStringList{QStringLiteral("skip")});
    QTest::keyClicks(line, QStringLiteral("ip"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(diagram.element(in)->expression, QStringLiteral("skip"));
    // The offscreen platform left no window active after the completer's
    // popup.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // Dropped: a comment of two lines (Ctrl+Enter ends it), then a
    // connector pair, which opens no field.
    dropFromPalette(paletteRow(list, QStringLiteral("Comment")), QPointF(400, -100));
    const ElementId comment = diagram.elements().rbegin()->first;
    QCOMPARE(diagram.element(comment)->position, QPointF(400, -100));
    auto *lines = qobject_cast<QPlainTextEdit *>(inPlace->field());
    QVERIFY(lines && lines->hasFocus());
    QTest::keyClicks(lines, QStringLiteral("two"));
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, QStringLiteral("lines"));
    QTest::keyClick(lines, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(diagram.element(comment)->expression, QStringLiteral("two\nlines"));
    dropFromPalette(paletteRow(list, QStringLiteral("Connector pair")), QPointF(400, 300));
    QVERIFY(!inPlace->isOpen());
    QCOMPARE(int(m_window->scene()->selectedIds().size()), 2);
    QCOMPARE(diagram.elements().rbegin()->second->kind, DiagramElement::Continuation);

    // Undone to the file as opened, and redone.
    const QString edited = diagram.dump();
    const int steps = undo->count();
    for (int n = 0; n < steps; ++n)
        QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(diagram.dump(), opened);
    for (int n = 0; n < steps; ++n)
        QTest::keySequence(m_window.get(), QKeySequence::Redo);
    QCOMPARE(diagram.dump(), edited);
    QTemporaryDir folder;
    saveAndCompare(folder.filePath(QStringLiteral("language.xml")));
}

// Drags land on the grid unless snapping is off; the grid is drawn unless
// hidden; aligning is one step of the Arrange menu.
void tst_Editor::gridSnapAndArrange()
{
    const Diagram &diagram = *m_window->diagram();
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    m_window->view()->setZoom(1);
    QWidget *viewport = m_window->view()->viewport();
    const auto drag = [&](ElementId id, const QPoint &by) {
        const ElementItem *item = m_window->scene()->item(id);
        m_window->view()->centerOn(item);
        const QPoint start = viewportPoint(item->mapToScene(QPointF(item->blockShape().box().center().x(), 12)));
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        moveHeld(viewport, {start + by / 2, start + by});
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + by);
    };
    QUndoStack *undo = m_window->undoStack();
    const QPointF first = diagram.element(1)->position;
    drag(1, QPoint(33, 57));
    QCOMPARE(diagram.element(1)->position, QPointF(first.x() + 30, first.y() + 60));
    const int steps = undo->count();
    QAction *snap = menuAction(m_window->menuBar()->actions(), QStringLiteral("&Snap to Grid"));
    QVERIFY(snap && snap->isChecked());
    snap->trigger();
    const QPointF second = diagram.element(2)->position;
    drag(2, QPoint(33, 57));
    QCOMPARE(diagram.element(2)->position, second + QPointF(33, 57));
    QCOMPARE(undo->count(), steps + 1);

    // The grid's colour in an empty part of the canvas, and none once hidden.
    const auto gridPixels = [&] {
        const QImage image = viewport->grab(QRect(0, 0, 60, 60)).toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) != QColor(Qt::white);
        }
        return count;
    };
    m_window->view()->centerOn(QPointF(-5000, -5000));
    QVERIFY(gridPixels() > 60);
    menuAction(m_window->menuBar()->actions(), QStringLiteral("&Grid"))->trigger();
    QCOMPARE(gridPixels(), 0);

    // Aligned by their tops, one step; undone, each is back.
    QAction *top = menuAction(m_window->menuBar()->actions(), QStringLiteral("Align &Top"));
    m_window->scene()->selectIds({1});
    QVERIFY(!top->isEnabled());
    m_window->scene()->selectIds({1, 2});
    QVERIFY(top->isEnabled());
    const QString before = diagram.dump();
    top->trigger();
    QCOMPARE(diagram.element(2)->position.y(), diagram.element(1)->position.y());
    QCOMPARE(diagram.element(2)->position.x(), second.x() + 33);
    QCOMPARE(undo->count(), steps + 2);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(diagram.dump(), before);
}

// The order typed in the panel swaps with the element at that place; the
// Diagram menu numbers the body by data flow; each is one undo step, saved.
void tst_Editor::executionOrderEdited()
{
    QString error;
    QVERIFY2(m_window->openFile(QStringLiteral(JUMPS_PROJECT), error), qPrintable(error));
    const Diagram &diagram = *m_window->diagram();
    QUndoStack *undo = m_window->undoStack();
    const auto orders = [&diagram] {
        QStringList list;
        for (const auto &entry : diagram.elements())
            list << QStringLiteral("%1=%2").arg(entry.first).arg(entry.second->executionOrder);
        return list.join(QLatin1Char(' '));
    };
    QCOMPARE(orders(), QStringLiteral("1=1 2=2 3=3 4=0 5=7 6=6 7=4 8=5"));
    m_window->scene()->selectIds({3});
    QSpinBox *order = m_window->propertyPanel()->orderBox();
    QVERIFY(order);
    QCOMPARE(order->value(), 3);
    order->setFocus();
    order->selectAll();
    QTest::keyClicks(order, QStringLiteral("2"));
    QTest::keyClick(order, Qt::Key_Return);
    QCOMPARE(orders(), QStringLiteral("1=1 2=3 3=2 4=0 5=7 6=6 7=4 8=5"));
    QCOMPARE(undo->count(), 1);
    // A label has its place too.
    m_window->scene()->selectIds({4});
    QVERIFY(m_window->propertyPanel()->orderBox());
    m_window->scene()->selectIds({});

    menuAction(m_window->menuBar()->actions(), QStringLiteral("Order by &Data Flow"))->trigger();
    QCOMPARE(orders(), QStringLiteral("1=1 2=2 3=3 4=6 5=8 6=7 7=4 8=5"));
    QCOMPARE(undo->count(), 2);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("ordered.xml"));
    saveAndCompare(file);
    QXmlStreamReader saved(readFile(file));
    QStringList written;
    while (!saved.atEnd()) {
        if (saved.readNext() == QXmlStreamReader::StartElement
            && saved.attributes().hasAttribute(QLatin1String("executionOrderId")))
            written << saved.attributes().value(QLatin1String("localId")).toString() + QLatin1Char('=')
                    + saved.attributes().value(QLatin1String("executionOrderId")).toString();
    }
    written.sort();
    QCOMPARE(written.join(QLatin1Char(' ')), QStringLiteral("1=1 2=2 3=3 4=6 5=8 6=7 7=4 8=5"));
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(orders(), QStringLiteral("1=1 2=2 3=3 4=0 5=7 6=6 7=4 8=5"));
}

// File > Export writes the open POU as SVG, PDF or PNG by the suffix, and
// names the file when it cannot; printing draws the diagram on one page.
void tst_Editor::exportAndPrint()
{
    QString error;
    QVERIFY2(m_window->openFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM), error), qPrintable(error));
    QAction *exporting = menuAction(m_window->menuBar()->actions(), QStringLiteral("&Export…"));
    QVERIFY(exporting && exporting->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_E));
    QVERIFY(menuAction(m_window->menuBar()->actions(), QStringLiteral("&Print…")));
    QTemporaryDir folder;
    const std::pair<QString, QByteArray> files[] = {{QStringLiteral("pair.svg"), "<?xml"},
                                                    {QStringLiteral("pair.pdf"), "%PDF-"},
                                                    {QStringLiteral("pair.png"), "\x89PNG"}};
    for (const auto &file : files) {
        QVERIFY2(m_window->exportTo(folder.filePath(file.first), error), qPrintable(error));
        QVERIFY2(readFile(folder.filePath(file.first)).startsWith(file.second), qPrintable(file.first));
    }
    QVERIFY(QImage(folder.filePath(QStringLiteral("pair.png"))).width() > 400);
    const QString nowhere = folder.filePath(QStringLiteral("missing/pair.svg"));
    QVERIFY(!m_window->exportTo(nowhere, error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot export to %1: ").arg(nowhere)), qPrintable(error));

    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("printed.pdf")));
    m_window->printTo(printer);
    const QByteArray printed = readFile(printer.outputFileName());
    QVERIFY(printed.startsWith("%PDF-"));
    QCOMPARE(printed.count("/Type /Page\n"), 1);
    QVERIFY(printed.size() > 2000);
}

// Ctrl+F on the canvas finds elements by type, title or name; F3 and
// Shift+F3 step through them, each selected; Escape goes back.
void tst_Editor::findInTheDiagram()
{
    QString error;
    QVERIFY2(m_window->openFile(QStringLiteral(JUMPS_PROJECT), error), qPrintable(error));
    SearchBar *bar = m_window->searchBar();
    m_window->view()->setFocus();
    QTest::keySequence(m_window.get(), QKeySequence::Find);
    QVERIFY(bar->isVisible() && bar->field()->hasFocus());
    const auto selected = [this] { return m_window->scene()->selectedIds(); };
    QTest::keyClicks(bar->field(), QStringLiteral("DONE"));
    QCOMPARE(selected(), std::set<ElementId>{2}); // the jump, above the label
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 of 2"));
    QTest::keyClick(bar->field(), Qt::Key_F3);
    QCOMPARE(selected(), std::set<ElementId>{4});
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QCOMPARE(selected(), std::set<ElementId>{2});
    QTest::keyClick(bar->field(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(selected(), std::set<ElementId>{4});
    QVERIFY(m_window->view()->viewport()->rect().contains(
        m_window->view()->mapFromScene(m_window->scene()->item(4)->sceneBoundingRect().center())));
    for (const char *type : {"divf", "除"}) {
        bar->field()->selectAll();
        // Typed as a keyboard of that script sends it.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(type));
        QCoreApplication::sendEvent(bar->field(), &typed);
        QCOMPARE(selected(), std::set<ElementId>{3});
    }
    bar->field()->selectAll();
    QTest::keyClicks(bar->field(), QStringLiteral("nothing like it"));
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("no match"));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(m_window->view()->hasFocus());
    // Away from the canvas Ctrl+F finds a block type.
    m_window->propertyPanel()->setFocus();
    QTest::keySequence(m_window.get(), QKeySequence::Find);
    QVERIFY(m_window->palette()->filterBox()->hasFocus());
}

// A right-click offers what fits where it lands (element, variable, pin,
// connector, empty canvas); a pin's tooltip names its type and wire; the
// zoom is shown and Zoom to Selection shows the selection.
void tst_Editor::contextMenusTooltipsAndZoom()
{
    QString error;
    QVERIFY2(m_window->openFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM), error), qPrintable(error));
    const Diagram &diagram = *m_window->diagram();
    DiagramView *view = m_window->view();
    QWidget *viewport = view->viewport();
    view->setZoom(1);
    // Right-clicks at a scene point: the menu that opens, its entries.
    const auto rightClick = [&](const QPointF &scenePoint) {
        view->centerOn(scenePoint);
        const QPoint at = viewportPoint(scenePoint);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Closed, the offscreen platform leaves no window active.
        if (menu)
            QObject::connect(menu, &QMenu::aboutToHide, m_window.get(),
                             [this] { QApplication::setActiveWindow(m_window.get()); });
        QStringList texts;
        for (QAction *action : menu ? menu->actions() : QList<QAction *>())
            texts << action->text() + QLatin1String(action->isEnabled() ? "" : " (off)");
        return std::make_pair(menu, texts);
    };
    const auto centreOf = [this](ElementId id) {
        const ElementItem *item = m_window->scene()->item(id);
        return item->mapToScene(QPointF(item->blockShape().box().center().x(), 10));
    };

    auto [onBlock, blockTexts] = rightClick(centreOf(1));
    QVERIFY(onBlock);
    QCOMPARE(
        blockTexts,
        (QStringList{QString(), QStringLiteral("Cu&t"), QStringLiteral("&Copy"), QStringLiteral("D&uplicate"),
                     QStringLiteral("&Delete"), QStringLiteral("Re&route Wires"), QStringLiteral("A&rrange")}));
    QCOMPARE(m_window->scene()->selectedIds(), std::set<ElementId>{1});
    onBlock->close();

    auto [onVariable, variableTexts] = rightClick(centreOf(3));
    QCOMPARE(variableTexts.mid(0, 5),
             (QStringList{QStringLiteral("&Wire input variable 3 (a)…"), QStringLiteral("&Disconnect"),
                          QStringLiteral("&Start a Wire Here"), QString(), QStringLiteral("Edit &Text")}));
    onVariable->actions().at(4)->trigger();
    onVariable->close();
    QVERIFY(m_window->inPlaceEditor()->isOpen());
    QTest::keyClick(m_window->inPlaceEditor()->field(), Qt::Key_Escape);

    // A wired pin: disconnected from its menu, one step.
    const QPointF pin = m_window->scene()->item(2)->pinTip(QStringLiteral("I1"), true) + QPointF(6, 0);
    auto [onPin, pinTexts] = rightClick(pin);
    QCOMPARE(pinTexts,
             (QStringList{QStringLiteral("&Wire I1…"), QStringLiteral("&Disconnect"),
                          QStringLiteral("&Start a Wire Here")}));
    const int steps = m_window->undoStack()->count();
    onPin->actions().at(1)->trigger();
    onPin->close();
    QVERIFY(!diagram.wireInto({2, QStringLiteral("I1")}));
    QCOMPARE(m_window->undoStack()->count(), steps + 1);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QVERIFY(diagram.wireInto({2, QStringLiteral("I1")}));

    // The pin's tooltip: its name and type, its block, its wire.
    const QPoint tipAt = viewportPoint(pin);
    QHelpEvent help(QEvent::ToolTip, tipAt, viewport->mapToGlobal(tipAt));
    QCoreApplication::sendEvent(viewport, &help);
    QCOMPARE(QToolTip::text(), QStringLiteral("I1 (REAL), input of 除(A) (block 2); wired to O1 of block 1"));
    QToolTip::hideText();

    auto [onCanvas, canvasTexts] = rightClick(QPointF(-3000, -3000));
    QCOMPARE(canvasTexts,
             (QStringList{QStringLiteral("&Paste"), QStringLiteral("Select &All"), QStringLiteral("&Fit All")}));
    onCanvas->close();

    // A connector pair placed: each end's menu goes to the other.
    m_window->scene()->clearSelection();
    QListWidget *list = m_window->palette()->list();
    list->setFocus();
    list->setCurrentRow(paletteRow(list, QStringLiteral("Connector pair")));
    QTest::keyClick(list, Qt::Key_Return);
    const ElementId continuation = diagram.elements().rbegin()->first;
    auto [onConnector, connectorTexts] = rightClick(centreOf(continuation - 1));
    QVERIFY(connectorTexts.contains(QStringLiteral("Go to &Partner")));
    onConnector->actions().at(connectorTexts.indexOf(QStringLiteral("Go to &Partner")))->trigger();
    onConnector->close();
    QCOMPARE(m_window->scene()->selectedIds(), std::set<ElementId>{continuation});

    // The zoom, shown; Zoom to Selection brings the selection into view.
    view->setZoom(0.5);
    QCOMPARE(m_window->zoomLabel()->text(), QStringLiteral("50 %"));
    m_window->scene()->selectIds({2});
    view->centerOn(QPointF(-5000, -5000));
    menuAction(m_window->menuBar()->actions(), QStringLiteral("Zoom to &Selection"))->trigger();
    QVERIFY(view->zoom() > 0.5);
    QVERIFY(viewport->rect().contains(
        view->mapFromScene(m_window->scene()->item(2)->sceneBoundingRect()).boundingRect()));
    QCOMPARE(m_window->zoomLabel()->text(), QStringLiteral("%1 %").arg(qRound(view->zoom() * 100)));
}

// The Variables dock: a cell renamed with the keyboard renames the boxes
// too, one step; Add and Delete by their buttons; a box whose variable is
// deleted is drawn marked; undone, saved and reopened.
void tst_Editor::variablesTable()
{
    QTemporaryDir folder;
    const QString file = openCopy(QStringLiteral(JUMPS_PROJECT), folder.filePath(QStringLiteral("jumps.xml")));
    QVERIFY(!file.isEmpty());
    QString error;
    const Diagram &diagram = *m_window->diagram();
    VariablesTable *variables = m_window->variablesTable();
    variables->parentWidget()->show();
    variables->parentWidget()->raise();
    QTableWidget *table = variables->table();
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(1, VariablesTable::NameColumn)->text(), QStringLiteral("skip"));
    QCOMPARE(qobject_cast<QComboBox *>(table->cellWidget(0, VariablesTable::ClassColumn))->currentText(),
             QStringLiteral("input"));
    QUndoStack *undo = m_window->undoStack();

    const auto typeInto = [&](int row, int column, const QString &text) {
        table->setFocus();
        table->setCurrentCell(row, column);
        QTest::keyClick(table, Qt::Key_F2);
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(field);
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        // The delegate commits on the next turn of the event loop.
        QCoreApplication::processEvents();
    };
    typeInto(1, VariablesTable::NameColumn, QStringLiteral("bypass"));
    QCOMPARE(diagram.element(1)->expression, QStringLiteral("bypass"));
    QCOMPARE(undo->count(), 1);
    typeInto(2, VariablesTable::TypeColumn, QStringLiteral("LREAL"));
    QCOMPARE(diagram.declarations()[2].type, QStringLiteral("LREAL"));

    table->setCurrentCell(2, VariablesTable::NameColumn);
    QTest::mouseClick(variables->addButton(), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(diagram.declarations()[3].varClass, Declaration::Local);
    QCOMPARE(undo->count(), 3);

    // A name just declared in the table is offered in place at once.
    m_window->scene()->selectIds({1});
    m_window->view()->setFocus();
    QTest::keyClick(m_window->view(), Qt::Key_F2);
    auto *field = qobject_cast<QLineEdit *>(m_window->inPlaceEditor()->field());
    QVERIFY(field && field->completer());
    QTest::keyClicks(field, QStringLiteral("var"));
    QCOMPARE(field->completer()->completionModel()->index(0, 0).data().toString(), QStringLiteral("var1"));
    while (m_window->inPlaceEditor()->isOpen())
        QTest::keyClick(m_window->inPlaceEditor()->field(), Qt::Key_Escape);
    // The offscreen platform left no window active after the popup.
    QApplication::setActiveWindow(m_window.get());
    QCOMPARE(undo->count(), 3);

    // The box of q, plain, then marked once q is gone.
    const auto redIn = [this](ElementId id) {
        m_window->view()->setZoom(1);
        m_window->view()->centerOn(m_window->scene()->item(id));
        const QRectF box = m_window->scene()->item(id)->mapRectToScene(
            m_window->scene()->item(id)->blockShape().box().adjusted(-3, -3, 3, 3));
        const QImage image =
            m_window->view()->viewport()->grab(m_window->view()->mapFromScene(box).boundingRect()).toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        }
        return red;
    };
    QCOMPARE(redIn(8), 0);
    table->setCurrentCell(2, VariablesTable::NameColumn);
    QTest::mouseClick(variables->deleteButton(), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 3);
    QVERIFY(diagram.namesUndeclared(8));
    QVERIFY(redIn(8) > 20);

    saveAndCompare(file);
    QStringList declared;
    QXmlStreamReader saved(readFile(file));
    while (!saved.atEnd()) {
        if (saved.readNext() == QXmlStreamReader::StartElement && saved.name() == QLatin1String("variable")
            && saved.attributes().hasAttribute(QLatin1String("name")))
            declared << saved.attributes().value(QLatin1String("name")).toString();
    }
    QCOMPARE(declared, (QStringList{QStringLiteral("limit"), QStringLiteral("bypass"), QStringLiteral("var1")}));
    while (undo->canUndo())
        QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, VariablesTable::NameColumn)->text(), QStringLiteral("q"));
    QCOMPARE(diagram.element(1)->expression, QStringLiteral("skip"));
    QCOMPARE(redIn(8), 0);

    // Closed with a cell still being edited: the window goes quietly.
    table->setFocus();
    table->setCurrentCell(0, VariablesTable::NameColumn);
    QTest::keyClick(table, Qt::Key_F2);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("half"));
    undo->setClean();
    m_window.reset();
}

// Where an output's wires part, a dot: drawn on the canvas and in the
// picture, hidden far out with the rest, gone with the second wire.
void tst_Editor::junctionDots()
{
    QString error;
    QVERIFY2(m_window->openFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM), error), qPrintable(error));
    DiagramScene *scene = m_window->scene();
    QVERIFY(scene->junctions().empty());
    m_window->view()->setZoom(1);
    m_window->view()->centerOn(scene->item(1)->sceneBoundingRect().center());
    // A second wire out of block 1's O1, to block 2's I2.
    dragWire(1, QStringLiteral("O1"), 2, QStringLiteral("I2"));
    const PortRef output{1, QStringLiteral("O1")};
    QCOMPARE(int(scene->junctions().size()), 1);
    QVERIFY(scene->junctions().count(output));
    const QPointF dot = scene->junctions().at(output)->pos();
    QCOMPARE(dot.y(), scene->item(1)->pinTip(QStringLiteral("O1"), false).y());
    const auto darkAround = [](const QImage &image, const QPoint &centre) {
        int dark = 0;
        for (int y = centre.y() - 2; y <= centre.y() + 2; ++y) {
            for (int x = centre.x() - 2; x <= centre.x() + 2; ++x)
                dark += image.pixelColor(x, y).lightness() < 120;
        }
        return dark;
    };
    const QImage canvas = m_window->view()->viewport()->grab().toImage();
    QVERIFY(darkAround(canvas, viewportPoint(dot)) >= 18);
    // The picture draws it where the canvas does.
    const QImage picture = DiagramPicture::render(*m_window->diagram());
    const QPointF origin = DiagramPicture::bounds(*m_window->diagram()).topLeft();
    QVERIFY(darkAround(picture, (dot - origin).toPoint()) >= 18);
    // Far out, where the view draws one picture, every item hides, the dot
    // with the blocks and wires, and each shows again zoomed in.
    const auto visibleItems = [scene] {
        const QList<QGraphicsItem *> all = scene->items();
        return int(
            std::count_if(all.begin(), all.end(), [](const QGraphicsItem *item) { return item->isVisible(); }));
    };
    const int items = scene->items().size();
    QCOMPARE(items, int(m_window->diagram()->elements().size() + m_window->diagram()->wires().size()) + 1);
    m_window->view()->setZoom(DiagramView::OverviewBelow / 2);
    QCOMPARE(visibleItems(), 0);
    m_window->view()->setZoom(1);
    QCOMPARE(visibleItems(), items);

    m_window->session()->editing()->disconnectWire({output, {2, QStringLiteral("I2")}});
    QVERIFY(scene->junctions().empty());
}

// A selected comment is resized by its corner: on the grid, then freely;
// one step each, written as the file's width and height, undone.
void tst_Editor::resizeAComment()
{
    QTemporaryDir folder;
    const QString file = openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("script.xml")));
    QVERIFY(!file.isEmpty());
    QString error;
    const Diagram &diagram = *m_window->diagram();
    QCOMPARE(diagram.element(3)->size, QSizeF(100, 30));
    m_window->view()->setZoom(1);
    QWidget *viewport = m_window->view()->viewport();
    const auto dragCorner = [&](const QPoint &by) {
        m_window->scene()->selectIds({3});
        const ElementItem *item = m_window->scene()->item(3);
        m_window->view()->centerOn(item);
        const QPoint start = viewportPoint(item->resizeHandle().center() - QPointF(1, 1));
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        moveHeld(viewport, {start + by / 2, start + by});
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + by);
    };
    QUndoStack *undo = m_window->undoStack();
    const QPointF position = diagram.element(3)->position;
    dragCorner(QPoint(47, 33));
    QCOMPARE(diagram.element(3)->size, QSizeF(150, 60));
    QCOMPARE(diagram.element(3)->position, position);
    QCOMPARE(undo->count(), 1);
    menuAction(m_window->menuBar()->actions(), QStringLiteral("&Snap to Grid"))->trigger();
    dragCorner(QPoint(-23, 7));
    QCOMPARE(diagram.element(3)->size, QSizeF(127, 67));
    QCOMPARE(undo->count(), 2);
    QCOMPARE(m_window->scene()->item(3)->blockShape().box().size(), QSizeF(127, 67));

    saveAndCompare(file);
    QXmlStreamReader saved(readFile(file));
    QString size;
    while (!saved.atEnd()) {
        if (saved.readNext() == QXmlStreamReader::StartElement && saved.name() == QLatin1String("comment"))
            size = saved.attributes().value(QLatin1String("width")).toString() + QLatin1Char('x')
                + saved.attributes().value(QLatin1String("height")).toString();
    }
    QCOMPARE(size, QStringLiteral("127x67"));
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(diagram.element(3)->size, QSizeF(100, 30));
    QCOMPARE(m_window->scene()->item(3)->blockShape().box().size(), QSizeF(100, 30));
}

// A wire's way by the mouse: a double-click on it makes a point, the point
// dragged takes its run along, a double-click on a corner takes it away,
// Reroute gives the way back to the canvas; each one step, drawn where the
// diagram has it and saved so.
void tst_Editor::bendPointsByMouse()
{
    QTemporaryDir folder;
    const QString file = openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("script.xml")));
    QVERIFY(!file.isEmpty());
    const Diagram &diagram = *m_window->diagram();
    const Wire wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I1")}};
    DiagramScene *scene = m_window->scene();
    const QPointF from = scene->item(1)->pinTip(QStringLiteral("O1"), false);
    const QPointF to = scene->item(2)->pinTip(QStringLiteral("I1"), true);
    // The file's bends were laid out for its pins, at the height of these.
    QCOMPARE(from.y(), to.y());
    QCOMPARE(scene->wireItem(wire)->line().front(), from);
    QCOMPARE(scene->wireItem(wire)->line().back(), to);
    m_window->view()->setZoom(1);
    m_window->view()->centerOn((from + to) / 2);
    QWidget *viewport = m_window->view()->viewport();
    QUndoStack *undo = m_window->undoStack();

    // On the grid, where the dragged point snaps.
    const QPointF on(std::round((to.x() - 40) / 10) * 10, to.y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewportPoint(on));
    QVERIFY(scene->wireItem(wire)->isSelected());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, viewportPoint(on));
    QCOMPARE(undo->count(), 1);
    QVERIFY(std::find(diagram.route(wire).begin(), diagram.route(wire).end(), on) != diagram.route(wire).end());

    // Down by the new point: its run dips below the blocks' pins.
    const QPointF down(on.x(), 200);
    QVERIFY(scene->wireItem(wire)->isSelected());
    QTest::mousePress(viewport, Qt::LeftButton, {}, viewportPoint(on));
    moveHeld(viewport, {viewportPoint((on + down) / 2), viewportPoint(down)});
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, viewportPoint(down));
    QCOMPARE(undo->count(), 2);
    const Route dipped = diagram.route(wire);
    QVERIFY(std::find(dipped.begin(), dipped.end(), down) != dipped.end());
    // Drawn there: the run along the bottom of the dip is ink.
    const QImage drawn = viewport->grab().toImage();
    const QPoint bottom = viewportPoint(QPointF(down.x() - 20, down.y()));
    const QPoint inLine(bottom.x() * drawn.width() / viewport->width(),
                        bottom.y() * drawn.height() / viewport->height());
    QVERIFY(drawn.pixelColor(inLine).lightness() < 128);
    saveAndCompare(file);

    // The dip's corner away: the dip goes, in one step.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, viewportPoint(down));
    QCOMPARE(undo->count(), 3);
    QVERIFY(std::find(diagram.route(wire).begin(), diagram.route(wire).end(), down) == diagram.route(wire).end());
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(diagram.route(wire), dipped);

    scene->clearSelection();
    scene->item(2)->setSelected(true);
    menuAction(m_window->menuBar()->actions(), QStringLiteral("Re&route Wires"))->trigger();
    QVERIFY(diagram.route(wire).empty());
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(diagram.route(wire), dipped);
}

// A file's bends far from every element: the wire is on the canvas there,
// found where it runs.
void tst_Editor::farBendsAreOnTheCanvas()
{
    Diagram far(&m_libraries);
    far.insertElement(far.makeBlock(QStringLiteral("divf"), QPointF(0, 0)));
    far.insertElement(far.makeBlock(QStringLiteral("divf"), QPointF(400, 0)));
    const Wire wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I1")}};
    far.addWire(wire);
    far.setRoute(wire, {QPointF(200, 69), QPointF(200, 9000), QPointF(300, 9000), QPointF(300, 69)});
    QTemporaryDir folder;
    QVERIFY(openSaved(far, folder.filePath(QStringLiteral("far.xml"))));
    m_window->view()->setZoom(1); // far out, the canvas is one picture
    const QList<QGraphicsItem *> there = m_window->scene()->items(QPointF(250, 9000));
    QVERIFY(there.contains(m_window->scene()->wireItem(wire)));
}

// A wire drawn again as its block moves is found where it runs now: the
// scene's index follows its rectangle. Then the block is deleted with its
// wire and the old place drawn. (With Qt 6, a rectangle changed before the
// scene was told made a later paint crash in randomEditsKeepTheFileTrue;
// DIVF_SEED=2924332262 repeats it.)
void tst_Editor::movedWiresAreFoundWhereTheyRun()
{
    Diagram two(&m_libraries);
    two.insertElement(two.makeBlock(QStringLiteral("divf"), QPointF(0, 0)));
    two.insertElement(two.makeBlock(QStringLiteral("divf"), QPointF(300, 0)));
    const Wire wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I1")}};
    two.addWire(wire);
    QTemporaryDir folder;
    QVERIFY(openSaved(two, folder.filePath(QStringLiteral("two.xml"))));
    DiagramScene *scene = m_window->scene();
    m_window->view()->setZoom(1);
    const QRectF before = scene->wireItem(wire)->sceneBoundingRect();
    m_window->view()->setFocus();
    scene->selectIds({2});
    for (int step = 0; step < 12; ++step)
        QTest::keyClick(m_window->view(), Qt::Key_Down, Qt::ShiftModifier);
    QVERIFY(m_window->diagram()->element(2)->position.y() > before.bottom() + 50);
    const QPolygonF line = scene->wireItem(wire)->line();
    QVERIFY(line.size() >= 4);
    // On the run down to the moved block, beyond where the wire was.
    const QPointF low(line[2].x(), qMax(line[1].y(), line[2].y()) - 10);
    QVERIFY(!before.contains(low));
    const QRectF near(low - QPointF(2, 2), QSizeF(4, 4));
    QVERIFY(scene->items(near, Qt::IntersectsItemBoundingRect).contains(scene->wireItem(wire)));

    QTest::keyClick(m_window->view(), Qt::Key_Delete);
    QVERIFY(!m_window->diagram()->element(2));
    QVERIFY(!scene->wireItem(wire));
    m_window->view()->centerOn(before.center());
    QVERIFY(!m_window->view()->viewport()->grab().isNull());
    QVERIFY(scene->items(before).size() == 1); // the first block alone
}

// Ctrl+Shift+R on a selected block takes its wire around the block in
// between, the way drawn clear of that block's item; saved, and undone.
void tst_Editor::rerouteByKeys()
{
    Diagram three(&m_libraries);
    three.insertElement(three.makeBlock(QStringLiteral("divf"), QPointF(0, 0)));
    three.insertElement(three.makeBlock(QStringLiteral("divf"), QPointF(600, 0)));
    auto between = three.makeBlock(QStringLiteral("divf"), QPointF(280, -40));
    between->block->setProperty("SwitchFNum", 8);
    three.insertElement(std::move(between));
    const Wire wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I1")}};
    three.addWire(wire);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("three.xml"));
    QVERIFY(openSaved(three, file));
    DiagramScene *scene = m_window->scene();
    m_window->view()->setZoom(1);
    m_window->view()->centerOn(scene->item(1));
    QWidget *viewport = m_window->view()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewportPoint(scene->item(1)->sceneBoundingRect().center()));
    QCOMPARE(scene->selectedIds(), std::set<ElementId>{1});
    QUndoStack *undo = m_window->undoStack();
    const int steps = undo->count();
    QTest::keyClick(m_window->view(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(undo->count(), steps + 1);
    const Diagram &diagram = *m_window->diagram();
    QVERIFY(!diagram.route(wire).empty());
    const QPolygonF line = scene->wireItem(wire)->line();
    const QRectF blocking = scene->item(3)->sceneBoundingRect();
    for (int i = 1; i < line.size(); ++i)
        QVERIFY(!QRectF(line[i - 1], line[i]).normalized().adjusted(-0.5, -0.5, 0.5, 0.5).intersects(blocking));
    saveAndCompare(file);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QVERIFY(m_window->diagram()->route(wire).empty());
}

// An open, a save, a copy or a paste that keeps the window from its events
// says so in the status bar as it goes (here at once instead of after half
// a second), painted while the work runs, and the line goes with the work,
// whether it succeeds or fails.
// Before the window shows, a long open says so on standard error, at most
// once a second; each open of its own, however long the one before it took.
void tst_Editor::noticesBeforeTheWindowGoToTheTerminal()
{
    BusyNotice::setDelay(0);
    const struct Restore {
        ~Restore() { BusyNotice::setDelay(500); }
    } restore;
    // The reader's loop ticks for every node; the hook runs now and then.
    const auto work = [] {
        for (int i = 0; i < 256; ++i)
            LibraryCall::tick();
    };
    QTemporaryFile captured;
    QVERIFY(captured.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    {
        BusyNotice first(nullptr, QStringLiteral("Opening first.xml"));
        work();
        QTest::qWait(1100);
        work();
        work();
    }
    {
        BusyNotice second(nullptr, QStringLiteral("Opening second.xml"));
        work();
        work();
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    captured.seek(0);
    const QStringList lines = QString::fromUtf8(captured.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList said;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("Opening")))
            said << line.section(QLatin1Char(' '), 1, 2).section(QStringLiteral("\u2026"), 0, 0);
    }
    QCOMPARE(said,
             (QStringList{QStringLiteral("Opening first.xml"), QStringLiteral("Opening first.xml"),
                          QStringLiteral("Opening second.xml")}));
}

void tst_Editor::longOpenAndSaveSayWhatTheyDo()
{
    struct PaintedNotices : QObject {
        QStringList texts;
        const Diagram *diagram = nullptr;
        std::vector<std::size_t> elements; // the diagram's at each paint
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("busyNotice")) {
                texts << static_cast<QLabel *>(watched)->text();
                if (diagram)
                    elements.push_back(diagram->elements().size());
            }
            return false;
        }
    } painted;
    qApp->installEventFilter(&painted);
    BusyNotice::setDelay(0);
    const struct Restore {
        ~Restore() { BusyNotice::setDelay(500); }
    } restore;
    const auto noticeLeft = [this] {
        return m_window->statusBar()->findChild<QLabel *>(QStringLiteral("busyNotice"));
    };

    QTemporaryDir folder;
    const QString file = openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("script.xml")));
    QVERIFY(!file.isEmpty());
    QVERIFY2(!painted.texts.filter(QRegularExpression(QStringLiteral("^Opening script\\.xml… [0-9]+\\.[0-9] s$")))
                  .isEmpty(),
             qPrintable(painted.texts.join(QLatin1Char('|'))));
    QVERIFY(!noticeLeft());

    painted.texts.clear();
    m_window->scene()->selectIds({1});
    QTest::keyClick(m_window->view(), Qt::Key_Right);
    QTest::keySequence(m_window.get(), QKeySequence::Save);
    QVERIFY(!m_window->isWindowModified());
    QVERIFY2(!painted.texts.filter(QRegularExpression(QStringLiteral("^Saving script\\.xml… "))).isEmpty(),
             qPrintable(painted.texts.join(QLatin1Char('|'))));
    QVERIFY(!noticeLeft());

    // A copy, a paste, a duplicate and a cut say so too: painted while
    // they read or write the clipboard's fragment, never while their step
    // changes the diagram (which would paint the canvas half changed).
    const std::size_t opened = m_window->diagram()->elements().size();
    painted.diagram = m_window->diagram();
    QTest::keySequence(m_window->view(), QKeySequence::SelectAll);
    painted.texts.clear();
    QTest::keySequence(m_window->view(), QKeySequence::Copy);
    QVERIFY2(!painted.texts.filter(QRegularExpression(QStringLiteral("^Copying… "))).isEmpty(),
             qPrintable(painted.texts.join(QLatin1Char('|'))));
    QVERIFY(!noticeLeft());
    painted.texts.clear();
    // The first element put in takes long enough for the notice to be
    // painted again, were it painted there.
    bool slowed = false;
    const QMetaObject::Connection slow = connect(m_window->diagram(), &Diagram::elementInserted, m_window.get(),
                                                 [&slowed] {
                                                     if (std::exchange(slowed, true))
                                                         return;
                                                     QThread::msleep(300);
                                                     for (int i = 0; i < 256; ++i)
                                                         LibraryCall::tick();
                                                 });
    QTest::keySequence(m_window->view(), QKeySequence::Paste);
    disconnect(slow);
    QVERIFY(slowed);
    QCOMPARE(m_window->diagram()->elements().size(), 2 * opened);
    QVERIFY2(!painted.texts.filter(QRegularExpression(QStringLiteral("^Pasting… [0-9]+\\.[0-9] s$"))).isEmpty(),
             qPrintable(painted.texts.join(QLatin1Char('|'))));
    QVERIFY(!noticeLeft());
    painted.texts.clear();
    QTest::keySequence(m_window->view(), QKeySequence(Qt::CTRL | Qt::Key_D));
    QCOMPARE(m_window->diagram()->elements().size(), 3 * opened);
    QVERIFY2(!painted.texts.filter(QRegularExpression(QStringLiteral("^Duplicating… "))).isEmpty(),
             qPrintable(painted.texts.join(QLatin1Char('|'))));
    QVERIFY(!noticeLeft());
    painted.texts.clear();
    QTest::keySequence(m_window->view(), QKeySequence::SelectAll);
    QTest::keySequence(m_window->view(), QKeySequence::Cut);
    QVERIFY(m_window->diagram()->elements().empty());
    QVERIFY2(!painted.texts.filter(QRegularExpression(QStringLiteral("^Cutting… "))).isEmpty(),
             qPrintable(painted.texts.join(QLatin1Char('|'))));
    QVERIFY(!noticeLeft());
    QVERIFY(!painted.elements.empty());
    for (const std::size_t count : painted.elements)
        QVERIFY2(count % opened == 0 && count > 0, qPrintable(QString::number(count)));
    painted.diagram = nullptr;

    QString error;
    QVERIFY(!m_window->openFile(folder.filePath(QStringLiteral("missing.xml")), error));
    QVERIFY(!noticeLeft());
    qApp->removeEventFilter(&painted);
}

// Select all, deleting what is selected and a paste change the selection
// of many items at once: the scene says so once, not once per item (every
// listener walks the whole selection), and what follows the selection is
// right afterwards.
void tst_Editor::bulkSelectionTellsOnce()
{
    QTemporaryDir folder;
    const QString file = openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("script.xml")));
    QVERIFY(!file.isEmpty());
    const Diagram &diagram = *m_window->diagram();
    DiagramScene *scene = m_window->scene();
    m_window->view()->setZoom(1);
    m_window->view()->setFocus();
    const std::size_t elements = diagram.elements().size();
    const std::size_t wires = diagram.wires().size();
    QVERIFY(elements >= 5 && wires >= 2);
    QSignalSpy told(scene, &QGraphicsScene::selectionChanged);
    QAction *copy = menuAction(m_window->menuBar()->actions(), QStringLiteral("&Copy"));

    QTest::keySequence(m_window->view(), QKeySequence::SelectAll);
    QCOMPARE(told.count(), 1);
    QCOMPARE(scene->selectedIds().size(), elements);
    QCOMPARE(scene->selectedWires().size(), wires);
    QVERIFY(copy->isEnabled());

    QTest::keySequence(m_window->view(), QKeySequence::Copy);
    QTest::keyClick(m_window->view(), Qt::Key_Delete);
    QVERIFY(diagram.elements().empty());
    // Asked at once, before the scene has said so: as Qt's scene has it.
    QVERIFY(scene->selectedItems().isEmpty());
    QVERIFY(scene->selectedIds().empty());
    QVERIFY(scene->selectedWires().empty());
    QVERIFY(!scene->hasSelection());
    QTRY_COMPARE(told.count(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(told.count(), 2);
    QVERIFY(!copy->isEnabled());

    QTest::keySequence(m_window->view(), QKeySequence::Paste);
    QCOMPARE(diagram.elements().size(), elements);
    QCOMPARE(told.count(), 3);
    QCOMPARE(scene->selectedIds().size(), elements);
    QCOMPARE(scene->selectedWires().size(), wires);
    QVERIFY(copy->isEnabled());
}

// The panel names what the canvas has selected, clicked or chosen by
// keys: an element's fields, a wire, how many, or nothing.
void tst_Editor::panelSaysWhatIsSelected()
{
    QCOMPARE(placeFromPalette(), 1);
    QCOMPARE(placeFromPalette(), 2);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(m_window->view(), Qt::Key_Right, Qt::ShiftModifier);
    const Wire wire{{1, QStringLiteral("O1")}, {2, QStringLiteral("I2")}};
    m_window->scene()->connectRequested(wire);
    QVERIFY(m_window->diagram()->hasWire(wire));
    PropertyPanel *panel = m_window->propertyPanel();
    const QLabel *title = panel->findChild<QLabel *>(QStringLiteral("selection"));
    QVERIFY(title);
    QWidget *viewport = m_window->view()->viewport();
    auto click = [&](const QPointF &scenePoint) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, viewportPoint(scenePoint));
    };

    QTest::keySequence(m_window->view(), QKeySequence::SelectAll);
    QCOMPARE(title->text(), QStringLiteral("3 items selected"));
    QVERIFY(!panel->elementId());
    QVERIFY(!panel->editorFor("SwitchFNum"));

    // The middle of the wire's longest stretch.
    const QPolygonF line = m_window->scene()->wireItem(wire)->line();
    QLineF longest;
    for (int i = 1; i < line.size(); ++i) {
        if (QLineF(line[i - 1], line[i]).length() > longest.length())
            longest = QLineF(line[i - 1], line[i]);
    }
    click(longest.center());
    QCOMPARE(m_window->scene()->selectedWires(), std::vector<Wire>{wire});
    QCOMPARE(title->text(), QStringLiteral("wire from O1 of block 1 to I2 of block 2"));
    QVERIFY(!panel->elementId());

    const ElementItem *first = m_window->scene()->item(1);
    click(first->mapToScene(first->blockShape().box().center()));
    QVERIFY(panel->elementId() == ElementId(1));
    QCOMPARE(title->text(), m_window->diagram()->label(1));
    QVERIFY(panel->editorFor("SwitchFNum"));

    // Block 2 added by Ctrl+click on its title (a click on a pin's row
    // chooses the pin): two elements, no fields.
    const ElementItem *second = m_window->scene()->item(2);
    const QRectF box = second->blockShape().box();
    const QPoint onSecond = viewportPoint(second->mapToScene(QPointF(box.center().x(), box.top() + 8)));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, onSecond);
    QCOMPARE(m_window->scene()->selectedIds().size(), std::size_t(2));
    QCOMPARE(title->text(), QStringLiteral("2 items selected"));
    QVERIFY(!panel->editorFor("SwitchFNum"));

    click(first->mapToScene(first->blockShape().box().bottomRight() + QPointF(0, 300)));
    QVERIFY(m_window->scene()->selectedIds().empty());
    QCOMPARE(title->text(), QStringLiteral("Nothing selected"));
}

void tst_Editor::zoomingOutKeepsTheSelection_data()
{
    QTest::addColumn<bool>("everything");
    QTest::addColumn<bool>("deleteOneFarOut");
    QTest::addColumn<bool>("openAnotherFarOut");
    QTest::addColumn<bool>("deleteAllFarOut"); // Ctrl+A there, then Delete
    QTest::newRow("a block and a wire") << false << false << false << false;
    QTest::newRow("everything") << true << false << false << false;
    QTest::newRow("a selected block deleted far out") << false << true << false << false;
    QTest::newRow("everything, a block deleted far out") << true << true << false << false;
    // Of the same ids: none of its elements is the one selected.
    QTest::newRow("another file opened far out") << false << false << true << false;
    QTest::newRow("everything selected far out and deleted") << false << false << false << true;
}

// Far out the items are hidden, and Qt keeps no hidden item selected: the
// scene holds the selection meanwhile (no signal, not one per item, whose
// listeners walk the selection), Select All and Delete work on it there,
// and it is on the items again zoomed in.
void tst_Editor::zoomingOutKeepsTheSelection()
{
    QFETCH(bool, everything);
    QFETCH(bool, deleteOneFarOut);
    QFETCH(bool, openAnotherFarOut);
    QFETCH(bool, deleteAllFarOut);
    QTemporaryDir folder;
    const QString file = openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("script.xml")));
    QVERIFY(!file.isEmpty());
    const Diagram &diagram = *m_window->diagram();
    DiagramScene *scene = m_window->scene();
    DiagramView *view = m_window->view();
    view->setZoom(1);
    view->setFocus();
    QVERIFY(diagram.wires().size() >= 2);
    const Wire wire = diagram.wires().front();
    std::set<ElementId> ids{wire.from.element, wire.to.element};
    std::vector<Wire> wires{wire};
    std::set<ElementId> all;
    for (const auto &entry : diagram.elements())
        all.insert(entry.first);
    if (everything) {
        QTest::keySequence(view, QKeySequence::SelectAll);
        ids = all;
        wires = diagram.wires();
    } else {
        scene->selectIds(ids, wires);
    }
    QCOMPARE(scene->selectedIds(), ids);
    QCOMPARE(int(scene->selectedWires().size()), int(wires.size()));

    QSignalSpy told(scene, &QGraphicsScene::selectionChanged);
    view->setZoom(DiagramView::OverviewBelow / 2);
    QVERIFY(!scene->item(wire.from.element)->isVisible());
    QVERIFY(scene->selectedItems().isEmpty());
    QCOMPARE(scene->selectedIds(), ids);
    QCOMPARE(told.count(), 0);
    if (deleteOneFarOut) {
        // The wire goes with its block; of everything, one without wires.
        ElementId gone = wire.to.element;
        if (everything) {
            for (const ElementId id : all) {
                if (diagram.wiresOf(id).empty())
                    gone = id;
            }
            QVERIFY(gone != wire.to.element);
        } else {
            wires.clear();
        }
        m_window->session()->editing()->remove({gone}, {});
        ids.erase(gone);
        // Asked at once, before the scene has said so.
        QCOMPARE(scene->selectedIds(), ids);
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(scene->selectedIds(), ids);
        QCOMPARE(int(scene->selectedWires().size()), int(wires.size()));
    }
    if (openAnotherFarOut) {
        QString error;
        QVERIFY2(m_window->openFile(QStringLiteral(DIVF_SAMPLE_DIAGRAM), error), qPrintable(error));
        for (const ElementId id : ids)
            QVERIFY(diagram.element(id));
        ids.clear();
        wires.clear();
        QTRY_VERIFY(scene->selectedIds().empty());
        view->setZoom(DiagramView::OverviewBelow / 2);
    }
    if (deleteAllFarOut) {
        view->setFocus();
        const auto selectedPixels = [view] {
            const QImage shown = view->grab().toImage();
            int found = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x)
                    found += shown.pixelColor(x, y) == Style::selection();
            }
            return found;
        };
        const int before = selectedPixels();
        QTest::keySequence(view, QKeySequence::SelectAll);
        QCOMPARE(told.count(), 1);
        QCOMPARE(scene->selectedIds(), all);
        QCOMPARE(int(scene->selectedWires().size()), int(diagram.wires().size()));
        // Drawn as selected there: the two selected before, now every box.
        QVERIFY2(selectedPixels() > before,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(selectedPixels())));
        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY(diagram.elements().empty());
        QTRY_VERIFY(scene->selectedIds().empty());
        QTest::keySequence(m_window.get(), QKeySequence::Save);
        QVERIFY(!m_window->isWindowModified());
        QCOMPARE(PlcopenCheck::diagramLines(readFile(file)), QString());
        // Back, and selected, as at any zoom.
        QTest::keySequence(m_window.get(), QKeySequence::Undo);
        QCOMPARE(diagram.elements().size(), all.size());
        ids = all;
        wires = diagram.wires();
    }
    const int before = told.count();
    view->setZoom(1);
    if (!deleteAllFarOut)
        QCOMPARE(told.count(), before);
    std::set<ElementId> shownSelected;
    for (const ElementId id : all) {
        if (scene->item(id) && scene->item(id)->isSelected())
            shownSelected.insert(id);
    }
    if (!openAnotherFarOut)
        QCOMPARE(shownSelected, ids);
    QCOMPARE(scene->selectedIds(), ids);
    std::vector<Wire> selected = scene->selectedWires();
    std::sort(selected.begin(), selected.end());
    std::sort(wires.begin(), wires.end());
    QVERIFY(selected == wires);
}

// The canvas reads its selection from Qt's list of selected items when few
// are, from its own items when many are: the same elements and wires,
// whichever way, as selections grow, shrink and go with their items.
void tst_Editor::selectionReadAsQtHoldsIt()
{
    QTemporaryDir folder;
    QVERIFY(!openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("script.xml"))).isEmpty());
    DiagramScene *scene = m_window->scene();
    const Diagram &diagram = *m_window->diagram();
    m_window->view()->setFocus();
    // Five times the file: one element is far below a sixteenth of them.
    for (int i = 0; i < 4; ++i) {
        QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
        QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_D));
    }
    QVERIFY(diagram.elements().size() >= 40);
    const auto same = [scene]() -> bool {
        std::set<ElementId> ids;
        std::vector<Wire> wires;
        for (QGraphicsItem *selected : scene->selectedItems()) {
            if (const auto *element = dynamic_cast<const ElementItem *>(selected))
                ids.insert(element->id());
            else if (const auto *shown = dynamic_cast<const WireItem *>(selected))
                wires.push_back(shown->wire());
        }
        std::vector<Wire> read = scene->selectedWires();
        std::sort(read.begin(), read.end());
        std::sort(wires.begin(), wires.end());
        if (scene->selectedIds() != ids || read != wires) {
            qWarning("read %d elements and %d wires, Qt holds %d and %d", int(scene->selectedIds().size()),
                     int(read.size()), int(ids.size()), int(wires.size()));
            return false;
        }
        return true;
    };
    QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
    QCOMPARE(scene->selectedIds().size(), diagram.elements().size());
    QVERIFY(same());
    // One block and one wire let go of, as a click with Ctrl does.
    const Wire wire = diagram.wires().back();
    scene->item(wire.to.element)->setSelected(false);
    scene->wireItem(wire)->setSelected(false);
    QVERIFY(!scene->selectedIds().count(wire.to.element));
    QVERIFY(same());
    scene->selectIds({wire.from.element}, {wire});
    QCOMPARE(scene->selectedIds(), std::set<ElementId>{wire.from.element});
    QVERIFY(same());
    // Everything deleted while selected, brought back selected.
    QTest::keySequence(m_window.get(), QKeySequence::SelectAll);
    QTest::keyClick(m_window->view(), Qt::Key_Delete);
    QVERIFY(diagram.elements().empty());
    QVERIFY(scene->selectedIds().empty());
    QVERIFY(same());
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QVERIFY(!diagram.elements().empty());
    QVERIFY(same());
    scene->clearSelection();
    QVERIFY(!scene->hasSelection());
    QVERIFY(same());
}

// Far out Qt's rubber band meets only hidden items: the band selects the
// elements it touches there, and a click on the canvas deselects.
void tst_Editor::farOutTheBandSelects()
{
    QTemporaryDir folder;
    QVERIFY(!openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("script.xml"))).isEmpty());
    const Diagram &diagram = *m_window->diagram();
    DiagramScene *scene = m_window->scene();
    DiagramView *view = m_window->view();
    QWidget *viewport = view->viewport();
    view->setZoom(DiagramView::OverviewBelow / 2);
    QRectF bounds;
    std::set<ElementId> all;
    for (const auto &entry : diagram.elements()) {
        bounds |= scene->item(entry.first)->sceneBoundingRect();
        all.insert(entry.first);
    }
    view->centerOn(bounds.center());
    QVERIFY(!scene->item(*all.begin())->isVisible());
    const auto band = [viewport](const QPoint &from, const QPoint &to) {
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        moveHeld(viewport, {from + (to - from) / 2, to});
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    };
    const QRect shown = view->mapFromScene(bounds).boundingRect();
    band(shown.topLeft() - QPoint(20, 20), shown.bottomRight() + QPoint(20, 20));
    QCOMPARE(scene->selectedIds(), all);
    std::vector<Wire> wires = scene->selectedWires();
    std::sort(wires.begin(), wires.end());
    std::vector<Wire> every = diagram.wires();
    std::sort(every.begin(), every.end());
    QVERIFY(wires == every);
    // A click beside the diagram deselects.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, shown.topLeft() - QPoint(20, 20));
    QVERIFY(scene->selectedIds().empty());
    QVERIFY(scene->selectedWires().empty());
    // A band from the middle of the rightmost element outwards takes it
    // alone; Delete removes it.
    ElementId one = *all.begin();
    for (const ElementId id : all) {
        if (scene->item(id)->sceneBoundingRect().right() > scene->item(one)->sceneBoundingRect().right())
            one = id;
    }
    const QPoint at = view->mapFromScene(scene->item(one)->sceneBoundingRect().center());
    band(at, at + QPoint(8, 8));
    QCOMPARE(scene->selectedIds(), std::set<ElementId>{one});
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(!diagram.element(one));
    QCOMPARE(diagram.elements().size(), all.size() - 1);
}

// The keys zoom about the middle of the view wherever the mouse rests on
// the canvas; the wheel about what is under the mouse.
void tst_Editor::zoomKeepsItsAnchor()
{
    QCOMPARE(placeFromPalette(), 1);
    DiagramView *view = m_window->view();
    QWidget *viewport = view->viewport();
    view->setZoom(1);
    view->centerOn(QPointF(0, 0));
    const QPoint corner(viewport->width() / 5, viewport->height() / 5);
    // The mouse rests there: Qt's anchor under the mouse would take it.
    QCursor::setPos(viewport->mapToGlobal(corner));
    view->setAttribute(Qt::WA_UnderMouse, true);
    const QPoint middle = viewport->rect().center();
    const auto moved = [view](const QPoint &at, const QPointF &before) {
        return (view->mapToScene(at) - before).manhattanLength();
    };
    QPointF before = view->mapToScene(middle);
    QTest::keySequence(m_window.get(), QKeySequence::ZoomIn);
    QVERIFY(view->zoom() > 1);
    QVERIFY2(moved(middle, before) < 3, qPrintable(QString::number(moved(middle, before))));
    before = view->mapToScene(middle);
    QTest::keyClick(m_window.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.0);
    QVERIFY2(moved(middle, before) < 3, qPrintable(QString::number(moved(middle, before))));
    before = view->mapToScene(corner);
    QWheelEvent wheel(QPointF(corner), QPointF(viewport->mapToGlobal(corner)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QVERIFY(view->zoom() > 1.2);
    QVERIFY2(moved(corner, before) < 3, qPrintable(QString::number(moved(corner, before))));
    view->setAttribute(Qt::WA_UnderMouse, false);
}

void tst_Editor::fitAllFitsAnyDiagram_data()
{
    QTest::addColumn<qreal>("span");
    QTest::newRow("a screen") << qreal(1000);
    QTest::newRow("10,000 blocks in rows") << qreal(700000);
    QTest::newRow("as far apart as a file may put them") << qreal(1.8e9);
}

// Fit All (Ctrl+9) shows the whole diagram however far apart its blocks
// are: no lower bound on the zoom hides one of them.
void tst_Editor::fitAllFitsAnyDiagram()
{
    QFETCH(qreal, span);
    Diagram far(&m_libraries);
    far.insertElement(far.makeBlock(QStringLiteral("divf"), QPointF(-span / 2, -span / 2)));
    far.insertElement(far.makeBlock(QStringLiteral("divf"), QPointF(span / 2, span / 2)));
    QTemporaryDir folder;
    QVERIFY(openSaved(far, folder.filePath(QStringLiteral("far.xml"))));
    m_window->view()->setZoom(1);
    QTest::keySequence(m_window->view(), QKeySequence(Qt::CTRL | Qt::Key_9));
    QCoreApplication::processEvents();
    const QRect shown = m_window->view()->viewport()->rect();
    for (const ElementId id : {ElementId(1), ElementId(2)}) {
        const ElementItem *item = m_window->scene()->item(id);
        const QPoint at = viewportPoint(item->mapToScene(item->blockShape().box().center()));
        QVERIFY2(shown.contains(at),
                 qPrintable(QStringLiteral("block %1 at %2,%3 of %4x%5 (zoom %6)")
                                .arg(id)
                                .arg(at.x())
                                .arg(at.y())
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(m_window->view()->zoom())));
    }
    // The zoom as shown is the zoom, however far out: never "0 %".
    const QString label = m_window->zoomLabel()->text();
    QVERIFY2(label.endsWith(QLatin1String(" %")), qPrintable(label));
    const double percent = label.chopped(2).toDouble();
    const double zoom = m_window->view()->zoom() * 100;
    QVERIFY2(percent > 0 && std::abs(percent - zoom) <= std::max(0.5, zoom * 0.05), qPrintable(label));
}

// The panel's pins to wire to: the nearest ones, a bounded number however
// large the diagram, and any other one found by typing in Find.
void tst_Editor::wiringOffersTheNearestAndFinds()
{
    Diagram many(&m_libraries);
    const int count = PropertyPanel::MaxTargets + 50;
    for (int i = 0; i < count; ++i)
        many.insertElement(many.makeBlock(QStringLiteral("divf"), QPointF(i * 200.0, 0)));
    QTemporaryDir folder;
    QVERIFY(openSaved(many, folder.filePath(QStringLiteral("many.xml"))));

    m_window->view()->setZoom(1); // far out, blocks are not selected
    m_window->scene()->selectIds({1});
    PropertyPanel *panel = m_window->propertyPanel();
    QComboBox *pin = panel->pinBox();
    pin->setCurrentIndex(pin->findText(QStringLiteral("I1 (input)")));
    QComboBox *target = panel->targetBox();
    QCOMPARE(target->count(), PropertyPanel::MaxTargets);
    QCOMPARE(target->itemText(0), QStringLiteral("O1 of block 2")); // beside it
    QCOMPARE(target->findText(QStringLiteral("O1 of block %1").arg(count)), -1);

    const QString far = QStringLiteral("O1 of block %1").arg(count);
    QTest::keyClicks(panel->targetFilter(), QStringLiteral("block %1").arg(count));
    QCOMPARE(target->currentText(), far);
    QVERIFY(target->count() < 5);
    QTest::mouseClick(panel->findChild<QPushButton *>(), Qt::LeftButton);
    const Wire *wired = m_window->diagram()->wireInto({1, QStringLiteral("I1")});
    QVERIFY(wired);
    QCOMPARE(wired->from, (PortRef{ElementId(count), QStringLiteral("O1")}));
}

// A block held at the canvas's edge scrolls the view, and the block goes
// on with it; let go, the scrolling stops.
void tst_Editor::dragAtTheEdgeScrolls()
{
    QCOMPARE(placeFromPalette(), 1);
    DiagramView *view = m_window->view();
    view->setZoom(1);
    view->centerOn(m_window->scene()->item(1));
    QWidget *viewport = view->viewport();
    const ElementItem *item = m_window->scene()->item(1);
    const QPoint start = viewportPoint(item->mapToScene(QPointF(item->blockShape().box().center().x(), 12)));
    const QPoint edge(viewport->width() - 4, start.y());
    const QPointF before = m_window->diagram()->element(1)->position;
    const int scrolled = view->horizontalScrollBar()->value();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    moveHeld(viewport, {(start + edge) / 2, edge});
    const qreal byThePointer = m_window->diagram()->element(1)->position.x() - before.x();
    QTRY_VERIFY(view->horizontalScrollBar()->value() > scrolled + 60);
    QVERIFY(m_window->diagram()->element(1)->position.x() - before.x() > byThePointer + 60);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, edge);
    const int stopped = view->horizontalScrollBar()->value();
    QTest::qWait(150);
    QCOMPARE(view->horizontalScrollBar()->value(), stopped);
    QCOMPARE(m_window->undoStack()->count(), 2); // placed, moved
}

void tst_Editor::commandLine_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");

    QTest::newRow("screenshot of the sample")
        << QStringLiteral("--screenshot $D/out.png --size 800x600 $S") << 0 << QString();
    QTest::newRow("screenshot, missing file")
        << QStringLiteral("--screenshot $D/out.png $D/nowhere.xml") << 2
        << QStringLiteral("fbd-editor: $D/nowhere.xml: No such file or directory\n");
    QTest::newRow("screenshot, broken file")
        << QStringLiteral("--screenshot $D/out.png $D/broken.xml") << 2
        << QStringLiteral("fbd-editor: $D/broken.xml, line 1, column {any}\n");
    QTest::newRow("screenshot into a missing folder")
        << QStringLiteral("--screenshot $D/nowhere/out.png") << 2
        << QStringLiteral("fbd-editor: cannot write the screenshot to \"$D/nowhere/out.png\": {any}\n");
    QTest::newRow("size too small") << QStringLiteral("--screenshot $D/out.png --size 10x10") << 2
                                    << QStringLiteral("fbd-editor: --size takes WIDTHxHEIGHT from 200x150 to "
                                                      "8000x8000, not \"10x10\"\n");
    QTest::newRow("language pattern") << QStringLiteral("--screenshot $D/out.png --lang *") << 2
                                      << QStringLiteral("fbd-editor: --lang takes a language code such as en or "
                                                        "zh_CN, not \"*\"\n");
    QTest::newRow("time limit of nothing")
        << QStringLiteral("--screenshot $D/out.png --timeout 0") << 2
        << QStringLiteral("fbd-editor: --timeout takes a number of seconds above 0 and up to 86400, not \"0\"\n");
    QTest::newRow("translations folder missing")
        << QStringLiteral("--screenshot $D/out.png --translations $D/nowhere") << 2
        << QStringLiteral("fbd-editor: translations directory \"$D/nowhere\" is not a folder; pass one with "
                          "--translations DIR\n");
    QTest::newRow("damaged translation")
        << QStringLiteral("--screenshot $D/out.png --translations $D --lang en") << 2
        << QStringLiteral("fbd-editor: cannot read the translation \"$D/divf_en.qm\"; it is damaged or not a .qm "
                          "file\n");
    QTest::newRow("two files") << QStringLiteral("--screenshot $D/out.png $S $S") << 2
                               << QStringLiteral("fbd-editor: takes one FILE at most; see 'fbd-editor --help'\n");
    QTest::newRow("option twice") << QStringLiteral("--screenshot $D/out.png --size 800x600 --size 900x600") << 2
                                  << QStringLiteral("fbd-editor: --size is given more than once\n");
    QTest::newRow("language nothing speaks")
        << QStringLiteral("--screenshot $D/out.png --lang xx") << 2
        << QStringLiteral(
               "fbd-editor: no translations for \"xx\" in {any}; leave out --lang for the source texts\n");
    QTest::newRow("screenshot with a block selected")
        << QStringLiteral("--screenshot $D/out.png --size 800x600 --select 2 $S") << 0 << QString();
    // Large enough that it is first fitted far out, into the window's
    // first size, where its items are hidden for the overview.
    QTest::newRow("screenshot of another tool's project with a block selected")
        << QStringLiteral("--screenshot $D/out.png --size 800x600 --select 2 $F") << 0 << QString();
    QTest::newRow("select what is not there")
        << QStringLiteral("--screenshot $D/out.png --select 99 $S") << 2
        << QStringLiteral("fbd-editor: --select 99: the diagram has no element 99\n");
    QTest::newRow("select without a screenshot")
        << QStringLiteral("--select 2 $S") << 2 << QStringLiteral("fbd-editor: --select goes with --screenshot\n");
    QTest::newRow("help") << QStringLiteral("--help") << 0 << QString();
}

// The program as a user starts it: one line and exit 2 on any failure, and
// no picture made then.
void tst_Editor::commandLine()
{
    QFETCH(QString, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("broken.xml")));
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("<project") > 0);
    broken.close();
    QFile catalogue(dir.filePath(QStringLiteral("divf_en.qm")));
    QVERIFY(catalogue.open(QIODevice::WriteOnly) && catalogue.write("not a catalogue") > 0);
    catalogue.close();
    const auto expand = [&dir](QString text) {
        return text.replace(QLatin1String("$D"), dir.path())
            .replace(QLatin1String("$S"), QStringLiteral(DIVF_SAMPLE_DIAGRAM))
            .replace(QLatin1String("$F"), QStringLiteral(FOREIGN_PROJECT));
    };
    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral(FBD_EDITOR_PATH), expand(arguments).split(QLatin1Char(' ')));
    QVERIFY(editor.waitForFinished(60000));
    QCOMPARE(editor.exitCode(), exitCode);
    const QString stderrText = QString::fromUtf8(editor.readAllStandardError());
    QVERIFY2(DivfTest::textPattern(expand(err)).match(stderrText).hasMatch(), qPrintable(stderrText));
    const QImage picture(dir.filePath(QStringLiteral("out.png")));
    if (arguments.contains(QLatin1String("800x600")) && exitCode == 0)
        QCOMPARE(picture.size(), QSize(800, 600));
    else
        QVERIFY(picture.isNull());
    if (arguments == QLatin1String("--help"))
        QVERIFY(editor.readAllStandardOutput().contains("--screenshot"));
    if (arguments.contains(QLatin1String("--select 2")) && exitCode == 0) {
        // The same window without a selection: the property panel is empty.
        QProcess plain;
        plain.setProcessEnvironment(environment);
        plain.start(QStringLiteral(FBD_EDITOR_PATH),
                    expand(QString(arguments)
                               .remove(QLatin1String("--select 2 "))
                               .replace(QLatin1String("out.png"), QLatin1String("plain.png")))
                        .split(QLatin1Char(' ')));
        QVERIFY(plain.waitForFinished(60000));
        QCOMPARE(plain.exitCode(), 0);
        const QImage unselected(dir.filePath(QStringLiteral("plain.png")));
        QCOMPARE(unselected.size(), picture.size());
        // The right third, where the property panel is, shows the block's.
        const QRect panel(picture.width() * 2 / 3, 0, picture.width() / 3, picture.height());
        QVERIFY(picture.copy(panel) != unselected.copy(panel));
    }
}

// A library whose probe takes long keeps the editor from starting: it says
// so, once, with how far it is, and then starts without that library.
void tst_Editor::aSlowStartSaysWhy()
{
    QTemporaryDir dir;
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(plugins));
    QVERIFY(QFile::copy(QStringLiteral(DIVF_PLUGIN_PATH), plugins + QStringLiteral("/libdivfplugin.so")));
    QVERIFY(QFile::copy(QStringLiteral(HOSTILE_PLUGIN_PATH), plugins + QStringLiteral("/libhostile.so")));
    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("FBD_TEST_HOSTILE"), QStringLiteral("hang-on-load"));
    editor.setProcessEnvironment(environment);
    const QString picture = dir.filePath(QStringLiteral("out.png"));
    editor.start(QStringLiteral(FBD_EDITOR_PATH),
                 {QStringLiteral("--plugins"), plugins, QStringLiteral("--timeout"), QStringLiteral("1.5"),
                  QStringLiteral("--screenshot"), picture});
    QVERIFY(editor.waitForFinished(60000));
    QCOMPARE(editor.exitCode(), 0);
    const QString said = QString::fromUtf8(editor.readAllStandardError());
    QCOMPARE(said.count(QStringLiteral("fbd-editor: probing block libraries, 1 of 2 done\n")), 1);
    QVERIFY2(!said.contains(QLatin1String("2 of 2")), qPrintable(said));
    QVERIFY(!QImage(picture).isNull());
}

// The window's online mode through its keys: values drawn at the pins,
// the scan stepped, a variable forced from the keyboard, an edit while
// paused taking effect at the next cycle, and the file never touched.
void tst_Editor::onlineMode()
{
    Diagram built(&m_libraries);
    built.setDeclarations(
        {{Declaration::Input, QStringLiteral("x"), QStringLiteral("REAL"), QStringLiteral("12.0"), QString(), 0},
         {Declaration::Output, QStringLiteral("q"), QStringLiteral("REAL"), QString(), QString(), 0}});
    built.insertElement(built.makeElement(DiagramElement::InVariable, QStringLiteral("x"), QPointF(0, 20)));
    built.insertElement(built.makeElement(DiagramElement::InVariable, QStringLiteral("4.0"), QPointF(0, 70)));
    built.insertElement(built.makeBlock(QStringLiteral("divf"), QPointF(150, 10)));
    built.insertElement(built.makeElement(DiagramElement::OutVariable, QStringLiteral("q"), QPointF(400, 20)));
    built.addWire({{1, QString()}, {3, QStringLiteral("I1")}});
    built.addWire({{2, QString()}, {3, QStringLiteral("I2")}});
    built.addWire({{3, QStringLiteral("O1")}, {4, QString()}});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("online.xml"));
    QVERIFY(openSaved(built, file));
    const QByteArray original = readFile(file);
    OnlineMode *online = m_window->online();
    online->setRuntimeFolder(QStringLiteral(FBD_RUNTIME_DIR));
    DiagramView *view = m_window->view();
    view->setZoom(1);
    view->centerOn(m_window->scene()->item(3));

    // Pixels of about a colour (antialiased text is of its shades) in a
    // rectangle of the grabbed canvas.
    const auto count = [view](const QRectF &sceneArea, const QColor &colour) {
        const QRect area = view->mapFromScene(sceneArea).boundingRect();
        const QImage drawn = view->viewport()->grab().toImage();
        if (qEnvironmentVariableIsSet("DIVF_KEEP_GRABS"))
            drawn.save(QStringLiteral("/tmp/online-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        // On a white ground a shade moves every channel towards 255 alike:
        // what stays is how the channels differ.
        const auto near = [&colour](const QColor &c) {
            const int dg = c.green() - c.red(), db = c.blue() - c.red();
            const int wg = colour.green() - colour.red(), wb = colour.blue() - colour.red();
            return c != Qt::white && std::abs(dg - wg) < 40 && std::abs(db - wb) < 40
                && std::abs(dg) + std::abs(db) > 20;
        };
        int n = 0;
        for (int y = std::max(0, area.top()); y <= std::min(drawn.height() - 1, area.bottom()); ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(drawn.width() - 1, area.right()); ++x)
                n += near(drawn.pixelColor(x, y));
        }
        return n;
    };
    const QPointF out = m_window->scene()->item(3)->pinTip(QStringLiteral("O1"), false);
    const QRectF beside(out + QPointF(0, -20), QSizeF(60, 20));
    QCOMPARE(count(beside, Style::onlineValue()), 0);

    QTest::keyClick(m_window.get(), Qt::Key_F5);
    QCOMPARE(online->state(), OnlineMode::Running);
    const Runtime *runtime = online->runtime();
    QVERIFY(runtime);
    QTRY_VERIFY(runtime->cycles() >= 3);
    QTRY_VERIFY(m_window->onlineLabel()->text().startsWith(QString::fromUtf8("Running · cycle ")));
    QCOMPARE(runtime->variable(QStringLiteral("q")).text(), QStringLiteral("3"));
    // O1's value beside it on the canvas, and in its accessible name.
    QTRY_VERIFY(count(beside, Style::onlineValue()) > 10);
    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(view);
    m_window->scene()->selectIds({3});
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Up, Qt::AltModifier);
    QVERIFY(canvas->focusChild());
    QVERIFY2(canvas->focusChild()->text(QAccessible::Name).startsWith(QLatin1String("O1, output of block 3, 3")),
             qPrintable(canvas->focusChild()->text(QAccessible::Name)));
    QTest::keyClick(view, Qt::Key_Escape);

    // Paused, the scan stands; a single cycle is one.
    QTest::keyClick(m_window.get(), Qt::Key_F7);
    QCOMPARE(online->state(), OnlineMode::Paused);
    const quint64 paused = runtime->cycles();
    QTest::qWait(300);
    QCOMPARE(runtime->cycles(), paused);
    QTest::keyClick(m_window.get(), Qt::Key_F8);
    QCOMPARE(runtime->cycles(), paused + 1);

    // x forced from the keyboard: select its box, Ctrl+Alt+F, type 20.
    m_window->scene()->selectIds({1});
    QTimer::singleShot(0, this, [] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->textValue(), QStringLiteral("12"));
        auto *field = dialog->findChild<QLineEdit *>();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("20"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    // Offscreen, no window takes the activation back from a closed dialog.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_F8);
    QCOMPARE(runtime->variable(QStringLiteral("q")).text(), QStringLiteral("5"));
    QCOMPARE(m_window->forcedList()->count(), 1);
    QCOMPARE(m_window->forcedList()->item(0)->text(), QStringLiteral("x = 20 (F)"));
    const ElementItem *xItem = m_window->scene()->item(1);
    const QRectF xBox = xItem->mapRectToScene(xItem->blockShape().box());
    QVERIFY(count(QRectF(xBox.topLeft() - QPointF(6, 6), QSizeF(20, 20)), Style::forced()) > 10);

    // An edit while paused runs at the next cycle; undo takes back the
    // edit alone.
    m_window->session()->editing()->setText(2, QStringLiteral("5.0"));
    QTest::keyClick(m_window.get(), Qt::Key_F8);
    QCOMPARE(runtime->variable(QStringLiteral("q")).text(), QStringLiteral("4"));
    QCOMPARE(m_window->undoStack()->count(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(m_window.get(), Qt::Key_F8);
    QCOMPARE(runtime->variable(QStringLiteral("q")).text(), QStringLiteral("5"));

    // Released from the list with Delete.
    m_window->forcedList()->setCurrentRow(0);
    m_window->forcedList()->setFocus();
    QTest::keyClick(m_window->forcedList(), Qt::Key_Delete);
    QCOMPARE(m_window->forcedList()->count(), 0);
    QVERIFY(!runtime->isForced(QStringLiteral("x")));

    // Stopped: nothing of the run on the canvas, and the file as it was.
    QTest::keyClick(m_window.get(), Qt::Key_F5, Qt::ShiftModifier);
    QCOMPARE(online->state(), OnlineMode::Stopped);
    QTRY_COMPARE(count(beside, Style::onlineValue()), 0);
    QVERIFY(m_window->undoStack()->isClean());
    QString error;
    QVERIFY2(m_window->saveFile(file, error), qPrintable(error));
    QCOMPARE(PlcopenCheck::diagramLines(readFile(file)), PlcopenCheck::diagramLines(original));
    QVERIFY(readFile(file).contains("<simpleValue value=\"12.0\"/>"));

    // Another file opened while running is another program: stopped,
    // nothing forced.
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    QVERIFY(online->force(QStringLiteral("x"), QStringLiteral("1"), error));
    QCOMPARE(m_window->forcedList()->count(), 1);
    QVERIFY2(m_window->openFile(file, error), qPrintable(error));
    QCOMPARE(online->state(), OnlineMode::Stopped);
    QCOMPARE(m_window->forcedList()->count(), 0);
    QVERIFY(!m_window->scene()->online());
}

DIVF_HOST_TEST_MAIN(tst_Editor, QApplication)
#include "tst_editor.moc"

// A copy reads each element the file keeps as its bytes to write it, and
// keeps none of what it read: a copy of everything once held a tree of
// every element (a few times its bytes) for as long as the file stayed open.
void tst_Editor::copyKeepsNothingOfTheFile()
{
    QTemporaryDir folder;
    const QString file = openCopy(QStringLiteral(PREFIXED_PROJECT), folder.filePath(QStringLiteral("many.xml")));
    QVERIFY(!file.isEmpty());
    for (int i = 0; i < 6; ++i) {
        QTest::keySequence(m_window->view(), QKeySequence::SelectAll);
        QTest::keySequence(m_window->view(), QKeySequence(Qt::CTRL | Qt::Key_D));
    }
    const std::size_t elements = m_window->diagram()->elements().size();
    QVERIFY(elements >= 300);
    QTest::keySequence(m_window.get(), QKeySequence::Save);
    QVERIFY(!m_window->isWindowModified());
    QString error;
    QVERIFY2(m_window->openFile(file, error), qPrintable(error));
    QCOMPARE(m_window->diagram()->elements().size(), elements);
    // What a first copy makes once (the clipboard's own) is made by a copy
    // of one element before.
    const auto emptyClipboard = [] {
        QGuiApplication::clipboard()->clear();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    m_window->scene()->selectIds({1});
    QTest::keySequence(m_window->view(), QKeySequence::Copy);
    emptyClipboard();
    QTest::keySequence(m_window->view(), QKeySequence::SelectAll);
    emptyClipboard();

    const size_t early = mallinfo2().uordblks;
    QTest::keySequence(m_window->view(), QKeySequence::Copy);
    // Two of each five elements of the file are blocks.
    QCOMPARE(std::size_t(QGuiApplication::clipboard()
                             ->mimeData()
                             ->data(QStringLiteral("application/x-plcopen+xml"))
                             .count("<block ")),
             elements / 5 * 2);
    emptyClipboard();
    const size_t late = mallinfo2().uordblks;
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator does not report the heap in use");
#endif
    QVERIFY2(
        late < early + 256 * elements,
        qPrintable(QStringLiteral("%1 bytes an element").arg(double(qint64(late) - qint64(early)) / elements)));
}
