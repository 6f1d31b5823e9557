// SPDX-License-Identifier: BSD-3-Clause
// The editor's costs beside floors built in the same run from the same
// file: a QGraphicsScene of plain items of the same geometry (a box, a
// title, the pins, the wires) and a plain QXmlStreamReader/Writer pass over
// the same elements. Diagrams of 1,000 and 10,000 division blocks of 2 to 32
// inputs (a fixed seed), each wired to the next. Ratios are per block.

#include "hostlibraries.h"
#include "ratioreporter.h"

#include <diagramscene.h>
#include <diagramview.h>
#include <documentsession.h>
#include <drawing/blockshape.h>
#include <editorwindow.h>
#include <libraries/blocklibraries.h>
#include <model/diagram.h>
#include <model/diagramcommands.h>
#include <plcopen/diagramdocument.h>
#include <runtime/runtime.h>
#include <runtime/runtimelibraries.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {

using BenchHost::libraries;
using BenchHost::runtimes;

// A diagram of n blocks in rows, each wired to the next.
void fill(Diagram &diagram, int n)
{
    QRandomGenerator random(20261224);
    for (int i = 0; i < n; ++i) {
        auto element = diagram.makeBlock(QStringLiteral("divf"), QPointF((i % 100) * 200.0, (i / 100) * 700.0));
        const int inputs = int(random.bounded(2, 33));
        if (inputs != 2)
            element->block->setProperty("SwitchFNum", inputs);
        diagram.insertElement(std::move(element));
        if (i > 0)
            diagram.addWire({{ElementId(i), QStringLiteral("O1")}, {ElementId(i + 1), QStringLiteral("I1")}});
    }
}

const QByteArray &file(int n)
{
    static std::map<int, QByteArray> files;
    QByteArray &bytes = files[n];
    if (bytes.isEmpty()) {
        Diagram diagram(&libraries());
        fill(diagram, n);
        bytes = DiagramDocument::create()->toXml(diagram);
    }
    return bytes;
}

// The floor's items: what the editor draws, as Qt's plain items.
struct FloorScene {
    QGraphicsScene scene;
    std::vector<QGraphicsRectItem *> boxes;
    std::vector<QGraphicsPathItem *> wires;

    // A box with its title, its pins as one path and their labels as one
    // text: plain items, four a block.
    void addBlock(const QString &title, int inputs, const QPointF &at)
    {
        QStringList names;
        for (int row = 0; row < inputs; ++row)
            names << QStringLiteral("I%1").arg(row + 1);
        const BlockShape shape(title, QIcon(), names, {QStringLiteral("O1")});
        auto *box = scene.addRect(shape.box());
        box->setPos(at);
        box->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
        auto *text = new QGraphicsSimpleTextItem(title, box);
        text->setPos(40, 12);
        QPainterPath pins;
        for (int row = 0; row < inputs; ++row) {
            pins.moveTo(shape.inputTip(row));
            pins.lineTo(shape.inputTip(row) + QPointF(BlockShape::PinLength, 0));
        }
        pins.moveTo(shape.outputTip(0));
        pins.lineTo(shape.outputTip(0) - QPointF(BlockShape::PinLength, 0));
        new QGraphicsPathItem(pins, box);
        auto *labels = new QGraphicsSimpleTextItem(names.join(QLatin1Char('\n')), box);
        labels->setPos(4, BlockShape::HeaderHeight);
        boxes.push_back(box);
    }
    void addWire(int from, int to)
    {
        QPainterPath path(boxes[size_t(from)]->pos());
        path.lineTo(boxes[size_t(to)]->pos());
        wires.push_back(scene.addPath(path));
    }
};

// The floor of opening: the same file read with QXmlStreamReader alone,
// and the plain items made from what it says.
std::unique_ptr<FloorScene> openFloor(const QByteArray &bytes)
{
    auto floor = std::make_unique<FloorScene>();
    QXmlStreamReader reader(bytes);
    QString type;
    QPointF at;
    int inputs = 0;
    bool inBlock = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            if (name == QLatin1String("block")) {
                inBlock = true;
                inputs = 0;
                type = reader.attributes().value(QLatin1String("typeName")).toString();
            } else if (inBlock && name == QLatin1String("position")) {
                at = QPointF(reader.attributes().value(QLatin1String("x")).toDouble(),
                             reader.attributes().value(QLatin1String("y")).toDouble());
            } else if (inBlock && name == QLatin1String("connectionPointIn")) {
                ++inputs;
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("block")) {
            inBlock = false;
            floor->addBlock(type, inputs, at);
            if (floor->boxes.size() > 1)
                floor->addWire(int(floor->boxes.size()) - 2, int(floor->boxes.size()) - 1);
        }
    }
    return floor;
}

