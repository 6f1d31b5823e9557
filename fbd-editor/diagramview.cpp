// SPDX-License-Identifier: BSD-3-Clause
#include "diagramview.h"

#include "canvasaccessible.h"
#include "diagramscene.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr qreal MinZoom = 0.02;
constexpr qreal MaxZoom = 8;
constexpr qreal ZoomFactor = 1.25;
} // namespace

DiagramView::DiagramView(DiagramScene *scene, QWidget *parent)
    : QGraphicsView(scene, parent)
    , m_scene(scene)
{
    setAcceptDrops(true);
    setDragMode(RubberBandDrag);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    setViewportUpdateMode(SmartViewportUpdate);
    setFocusPolicy(Qt::StrongFocus);
    setSceneRect(-2000, -2000, 4000, 4000);
    CanvasAccessible::install();
    // Selection changes what a screen reader hears first.
    connect(scene, &QGraphicsScene::selectionChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent event(this, QAccessible::Selection);
        QAccessible::updateAccessibility(&event);
    });
}

qreal DiagramView::zoom() const
{
    return transform().m11();
}

void DiagramView::setZoom(qreal zoom)
{
    zoom = qBound(MinZoom, zoom, MaxZoom);
    setTransform(QTransform::fromScale(zoom, zoom));
}

void DiagramView::zoomIn()
{
    setZoom(zoom() * ZoomFactor);
}

void DiagramView::zoomOut()
{
    setZoom(zoom() / ZoomFactor);
}

void DiagramView::fitAll()
{
    const QRectF bounds = scene()->itemsBoundingRect();
    if (bounds.isEmpty()) {
        setZoom(1);
        centerOn(0, 0);
        return;
    }
    setSceneRect(sceneRect().united(bounds.adjusted(-200, -200, 200, 200)));
    fitInView(bounds.adjusted(-20, -20, 20, 20), Qt::KeepAspectRatio);
    setZoom(zoom());
}

void DiagramView::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms, as in most diagram editors; with Shift it scrolls.
    if (event->modifiers() & Qt::ShiftModifier) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    setZoom(zoom() * std::pow(ZoomFactor, delta / 120.0));
    event->accept();
}

void DiagramView::keyPressEvent(QKeyEvent *event)
{
    const qreal step = (event->modifiers() & Qt::ShiftModifier) ? LargeStep : Step;
    QPointF offset;
    switch (event->key()) {
    case Qt::Key_Left:
        offset = {-step, 0};
        break;
    case Qt::Key_Right:
        offset = {step, 0};
        break;
    case Qt::Key_Up:
        offset = {0, -step};
        break;
    case Qt::Key_Down:
        offset = {0, step};
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    const std::set<int> ids = m_scene->selectedIds();
    if (ids.empty()) {
        QGraphicsView::keyPressEvent(event); // scrolls
        return;
    }
    Q_EMIT moveRequested(ids, offset);
    event->accept();
}

void DiagramView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panFrom = event->pos();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void DiagramView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        const QPoint delta = event->pos() - m_panFrom;
        m_panFrom = event->pos();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void DiagramView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_panning && event->button() == Qt::MiddleButton) {
        m_panning = false;
        unsetCursor();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void DiagramView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(blockTypeMimeType()))
        event->acceptProposedAction();
    else
        QGraphicsView::dragEnterEvent(event);
}

void DiagramView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(blockTypeMimeType()))
        event->acceptProposedAction();
    else
        QGraphicsView::dragMoveEvent(event);
}

void DiagramView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(blockTypeMimeType())) {
        QGraphicsView::dropEvent(event);
        return;
    }
    const QString typeName = QString::fromUtf8(event->mimeData()->data(blockTypeMimeType()));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QPoint at = event->position().toPoint();
#else
    const QPoint at = event->pos();
#endif
    Q_EMIT placeRequested(typeName, mapToScene(at));
    event->acceptProposedAction();
}

void DiagramView::focusInEvent(QFocusEvent *event)
{
    QGraphicsView::focusInEvent(event);
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}
