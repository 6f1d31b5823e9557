// SPDX-License-Identifier: BSD-3-Clause
#include "hosttestmain.h"
#include "textpattern.h"

#include <blocklibraries.h>
#include <diagramfile.h>
#include <diagramscene.h>
#include <diagramview.h>
#include <editorwindow.h>
#include <palette.h>
#include <propertypanel.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QUndoStack>
#include <QtTest>

#include <memory>

namespace {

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

QStringList messageLines(const EditorWindow &window)
{
    QStringList lines;
    for (int row = 0; row < window.messages()->count(); ++row)
        lines << window.messages()->item(row)->text();
    return lines;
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
    void clipboardAndDelete();
    void saveOpenAndUnsavedChanges();
    void recoveryAfterACrash();
    void badFileLeavesTheDiagram();
    void simplifiedChinese();
    void farOutIsAnOverview();
    void severalPous();
    void commandLine_data();
    void commandLine();

private:
    // Types `value` into the block's SwitchFNum editor and presses Enter.
    void enterInputs(int value);
    QPoint viewportPoint(const QPointF &scenePoint) const;
    int placeFromPalette();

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
    QFile::remove(EditorWindow::recoveryFileName());
    m_window = std::make_unique<EditorWindow>(&m_libraries, QStringList{QStringLiteral("libx.so: a reason")});
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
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

int tst_Editor::placeFromPalette()
{
    QListWidget *list = m_window->palette()->list();
    list->setFocus();
    list->setCurrentRow(0);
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
    QCOMPARE(diagram.element(2)->position.x() - diagram.element(1)->position.x(), 24 + 5 * DiagramView::LargeStep);

    QCOMPARE(m_window->propertyPanel()->elementId(), 2);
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

// Everything without the mouse: place, wire from the panel, move, delete,
// undo.
void tst_Editor::keyboardOnly()
{
    const Diagram &diagram = *m_window->diagram();
    QTest::keySequence(m_window.get(), QKeySequence::Find);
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
    QCOMPARE(m_window->scene()->selectedIds(), (std::set<int>{3, 4}));

    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(int(diagram.elements().size()), 6);
    QTest::keySequence(m_window.get(), QKeySequence::Cut);
    QCOMPARE(int(diagram.elements().size()), 4);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QTest::keySequence(m_window.get(), QKeySequence::Undo);
    QCOMPARE(int(diagram.elements().size()), 2);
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

// Unsaved work is in the recovery file a moment after each change, and the
// next editor offers it back.
void tst_Editor::recoveryAfterACrash()
{
    QCOMPARE(placeFromPalette(), 1);
    enterInputs(7);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(EditorWindow::recoveryFileName()), 10000);
    const QString lost = m_window->diagram()->dump();
    // Ended by a signal, the editor keeps what was not saved at once.
    QVERIFY(QFile::remove(EditorWindow::recoveryFileName()));
    m_window->saveRecoveryNow();
    QVERIFY(QFileInfo::exists(EditorWindow::recoveryFileName()));
    // As if the editor died: nothing of the close runs.
    m_window->undoStack()->setClean();
    m_window->hide();
    m_window.release()->deleteLater();

    EditorWindow next(&m_libraries, {});
    next.show();
    answerNextMessageBox(QMessageBox::Yes);
    next.offerRecovery();
    QCOMPARE(next.diagram()->dump(), lost);
    QVERIFY(next.isWindowModified());
    answerNextMessageBox(QMessageBox::Discard);
    QVERIFY(next.close());
    QVERIFY(!QFileInfo::exists(EditorWindow::recoveryFileName()));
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
void tst_Editor::severalPous()
{
    QFile foreign(QStringLiteral(FOREIGN_PROJECT));
    QVERIFY(foreign.open(QIODevice::ReadOnly));
    QByteArray xml = foreign.readAll();
    xml.replace("<pou name=\"steps\"",
                "<pou name=\"other\" pouType=\"program\"><body><FBD><block localId=\"7\" typeName=\"divf\">"
                "<position x=\"0\" y=\"0\"/><inputVariables/><inOutVariables/><outputVariables/></block>"
                "</FBD></body></pou><pou name=\"steps\"");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plant.xml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    out.close();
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
                          QStringLiteral("other"), QStringLiteral("steps (SFC, not editable here) (off)")}));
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
    QTest::newRow("two files") << QStringLiteral("--screenshot $D/out.png $S $S") << 2
                               << QStringLiteral("fbd-editor: takes one FILE at most; see 'fbd-editor --help'\n");
    QTest::newRow("option twice") << QStringLiteral("--screenshot $D/out.png --size 800x600 --size 900x600") << 2
                                  << QStringLiteral("fbd-editor: --size is given more than once\n");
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
    const auto expand = [&dir](QString text) {
        return text.replace(QLatin1String("$D"), dir.path())
            .replace(QLatin1String("$S"), QStringLiteral(DIVF_SAMPLE_DIAGRAM));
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
}

DIVF_HOST_TEST_MAIN(tst_Editor, QApplication)
#include "tst_editor.moc"