struct Editor {
    std::unique_ptr<Diagram> diagram;
    std::unique_ptr<DiagramDocument> document;
    std::unique_ptr<DiagramScene> scene;
};

Editor openEditor(const QByteArray &bytes)
{
    Editor editor;
    QString error;
    editor.document = DiagramDocument::parse(bytes, QStringLiteral("bench.xml"), error);
    editor.diagram = std::make_unique<Diagram>(&libraries());
    editor.document->load(*editor.diagram, QString(), nullptr, error);
    editor.scene = std::make_unique<DiagramScene>(editor.diagram.get());
    return editor;
}

void openCase(benchmark::State &state, bool floor)
{
    const QByteArray &bytes = file(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<FloorScene> plain;
        std::optional<Editor> editor;
        if (floor)
            plain = openFloor(bytes);
        else
            editor.emplace(openEditor(bytes));
        benchmark::DoNotOptimize(plain);
        benchmark::DoNotOptimize(editor);
        // Closed with the clock stopped, as File > Open is measured. Items
        // no event loop has polished yet are taken out of Qt's list of
        // them one search at a time: a scene's end right after it is made
        // costs what no editor's does.
        state.PauseTiming();
        plain.reset();
        editor.reset();
        state.ResumeTiming();
    }
}

void saveCase(benchmark::State &state, bool floor)
{
    Diagram diagram(&libraries());
    fill(diagram, int(state.range(0)));
    std::unique_ptr<DiagramDocument> document = DiagramDocument::create();
    qsizetype written = 0;
    for (auto _ : state) {
        if (!floor) {
            // A document of its own for each: its first save makes every
            // block (a later one writes them as that one made them).
            state.PauseTiming();
            document = DiagramDocument::create();
            state.ResumeTiming();
            const QByteArray bytes = document->toXml(diagram);
            written = bytes.size();
            continue;
        }
        // The same elements and attributes as the editor's file, written
        // plainly.
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(2);
        writer.writeStartDocument();
        // At the depth of a project's body.
        for (const char *name : {"project", "types", "pous", "pou", "body", "FBD"})
            writer.writeStartElement(QLatin1String(name));
        for (const auto &entry : diagram.elements()) {
            const DiagramElement &e = *entry.second;
            writer.writeStartElement(QStringLiteral("block"));
            writer.writeAttribute(QStringLiteral("localId"), QString::number(e.id));
            writer.writeAttribute(QStringLiteral("width"), QString::number(120));
            writer.writeAttribute(QStringLiteral("height"), QString::number(20 + 20 * e.inputs().size()));
            writer.writeAttribute(QStringLiteral("typeName"), e.typeName);
            writer.writeEmptyElement(QStringLiteral("position"));
            writer.writeAttribute(QStringLiteral("x"), QString::number(e.position.x()));
            writer.writeAttribute(QStringLiteral("y"), QString::number(e.position.y()));
            writer.writeStartElement(QStringLiteral("inputVariables"));
            for (const QString &port : e.inputs()) {
                writer.writeStartElement(QStringLiteral("variable"));
                writer.writeAttribute(QStringLiteral("formalParameter"), port);
                if (const Wire *wire = diagram.wireInto({e.id, port})) {
                    writer.writeStartElement(QStringLiteral("connectionPointIn"));
                    writer.writeEmptyElement(QStringLiteral("connection"));
                    writer.writeAttribute(QStringLiteral("refLocalId"), QString::number(wire->from.element));
                    writer.writeAttribute(QStringLiteral("formalParameter"), wire->from.port);
                    writer.writeEndElement();
                } else {
                    writer.writeEmptyElement(QStringLiteral("connectionPointIn"));
                }
                writer.writeEndElement();
            }
            writer.writeEndElement();
            writer.writeEmptyElement(QStringLiteral("inOutVariables"));
            writer.writeStartElement(QStringLiteral("outputVariables"));
            writer.writeStartElement(QStringLiteral("variable"));
            writer.writeAttribute(QStringLiteral("formalParameter"), QStringLiteral("O1"));
            writer.writeEmptyElement(QStringLiteral("connectionPointOut"));
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeStartElement(QStringLiteral("addData"));
            writer.writeStartElement(QStringLiteral("data"));
            writer.writeAttribute(QStringLiteral("name"), QStringLiteral("urn:fbd:block-properties"));
            writer.writeAttribute(QStringLiteral("handleUnknown"), QStringLiteral("preserve"));
            writer.writeStartElement(QStringLiteral("properties"));
            writer.writeEmptyElement(QStringLiteral("property"));
            writer.writeAttribute(QStringLiteral("name"), QStringLiteral("SwitchFNum"));
            writer.writeAttribute(QStringLiteral("value"), QString::number(e.inputs().size()));
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeEndElement();
        }
        writer.writeEndDocument();
        written = bytes.size();
    }
    state.counters["bytes_per_block"] = double(written) / double(state.range(0));
}

