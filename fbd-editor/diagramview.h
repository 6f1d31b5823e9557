// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <model/editingcontroller.h>

#include <QGraphicsView>
#include <QImage>
#include <QStaticText>
#include <QTimer>

#include <map>
#include <optional>
#include <set>
#include <vector>

class DiagramScene;

// The canvas: zoom (wheel, Ctrl + / -, Ctrl+0), pan (scroll bars, or drag
// with the middle button), fit all, arrow keys to move the selection
// (Shift for larger steps), drops from the palette, F2 or a double-click to
// edit an element's text; a drag held at the view's edge scrolls it.
//
// Everything can be reached from the keyboard: Tab and Shift+Tab go from
// element to element in reading order (past the last, out of the canvas;
// Ctrl+Tab leaves at once), Alt+Down and Alt+Up through the pins of the
// selected element, Alt+Right along the pin's wire to its other end and
// Alt+Left back, Escape from the pin to its element. Enter on a pin starts
// a wire there and Enter on another finishes it; Delete on a pin deletes
// its wires. The pin the keyboard is on is marked in the palette's
// highlight, and is the canvas's accessible focus.
class DiagramView : public QGraphicsView
{
    Q_OBJECT

public:
    static constexpr qreal Step = 10;
    static constexpr qreal LargeStep = 50;
    // Below this zoom the canvas is an overview: one picture of the whole
    // diagram, drawn again only when the diagram or the view changes, so a
    // diagram of 10,000 blocks fitted in the view repaints as fast as at
    // 100 %. The items come back when zooming in.
    static constexpr qreal OverviewBelow = 0.1;

    explicit DiagramView(DiagramScene *scene, QWidget *parent = nullptr);

    DiagramScene *diagramScene() const { return m_scene; }
    qreal zoom() const;
    void setZoom(qreal zoom);
    void zoomIn();
    void zoomOut();
    void fitAll();
    // Zooms to show these items whole (nothing: no change).
    void fitItems(const QList<QGraphicsItem *> &items);
    // The grid the scene snaps to, drawn behind the diagram.
    bool showsGrid() const { return m_showGrid; }
    void setShowGrid(bool show);

    struct PinFocus {
        PortRef pin;
        bool input = true;
        bool operator==(const PinFocus &other) const { return pin == other.pin && input == other.input; }
    };
    // The pin the keyboard is on, in the selected element: none while on
    // the element itself.
    std::optional<PinFocus> focusedPin() const { return m_pin; }
    // Where a wire started with Enter, to be finished at another pin.
    std::optional<PinFocus> wireStart() const { return m_wireStart; }
    // The keyboard onto that element alone (selected, shown), or onto
    // one of its pins.
    void focusElement(ElementId id);
    void focusPin(const PinFocus &pin);
    // Enter on the pin: a wire starts there, or the one started ends there.
    void activatePin(const PinFocus &pin);
    // The elements in reading order: top to bottom, then left to right.
    std::vector<ElementId> readingOrder() const;

    static QString blockTypeMimeType() { return QStringLiteral("application/x-fbd-block-type"); }
    // A language element from the palette: its EditingController::NewElement
    // as a number.
    static QString elementMimeType() { return QStringLiteral("application/x-fbd-element"); }

Q_SIGNALS:
    void zoomChanged(qreal zoom);
    void placeRequested(const QString &typeName, const QPointF &scenePosition);
    void placeElementRequested(EditingController::NewElement what, const QPointF &scenePosition);
    // F2 on the selected element, or a double-click on one: edit its text.
    void editRequested(ElementId id);
    void moveRequested(const std::set<ElementId> &ids, const QPointF &offset);
    // A wire made from the keyboard.
    void connectRequested(const Wire &wire);
    // What the canvas did not do, and why.
    void refused(const QString &text);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    // The running diagram's values at the pins in `rect`, its marks.
    void drawOnline(QPainter *painter, const QRectF &rect);
    // The values' texts laid out once: most pins show what they showed in
    // the frame before.
    std::map<QString, QStaticText> m_valueTexts;

private:
    void updateOverview();
    // An element's box as the overview draws it and a band far out takes
    // it; null for an element not on the canvas.
    QRectF farBox(ElementId id) const;
    void drawGrid(QPainter *painter, const QRectF &rect) const;
    bool viewportEvent(QEvent *event) override;
    // A pin's name, data type and wires, for its tooltip.
    QString pinToolTip(const QPointF &scenePoint) const;

    DiagramScene *m_scene;
    QPoint m_panFrom;
    bool m_panning = false;
    bool m_overview = false;
    QImage m_overviewImage;
    QRectF m_overviewArea; // in the scene
    qreal m_overviewScale = 0;
    bool m_overviewStale = true;
    // The zoom that last fitted the whole diagram: zooming out goes that far.
    qreal m_fitZoom = 1;
    bool m_showGrid = true;
    // Dragging at the edge scrolls the view, and what is dragged follows.
    QTimer *m_autoscroll;
    bool m_dragging = false;
    QPoint m_dragAt;
    QPoint edgeStep(const QPoint &at) const;
    void autoscroll();

    // The keyboard inside the canvas.
    bool keyboardKey(QKeyEvent *event);
    bool stepElement(bool forward);
    void stepPin(bool forward);
    void followWire();
    void showPin(const PinFocus &pin);
    // Tells assistive technology where the keyboard is now.
    void announceFocus();
    std::optional<PinFocus> m_pin;
    std::optional<PinFocus> m_wireStart;
    // Where Alt+Right came from, for Alt+Left; and the last wire taken
    // out of an output, so the next Alt+Right takes the next one.
    std::optional<PinFocus> m_cameFrom;
    std::optional<PortRef> m_lastTarget;
};