// Saving the opened file after moving every `every`th block (1 % or all of
// them): the blocks moved are made anew, the others written as the file's
// bytes. Saved once before it is measured, as the recovery file is a
// moment after the edit: each moved element was read whole then. With
// `first`, the first save after the move instead, the editor opened again
// for each (not measured). The floor is saveCase's plain writer.
// `first`: the first save after the edit, the editor opened again for
// each. `again`: every save after an edit of its own, so that each makes
// the edited elements anew.
void saveEditedCase(benchmark::State &state, int every, bool first = false, bool again = false)
{
    const QByteArray &bytes = file(int(state.range(0)));
    const auto edited = [&bytes, every] {
        Editor editor = openEditor(bytes);
        std::set<ElementId> moved;
        for (const auto &entry : editor.diagram->elements()) {
            if (entry.first % ElementId(every) == 0)
                moved.insert(entry.first);
        }
        MoveCommand(editor.diagram.get(), moved, QPointF(20, 0)).redo();
        return editor;
    };
    std::optional<Editor> editor(edited());
    if (!first) {
        // What the document keeps after that save, beyond the diagram.
        const size_t before = mallinfo2().uordblks;
        editor->document->toXml(*editor->diagram);
        state.counters["kept_per_block"] = (double(mallinfo2().uordblks) - double(before))
            / double(state.range(0));
    }
    qsizetype written = 0;
    std::set<ElementId> all;
    for (const auto &entry : editor->diagram->elements()) {
        if (entry.first % ElementId(every) == 0)
            all.insert(entry.first);
    }
    for (auto _ : state) {
        if (first && written > 0) {
            state.PauseTiming();
            editor.reset();
            editor.emplace(edited());
            state.ResumeTiming();
        }
        if (again) {
            state.PauseTiming();
            MoveCommand(editor->diagram.get(), all, QPointF(20, 0)).redo();
            state.ResumeTiming();
        }
        written = editor->document->toXml(*editor->diagram).size();
    }
    state.counters["bytes_per_block"] = double(written) / double(state.range(0));
}

// The scene a case works on: the editor's, or the floor's plain items,
// both opened from the same file.
struct Opened {
    Editor editor;
    std::unique_ptr<FloorScene> plain;
    QGraphicsScene *scene = nullptr;

    Opened(const QByteArray &bytes, bool floor)
    {
        if (floor) {
            plain = openFloor(bytes);
            scene = &plain->scene;
        } else {
            editor = openEditor(bytes);
            scene = editor.scene.get();
        }
    }
};

// The diagram running while the user works: a scan every 100 ms, which at
// 60 frames (or drag steps) a second is one every sixth, and the values
// drawn on the canvas. The scans run between the frames, as the event loop
// runs them: their own cost is bench_runtime's, not the frame's.
struct Running {
    std::unique_ptr<Runtime> runtime;
    int step = 0;
    Running(Editor &editor, bool running)
    {
        if (!running)
            return;
        runtime = std::make_unique<Runtime>(*editor.diagram, runtimes());
        runtime->cycle();
        editor.scene->setOnline(runtime.get());
    }
    void tick(benchmark::State &state)
    {
        if (!runtime || step++ % 6 != 0)
            return;
        state.PauseTiming();
        runtime->cycle();
        state.ResumeTiming();
    }
};

// One frame of a 1280x800 view, at 100 % or with everything fitted.
void frameCase(benchmark::State &state, bool floor, bool fitted, bool running = false)
{
    Opened opened(file(int(state.range(0))), floor);
    Running run(opened.editor, running);
    Editor &editor = opened.editor;
    QGraphicsScene *scene = opened.scene;
    // The editor's own view for the editor, Qt's for the floor.
    std::unique_ptr<QGraphicsView> view = floor ? std::make_unique<QGraphicsView>(scene)
                                                : std::make_unique<DiagramView>(editor.scene.get());
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    view->resize(1280, 800);
    if (fitted && !floor)
        static_cast<DiagramView *>(view.get())->fitAll();
    else if (fitted)
        view->fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
    else
        view->centerOn(640, 400);
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        run.tick(state);
        QPainter painter(&image);
        view->render(&painter, QRectF(), view->viewport()->rect());
    }
}

// One scroll step of a view zoomed out to the overview, and its frame.
void overviewScrollCase(benchmark::State &state)
{
    Editor editor = openEditor(file(int(state.range(0))));
    DiagramView view(editor.scene.get());
    view.resize(1280, 800);
    view.setZoom(DiagramView::OverviewBelow / 2);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        bar->setValue(bar->minimum() + (step++ % 50) * 40);
        QPainter painter(&image);
        view.render(&painter, QRectF(), view.viewport()->rect());
    }
}

// What a screen reader asks at every move of the pointer: the canvas's
// item under a point.
void accessibleHitCase(benchmark::State &state)
{
    Editor editor = openEditor(file(int(state.range(0))));
    DiagramView view(editor.scene.get());
    view.resize(1280, 800);
    view.setZoom(1);
    view.centerOn(editor.scene->item(500));
    view.show();
    QCoreApplication::processEvents();
    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(&view);
    QRandomGenerator random(11);
    for (auto _ : state) {
        const QPoint at = view.viewport()->mapToGlobal(QPoint(random.bounded(1280), random.bounded(800)));
        benchmark::DoNotOptimize(canvas->childAt(at.x(), at.y()));
    }
}

// One step of dragging block 500 with its two wires.
// A drag step of the last block further down, out of the area the
// diagram covered: the scene grows.
void growCase(benchmark::State &state)
{
    Editor editor = openEditor(file(int(state.range(0))));
    const ElementId last = editor.diagram->elements().rbegin()->first;
    for (auto _ : state) {
        MoveCommand move(editor.diagram.get(), {last}, QPointF(0, 3), 1);
        move.redo();
        // The scene's index is brought up to date as a frame would.
        benchmark::DoNotOptimize(editor.scene->items(QPointF(0, 0)));
    }
}

void dragCase(benchmark::State &state, bool floor, bool running = false)
{
    Opened opened(file(int(state.range(0))), floor);
    Editor &editor = opened.editor;
    Running run(editor, running);
    std::unique_ptr<FloorScene> &plain = opened.plain;
    int i = 0;
    for (auto _ : state) {
        const QPointF step((i++ % 2) ? -3 : 3, 1);
        if (floor) {
            QGraphicsRectItem *box = plain->boxes[499];
            box->setPos(box->pos() + step);
            for (QGraphicsPathItem *wire : {plain->wires[497], plain->wires[498]}) {
                QPainterPath path = wire->path();
                path.setElementPositionAt(1, box->pos().x(), box->pos().y());
                wire->setPath(path);
            }
        } else {
            MoveCommand move(editor.diagram.get(), {500}, step, 1);
            move.redo();
            run.tick(state);
        }
    }
}

void itemAtCase(benchmark::State &state, bool floor)
{
    const Opened opened(file(int(state.range(0))), floor);
    QGraphicsScene *scene = opened.scene;
    QRandomGenerator random(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            scene->itemAt(QPointF(random.bounded(20000), random.bounded(70000)), QTransform()));
}

// Heap per placed block: the editor's whole element (block, model, item)
// against the block alone.
void memoryCase(benchmark::State &state, bool alone)
{
    const int n = int(state.range(0));
    double perBlock = 0;
    // The file is made once per process, before anything is measured.
    const QByteArray bytes = alone ? QByteArray() : file(n);
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        if (alone) {
            std::vector<std::unique_ptr<CBlock>> blocks;
            QRandomGenerator random(20261224);
            for (int i = 0; i < n; ++i) {
                blocks.push_back(libraries().create(QStringLiteral("divf")));
                const int inputs = int(random.bounded(2, 33));
                if (inputs != 2)
                    blocks.back()->setProperty("SwitchFNum", inputs);
            }
            perBlock = double(mallinfo2().uordblks - before) / n;
        } else {
            Editor editor = openEditor(bytes);
            const size_t opened = mallinfo2().uordblks;
            perBlock = double(opened - before) / n;
            // Where it goes: what the document keeps of the file for a
            // lossless save, the canvas, and the rest: the diagram and its
            // blocks. The file's own bytes were there before.
            editor.scene.reset();
            const size_t withoutCanvas = mallinfo2().uordblks;
            editor.document.reset();
            const size_t withoutFile = mallinfo2().uordblks;
            state.counters["canvas_bytes_per_block"] = double(opened - withoutCanvas) / n;
            state.counters["file_bytes_per_block"] = double(withoutCanvas - withoutFile) / n;
        }
    }
    state.counters["bytes_per_block"] = perBlock;
}

// The window's action of that text, in any menu of its menu bar.
QAction *windowAction(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
        if (QAction *found = action->menu() ? windowAction(action->menu()->actions(), text) : nullptr)
            return found;
    }
    return nullptr;
}

// The editor's window with the diagram of n blocks opened from its file.
struct OpenWindow {
    QTemporaryDir folder;
    std::unique_ptr<EditorWindow> window;

    // `unknown`: every block of a type no library provides.
    explicit OpenWindow(int n, bool unknown = false)
    {
        const QString name = folder.filePath(QStringLiteral("bench.xml"));
        QFile out(name);
        QByteArray bytes = file(n);
        if (unknown)
            bytes.replace("typeName=\"divf\"", "typeName=\"OTHER_DIV\"");
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            std::abort();
        out.close();
        window = std::make_unique<EditorWindow>(&libraries(), QStringList());
        QString error;
        if (!window->openFile(name, error))
            std::abort();
        window->resize(1280, 800);
        // At 100 %: far out the canvas is one picture, nothing to select.
        window->view()->setZoom(1);
        window->show();
        QCoreApplication::processEvents();
    }
    QAction *action(const char *text) const
    {
        return windowAction(window->menuBar()->actions(), QString::fromUtf8(text));
    }
};

// Opening a file in the window, as File > Open does: of division blocks,
// or of blocks no library provides (each one said in the messages).
void openWindowCase(benchmark::State &state, bool unknown)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        OpenWindow opened(n, unknown);
        state.PauseTiming();
        opened.window.reset();
        state.ResumeTiming();
    }
}

// Zooming out to the overview with everything selected, and back in: the
// items are hidden there, and the selection put aside and brought back.
void zoomOutSelectedCase(benchmark::State &state)
{
    OpenWindow opened(int(state.range(0)));
    QAction *selectAll = opened.action("Select &All");
    DiagramView *view = opened.window->view();
    for (auto _ : state) {
        state.PauseTiming();
        selectAll->trigger();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        view->setZoom(DiagramView::OverviewBelow / 2);
        QCoreApplication::processEvents();
        view->setZoom(1);
        QCoreApplication::processEvents();
    }
}

// Edit > Select All on the window, as Ctrl+A does; the floor selects as
// many plain items through one selection area.
void selectAllCase(benchmark::State &state, bool floor)
{
    const int n = int(state.range(0));
    if (floor) {
        const std::unique_ptr<FloorScene> plain = openFloor(file(n));
        QPainterPath everything;
        everything.addRect(plain->scene.itemsBoundingRect());
        for (auto _ : state) {
            plain->scene.setSelectionArea(everything, Qt::ReplaceSelection, Qt::IntersectsItemBoundingRect);
            state.PauseTiming();
            plain->scene.clearSelection();
            state.ResumeTiming();
        }
        return;
    }
    OpenWindow opened(n);
    QAction *selectAll = opened.action("Select &All");
    for (auto _ : state) {
        selectAll->trigger();
        QCoreApplication::processEvents();
        state.PauseTiming();
        opened.window->scene()->clearSelection();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Edit > Copy of the whole diagram selected, as Ctrl+C does: the fragment
// written and put on the clipboard; and what the copies leave behind them
// once the clipboard is emptied. `edited`: every block moved first, so that
// each is made anew rather than copied as the file has it; `kept`: and the
// recovery file written since, as it is a moment after the edit.
void copyAllCase(benchmark::State &state, bool edited, bool kept = false)
{
    OpenWindow opened(int(state.range(0)));
    if (edited) {
        DocumentSession *session = opened.window->session();
        std::set<ElementId> all;
        for (const auto &entry : opened.window->diagram()->elements())
            all.insert(entry.first);
        session->editing()->move(all, QPointF(10, 0));
        QElapsedTimer waited;
        waited.start();
        bool keeping = false;
        while (kept && (!keeping || session->isKeepingWork()) && !waited.hasExpired(60000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            keeping = keeping || session->isKeepingWork();
        }
    }
    opened.action("Select &All")->trigger();
    QCoreApplication::processEvents();
    QAction *copy = opened.action("&Copy");
    const size_t before = mallinfo2().uordblks;
    for (auto _ : state) {
        copy->trigger();
        QCoreApplication::processEvents();
    }
    QGuiApplication::clipboard()->clear();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.counters["kept_bytes_per_block"] = (double(mallinfo2().uordblks) - double(before)) / state.range(0);
}

// The whole diagram copied, then pasted (Ctrl+V) beside itself; undone
// between runs.
void pasteAllCase(benchmark::State &state)
{
    OpenWindow opened(int(state.range(0)));
    opened.action("Select &All")->trigger();
    opened.action("&Copy")->trigger();
    QAction *paste = opened.action("&Paste");
    for (auto _ : state) {
        paste->trigger();
        QCoreApplication::processEvents();
        state.PauseTiming();
        opened.window->undoStack()->undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Every block selected, then Delete; undone between runs. `undo`: the
// undo measured instead.
void deleteAllCase(benchmark::State &state, bool floor, bool undo = false)
{
    const int n = int(state.range(0));
    if (floor) {
        for (auto _ : state) {
            state.PauseTiming();
            std::unique_ptr<FloorScene> plain = openFloor(file(n));
            state.ResumeTiming();
            const QList<QGraphicsItem *> top = [&plain] {
                QList<QGraphicsItem *> items;
                for (QGraphicsItem *item : plain->scene.items()) {
                    if (!item->parentItem())
                        items << item;
                }
                return items;
            }();
            for (QGraphicsItem *item : top)
                delete item;
            state.PauseTiming();
            plain.reset();
            state.ResumeTiming();
        }
        return;
    }
    OpenWindow opened(n);
    QAction *selectAll = opened.action("Select &All");
    QAction *remove = opened.action("&Delete");
    for (auto _ : state) {
        state.PauseTiming();
        selectAll->trigger();
        QCoreApplication::processEvents();
        if (!undo)
            state.ResumeTiming();
        remove->trigger();
        QCoreApplication::processEvents();
        if (undo)
            state.ResumeTiming();
        else
            state.PauseTiming();
        opened.window->undoStack()->undo();
        QCoreApplication::processEvents();
        if (!undo)
            state.ResumeTiming();
    }
}

// The work kept after an edit that moved every block, as the window does
// it a moment after the edit: the time until the recovery file is
// written, and the window's longest stall meanwhile (one pass of its event
// loop), which the user feels.
void autosaveCase(benchmark::State &state)
{
    OpenWindow opened(int(state.range(0)));
    DocumentSession *session = opened.window->session();
    std::set<ElementId> all;
    for (const auto &entry : opened.window->diagram()->elements())
        all.insert(entry.first);
    const QString recovery = session->recoveryFileName();
    qint64 longest = 0;
    for (auto _ : state) {
        session->editing()->move(all, QPointF(10, 0));
        QFile::remove(recovery);
        QElapsedTimer started;
        bool keeping = false;
        while (!keeping || session->isKeepingWork()) {
            QElapsedTimer pass;
            pass.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (keeping)
                longest = std::max(longest, pass.nsecsElapsed());
            if (!keeping && session->isKeepingWork()) {
                keeping = true;
                started.start();
            }
        }
        state.SetIterationTime(double(started.nsecsElapsed()) / 1e9);
        if (!QFileInfo::exists(recovery))
            std::abort();
    }
    state.counters["stall_ms"] = double(longest) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (libraries().types().empty()) {
        std::fprintf(stderr, "cannot load %s\n", DIVF_PLUGIN_PATH);
        return 1;
    }
    // `--large`: the window's actions on 100,000 blocks as well, which
    // takes some minutes (each repetition opens the file anew).
    std::vector<char *> arguments;
    bool large = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else
            arguments.push_back(argv[i]);
    }
    initializeBenchmark(int(arguments.size()), arguments.data());

    RatioReporter reporter(isatty(STDOUT_FILENO));
    for (const int n : {1000, 10000}) {
        const std::string size = std::to_string(n);
        const auto add = [&](const std::string &name, auto function, double units) {
            benchmark::RegisterBenchmark((name + "/" + size).c_str(), function)
                ->Arg(n)
                ->Unit(benchmark::kMillisecond);
            reporter.setUnits(name + "/" + size, units);
        };
        add(
            "open/editor", [](benchmark::State &s) { openCase(s, false); }, n);
        add(
            "open/floor", [](benchmark::State &s) { openCase(s, true); }, n);
        add(
            "save/editor", [](benchmark::State &s) { saveCase(s, false); }, n);
        add(
            "save/floor", [](benchmark::State &s) { saveCase(s, true); }, n);
        add(
            "save/edited1/editor", [](benchmark::State &s) { saveEditedCase(s, 100); }, n);
        add(
            "save/editedAll/editor", [](benchmark::State &s) { saveEditedCase(s, 1); }, n);
        add(
            "save/editedAll/first/editor", [](benchmark::State &s) { saveEditedCase(s, 1, true); }, n);
        add(
            "save/editedAll/again/editor", [](benchmark::State &s) { saveEditedCase(s, 1, false, true); }, n);
        add(
            "open/window", [](benchmark::State &s) { openWindowCase(s, false); }, n);
        add(
            "open/window/unknown", [](benchmark::State &s) { openWindowCase(s, true); }, n);
        add(
            "selectAll/window", [](benchmark::State &s) { selectAllCase(s, false); }, n);
        add(
            "selectAll/floor", [](benchmark::State &s) { selectAllCase(s, true); }, n);
        add(
            "deleteAll/window", [](benchmark::State &s) { deleteAllCase(s, false); }, n);
        add(
            "copyAll/window", [](benchmark::State &s) { copyAllCase(s, false); }, n);
        add(
            "copyAll/edited/window", [](benchmark::State &s) { copyAllCase(s, true); }, n);
        add(
            "copyAll/edited/kept/window", [](benchmark::State &s) { copyAllCase(s, true, true); }, n);
        add(
            "pasteAll/window", [](benchmark::State &s) { pasteAllCase(s); }, n);
        add(
            "zoomOutSelected/window", [](benchmark::State &s) { zoomOutSelectedCase(s); }, n);
        add(
            "deleteAll/floor", [](benchmark::State &s) { deleteAllCase(s, true); }, n);
        add(
            "undoDeleteAll/window", [](benchmark::State &s) { deleteAllCase(s, false, true); }, n);
        reporter.addRatio({"selectAll/window/" + size, "selectAll/floor/" + size, Ratio::Time, 2.0});
        reporter.addRatio({"deleteAll/window/" + size, "deleteAll/floor/" + size, Ratio::Time, 2.0});
        reporter.addRatio({"open/editor/" + size, "open/floor/" + size, Ratio::Time, 2.0});
        reporter.addRatio({"save/editor/" + size, "save/floor/" + size, Ratio::Time, 1.5});
        reporter.addRatio({"save/edited1/editor/" + size, "save/floor/" + size, Ratio::Time, 1.5});
        reporter.addRatio({"save/editedAll/editor/" + size, "save/floor/" + size, Ratio::Time, 1.5});
        reporter.addRatio({"save/editedAll/first/editor/" + size, "save/floor/" + size, Ratio::Time, 1.5});
        reporter.addRatio({"save/editedAll/again/editor/" + size, "save/floor/" + size, Ratio::Time, 1.5});
    }
    if (large) {
        const auto add = [&](const std::string &name, auto function) {
            benchmark::RegisterBenchmark((name + "/100000").c_str(), function)
                ->Arg(100000)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);
            reporter.setUnits(name + "/100000", 100000);
            reporter.addRatio({name + "/100000", name + "/1000", Ratio::Time, 1.2});
        };
        add("open/editor", [](benchmark::State &s) { openCase(s, false); });
        add("open/window", [](benchmark::State &s) { openWindowCase(s, false); });
        add("selectAll/window", [](benchmark::State &s) { selectAllCase(s, false); });
        add("selectAll/floor", [](benchmark::State &s) { selectAllCase(s, true); });
        add("deleteAll/window", [](benchmark::State &s) { deleteAllCase(s, false); });
        add("undoDeleteAll/window", [](benchmark::State &s) { deleteAllCase(s, false, true); });
        add("copyAll/window", [](benchmark::State &s) { copyAllCase(s, false); });
        add("pasteAll/window", [](benchmark::State &s) { pasteAllCase(s); });
        add("zoomOutSelected/window", [](benchmark::State &s) { zoomOutSelectedCase(s); });
        add("save/editedAll/editor", [](benchmark::State &s) { saveEditedCase(s, 1); });
    }
    reporter.addRatio({"open/editor/10000", "open/editor/1000", Ratio::Time, 1.2});
    reporter.addRatio({"open/window/10000", "open/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"open/window/unknown/10000", "open/window/unknown/1000", Ratio::Time, 1.2});
    reporter.addRatio({"selectAll/window/10000", "selectAll/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"deleteAll/window/10000", "deleteAll/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"undoDeleteAll/window/10000", "undoDeleteAll/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"copyAll/window/10000", "copyAll/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"copyAll/edited/window/10000", "copyAll/edited/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"copyAll/edited/kept/window/10000", "copyAll/edited/kept/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"pasteAll/window/10000", "pasteAll/window/1000", Ratio::Time, 1.2});
    reporter.addRatio({"zoomOutSelected/window/10000", "zoomOutSelected/window/1000", Ratio::Time, 1.2});
    const auto add10k = [&](const std::string &name, auto function) {
        benchmark::RegisterBenchmark((name + "/10000").c_str(), function)
            ->Arg(10000)
            ->Unit(benchmark::kMicrosecond);
    };
    add10k("frame/editor", [](benchmark::State &s) { frameCase(s, false, false); });
    add10k("frame/floor", [](benchmark::State &s) { frameCase(s, true, false); });
    add10k("frame/editor/fitted", [](benchmark::State &s) { frameCase(s, false, true); });
    add10k("scroll/overview", [](benchmark::State &s) { overviewScrollCase(s); });
    add10k("drag/editor", [](benchmark::State &s) { dragCase(s, false); });
    add10k("drag/editor/growing", [](benchmark::State &s) { growCase(s); });
    add10k("drag/floor", [](benchmark::State &s) { dragCase(s, true); });
    add10k("frame/editor/running", [](benchmark::State &s) { frameCase(s, false, false, true); });
    add10k("drag/editor/running", [](benchmark::State &s) { dragCase(s, false, true); });
    add10k("itemAt/editor", [](benchmark::State &s) { itemAtCase(s, false); });
    add10k("childAt/accessible", [](benchmark::State &s) { accessibleHitCase(s); });
    add10k("itemAt/floor", [](benchmark::State &s) { itemAtCase(s, true); });
    benchmark::RegisterBenchmark("autosave/window/10000", [](benchmark::State &s) { autosaveCase(s); })
        ->Arg(10000)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("memory/editor/10000", [](benchmark::State &s) { memoryCase(s, false); })
        ->Arg(10000)
        ->Iterations(1);
    benchmark::RegisterBenchmark("memory/block/10000", [](benchmark::State &s) { memoryCase(s, true); })
        ->Arg(10000)
        ->Iterations(1);
    reporter.addRatio({"frame/editor/10000", "frame/floor/10000", Ratio::Time, 1.3});
    reporter.addRatio({"frame/editor/fitted/10000", "frame/editor/10000", Ratio::Time, 1.0});
    reporter.addRatio({"drag/editor/10000", "drag/floor/10000", Ratio::Time, 1.3});
    reporter.addRatio({"itemAt/editor/10000", "itemAt/floor/10000", Ratio::Time, 2.0});
    reporter.addRatio({"frame/editor/running/10000", "frame/editor/10000", Ratio::Time, 1.3});
    reporter.addRatio({"drag/editor/running/10000", "drag/editor/10000", Ratio::Time, 1.3});
    reporter.addRatio({"memory/editor/10000", "memory/block/10000", Ratio::Counter, 3.0, "bytes_per_block"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
