// SPDX-License-Identifier: BSD-3-Clause
#include "blockshape.h"

#include <drawing/style.h>

#include <librarycall.h>
#include <model/diagram.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStaticText>
#include <QThread>

#include <cmath>
#include <utility>
#include <vector>

namespace {
constexpr qreal TitleGap = 6; // between the icon and the title, and after it

// A font's key, made once for each of the few fonts a frame draws with
// (QFont::key() writes out every attribute of the font each time).
const QString &keyOf(const QFont &font)
{
    thread_local std::vector<std::pair<QFont, QString>> keys;
    for (const auto &known : keys) {
        if (known.first == font)
            return known.second;
    }
    if (keys.size() >= 8)
        keys.clear();
    keys.emplace_back(font, font.key());
    return keys.back().second;
}

// A pin's name or a title laid out once for each font: a diagram has
// thousands of pins and a few dozen names, and laying each out again at
// every paint was much of a block's frame.
const QStaticText &laidOut(const QString &text, const QFont &font)
{
    thread_local QHash<QString, QStaticText> texts;
    if (texts.size() > 4096)
        texts.clear();
    const QString key = keyOf(font) + QLatin1Char('\n') + text;
    auto it = texts.find(key);
    if (it == texts.end()) {
        QStaticText made(text);
        made.setTextFormat(Qt::PlainText);
        made.setPerformanceHint(QStaticText::AggressiveCaching);
        made.prepare(QTransform(), font);
        it = texts.insert(key, made);
    }
    return *it;
}

// Text of one line within `rect` as drawText() aligns it, laid out once.
void drawLine(QPainter *painter, const QRectF &rect, int flags, const QString &text)
{
    const QStaticText &laid = laidOut(text, painter->font());
    const QSizeF size = laid.size();
    if (size.width() > rect.width() || size.height() > rect.height()) {
        // Cut at the bounds, as only a layout of its own is.
        painter->drawText(rect, flags, text);
        return;
    }
    const qreal x = flags & Qt::AlignRight ? rect.right() - size.width()
        : flags & Qt::AlignHCenter         ? rect.left() + (rect.width() - size.width()) / 2
                                           : rect.left();
    const qreal y = flags & Qt::AlignBottom ? rect.bottom() - size.height()
        : flags & Qt::AlignVCenter          ? rect.top() + (rect.height() - size.height()) / 2
                                            : rect.top();
    painter->drawStaticText(QPointF(x, y), laid);
}
} // namespace

QFont BlockShape::font()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

BlockShape::BlockShape(const QString &title, const QIcon &icon, const QStringList &inputs,
                       const QStringList &outputs)
    : m_title(title)
    , m_icon(icon)
    , m_inputs(inputs)
    , m_outputs(outputs)
{
    // A long title widens the box up to a limit, then ends in "…": it is
    // never cut in the middle of a letter. Measured once per title: a
    // diagram has thousands of blocks and a handful of titles.
    struct Measured {
        qreal width;
        QString shown;
    };
    thread_local QHash<QString, Measured> measured;
    auto it = measured.find(title);
    if (it == measured.end()) {
        QFont titleFont = font();
        titleFont.setBold(true);
        const QFontMetricsF metrics(titleFont);
        const qreal fixed = 5 + IconSize + TitleGap + TitleGap;
        const qreal width = qBound(MinBoxWidth, std::ceil(fixed + metrics.horizontalAdvance(title)), MaxBoxWidth);
        if (measured.size() > 4096)
            measured.clear();
        it = measured.insert(title, {width, metrics.elidedText(title, Qt::ElideRight, width - fixed)});
    }
    const qreal width = it->width;
    setShownTitle(it->shown);
    const int rows = qMax(1, qMax(int(inputs.size()), int(outputs.size())));
    m_box = QRectF(0, 0, width, HeaderHeight + rows * RowHeight + 6);
}

BlockShape BlockShape::variable(const QString &expression, bool takesWire, bool feedsWires, const QSizeF &size)
{
    BlockShape shape;
    shape.m_title = expression;
    shape.m_compact = true;
    shape.m_top = 3;
    if (takesWire)
        shape.m_inputs << QString();
    if (feedsWires)
        shape.m_outputs << QString();
    const QFontMetricsF metrics(font());
    if (!size.isEmpty()) {
        // The pin at the middle of the file's box, the expression cut to it;
        // a box too small to hold a pin is drawn as small as one holds.
        const QSizeF box(qMax(size.width(), qreal(16)), qMax(size.height(), RowHeight));
        shape.m_top = (box.height() - RowHeight) / 2;
        shape.setShownTitle(metrics.elidedText(expression, Qt::ElideRight, box.width() - 8));
        shape.m_box = QRectF(QPointF(0, 0), box);
        return shape;
    }
    const qreal width = qBound(qreal(60), std::ceil(metrics.horizontalAdvance(expression) + 16), MaxBoxWidth);
    shape.setShownTitle(metrics.elidedText(expression, Qt::ElideRight, width - 8));
    shape.m_box = QRectF(0, 0, width, shape.m_top * 2 + RowHeight);
    return shape;
}

BlockShape BlockShape::connector(const QString &name, bool isConnector, const QSizeF &size)
{
    BlockShape shape = variable(name, isConnector, !isConnector, size);
    shape.m_pointed = true;
    return shape;
}

BlockShape BlockShape::comment(const QString &text, const QSizeF &size)
{
    BlockShape shape;
    shape.m_title = text;
    shape.setShownTitle(text);
    shape.m_comment = true;
    shape.m_top = 0;
    const QFontMetricsF metrics(font());
    const QSizeF natural(qBound(qreal(60),
                                std::ceil(metrics.horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0)) + 12),
                                MaxBoxWidth),
                         RowHeight + 8);
    shape.m_box = QRectF(QPointF(0, 0), size.isEmpty() ? natural : size);
    return shape;
}

void BlockShape::layOut(const QSizeF &size, const std::vector<qreal> &inputY, const std::vector<qreal> &outputY)
{
    m_box = QRectF(QPointF(0, 0), size);
    qreal highest = m_box.height();
    const auto place = [&](const std::vector<qreal> &given, int count, std::vector<qreal> &placed) {
        placed.resize(count);
        for (int row = 0; row < count; ++row) {
            const qreal y = row < int(given.size()) ? given[row] : qQNaN();
            placed[row] = std::isnan(y) ? m_top + row * RowHeight + RowHeight / 2 : y;
            highest = qMin(highest, placed[row]);
        }
    };
    place(inputY, int(m_inputs.size()), extra().inputY);
    place(outputY, int(m_outputs.size()), extra().outputY);
    m_header = qBound(qreal(0), highest - RowHeight / 2, HeaderHeight);
    QFont bold = font();
    bold.setBold(true);
    const qreal iconRoom = !m_foreign && m_header >= IconSize + 4 ? 5 + IconSize + TitleGap : 0;
    setShownTitle(QFontMetricsF(bold).elidedText(m_title, Qt::ElideRight, m_box.width() - 8 - iconRoom));
}

qreal BlockShape::pinY(int row, bool input) const
{
    const std::vector<qreal> &placed = input ? extras().inputY : extras().outputY;
    if (row >= 0 && row < int(placed.size()))
        return placed[row];
    return m_top + row * RowHeight + RowHeight / 2;
}

QPointF BlockShape::inputTip(int row) const
{
    return QPointF(-PinLength, pinY(row, true));
}

QPointF BlockShape::outputTip(int row) const
{
    return QPointF(m_box.right() + PinLength, pinY(row, false));
}

QPointF BlockShape::tipOf(const QString &port, bool input) const
{
    const int row = int((input ? m_inputs : m_outputs).indexOf(port));
    if (row < 0)
        return input ? m_box.topLeft() : m_box.topRight();
    return input ? inputTip(row) : outputTip(row);
}

int BlockShape::pinAt(const QPointF &point, bool *isInput) const
{
    if (!extras().inputY.empty() || !extras().outputY.empty()) {
        // Placed by a file: the nearest pin on that side, within half a row.
        const bool left = point.x() < m_box.center().x();
        if (left ? point.x() < -PinLength - 2 : point.x() > m_box.right() + PinLength + 2)
            return -1;
        const std::vector<qreal> &placed = left ? extras().inputY : extras().outputY;
        int nearest = -1;
        for (int row = 0; row < int(placed.size()); ++row) {
            const qreal distance = std::abs(point.y() - placed[row]);
            if (distance < RowHeight / 2 && (nearest < 0 || distance < std::abs(point.y() - placed[nearest])))
                nearest = row;
        }
        if (nearest >= 0)
            *isInput = left;
        return nearest;
    }
    const int row = int(std::floor((point.y() - m_top) / RowHeight));
    if (row < 0)
        return -1;
    // The pin's stub and the half of the box beside it.
    if (point.x() < m_box.center().x() && row < m_inputs.size() && point.x() >= -PinLength - 2) {
        *isInput = true;
        return row;
    }
    if (point.x() >= m_box.center().x() && row < m_outputs.size() && point.x() <= m_box.right() + PinLength + 2) {
        *isInput = false;
        return row;
    }
    return -1;
}

void BlockShape::paint(QPainter *painter, bool coarse, const QStringList &marked) const
{
    painter->save();
    painter->setPen(m_foreign ? Style::foreignOutline() : Style::outline());
    painter->setBrush(Style::paper());
    if (coarse)
        painter->drawRect(m_box);
    else if (m_comment)
        paintComment(painter);
    else if (m_compact)
        paintCompact(painter, marked);
    else
        paintBlock(painter, marked);
    painter->restore();
}

void BlockShape::paintComment(QPainter *painter) const
{
    // A note: a folded corner, the text wrapped inside, cut at the box.
    const qreal fold = qMin(qreal(8), qMin(m_box.width(), m_box.height()) / 3);
    const QPointF corner = m_box.topRight();
    painter->drawPolygon(QPolygonF({m_box.topLeft(), corner - QPointF(fold, 0), corner + QPointF(0, fold),
                                    m_box.bottomRight(), m_box.bottomLeft()}));
    painter->drawLine(corner - QPointF(fold, 0), corner + QPointF(-fold, fold));
    painter->drawLine(corner + QPointF(-fold, fold), corner + QPointF(0, fold));
    painter->setFont(font());
    painter->setClipRect(m_box, Qt::IntersectClip);
    painter->drawText(m_box.adjusted(4, 3, -fold, -3), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_title);
}

void BlockShape::paintPins(QPainter *painter, const QStringList &names, bool inputs,
                           const QStringList &marked) const
{
    for (int row = 0; row < names.size(); ++row) {
        const QPointF tip = inputs ? inputTip(row) : outputTip(row);
        const QPointF edge(inputs ? m_box.left() : m_box.right(), tip.y());
        painter->setPen(Style::outline(marked.contains(names.at(row))));
        painter->drawLine(tip, edge);
        drawMarks(painter, names.at(row), inputs, edge);
        // An edge's chevron takes the label's first few pixels.
        const qreal chevron = extras().risingInputs.contains(names.at(row))
                || extras().fallingInputs.contains(names.at(row))
            ? 7
            : 0;
        const QRectF label = inputs
            ? QRectF(edge.x() + 4 + chevron, tip.y() - RowHeight / 2, m_box.width() / 2 - 8, RowHeight)
            : QRectF(m_box.center().x() + 4, tip.y() - RowHeight / 2, m_box.width() / 2 - 8, RowHeight);
        drawLine(painter, label, Qt::AlignVCenter | (inputs ? Qt::AlignLeft : Qt::AlignRight), names.at(row));
    }
}

void BlockShape::paintCompact(QPainter *painter, const QStringList &marked) const
{
    if (m_pointed) {
        // The wire leaves through the connector's point and comes back
        // through the continuation's notch.
        const qreal tip = m_box.height() / 2;
        const QPointF mid(0, m_box.center().y());
        painter->drawPolygon(
            QPolygonF({m_box.topLeft(), m_box.topRight() - QPointF(tip, 0), QPointF(m_box.right(), mid.y()),
                       m_box.bottomRight() - QPointF(tip, 0), m_box.bottomLeft(),
                       QPointF(m_box.left() + (m_inputs.isEmpty() ? tip : 0), mid.y())}));
        painter->setFont(font());
        painter->drawText(m_box.adjusted(m_inputs.isEmpty() ? tip : 0, 0, -tip, 0), Qt::AlignCenter, shownTitle());
    } else {
        painter->drawRect(m_box);
        painter->setFont(font());
        painter->drawText(m_box, Qt::AlignCenter, shownTitle());
    }
    paintPins(painter, m_inputs, true, marked);
    paintPins(painter, m_outputs, false, marked);
}

void BlockShape::paintBlock(QPainter *painter, const QStringList &marked) const
{
    painter->drawRoundedRect(m_box, 4, 4);
    // A file's layout may leave no band above its pins: the title is then
    // drawn over the box's top, without a line under it.
    if (m_header >= RowHeight)
        painter->drawLine(QPointF(m_box.left(), m_header), QPointF(m_box.right(), m_header));
    painter->setPen(Style::outline());

    const qreal band = qMax(m_header, qreal(12));
    QFont titleFont = font();
    titleFont.setBold(true);
    if (m_foreign || m_header < IconSize + 4) {
        painter->setFont(titleFont);
        drawLine(painter, QRectF(m_box.left() + 4, 0, m_box.width() - 8, band), Qt::AlignCenter, shownTitle());
    } else {
        const QRectF iconRect(m_box.left() + 5, (m_header - IconSize) / 2, IconSize, IconSize);
        m_icon.paint(painter, iconRect.toRect());
        painter->setFont(titleFont);
        drawLine(painter,
                 QRectF(iconRect.right() + TitleGap, 0, m_box.right() - iconRect.right() - TitleGap, m_header),
                 Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
    }
    painter->setFont(font());
    paintPins(painter, m_inputs, true, marked);
    paintPins(painter, m_outputs, false, marked);
    if (const QString &instanceName = extras().instanceName; !instanceName.isEmpty()) {
        // Above the box, as IEC 61131-3 draws an instance's name.
        drawLine(painter, QRectF(m_box.left(), m_box.top() - RowHeight, m_box.width(), RowHeight),
                 Qt::AlignHCenter | Qt::AlignBottom, instanceName);
    }
}

void BlockShape::setMarks(const QStringList &negatedInputs, const QStringList &negatedOutputs,
                          const QStringList &risingInputs, const QStringList &fallingInputs)
{
    Extra &marks = extra();
    marks.negatedInputs = negatedInputs;
    marks.negatedOutputs = negatedOutputs;
    marks.risingInputs = risingInputs;
    marks.fallingInputs = fallingInputs;
}

void BlockShape::setInstanceName(const QString &name)
{
    if (m_extra || !name.isEmpty())
        extra().instanceName = name;
}

const BlockShape::Extra &BlockShape::extras() const
{
    static const Extra none;
    return m_extra ? *m_extra : none;
}

BlockShape::Extra &BlockShape::extra()
{
    if (!m_extra)
        m_extra.reset(new Extra);
    return *m_extra;
}

void BlockShape::setShownTitle(const QString &shown)
{
    // Most titles are shown whole: then the title is all there is.
    if (shown == m_title) {
        if (m_extra) {
            m_extra->shownTitle.clear();
            m_extra->ownShownTitle = false;
        }
        return;
    }
    Extra &own = extra();
    own.shownTitle = shown;
    own.ownShownTitle = true;
}

void BlockShape::drawMarks(QPainter *painter, const QString &port, bool input, const QPointF &edge) const
{
    constexpr qreal Radius = 3;
    const qreal outward = input ? -1 : 1;
    if ((input ? extras().negatedInputs : extras().negatedOutputs).contains(port)) {
        painter->save();
        painter->setBrush(Style::paper());
        painter->drawEllipse(edge + QPointF(outward * Radius, 0), Radius, Radius);
        painter->restore();
    }
    if (!input)
        return;
    // A rising edge points into the box, a falling one out of it.
    const bool rising = extras().risingInputs.contains(port);
    if (rising || extras().fallingInputs.contains(port)) {
        const qreal depth = rising ? 5 : -5;
        const qreal base = rising ? 0 : 5;
        painter->drawPolyline(
            QPolygonF({edge + QPointF(base, -4), edge + QPointF(base + depth, 0), edge + QPointF(base, 4)}));
    }
}

BlockShape BlockShape::foreign(const QString &text, const QStringList &inputs, const QStringList &outputs,
                               const QSizeF &size)
{
    BlockShape shape(text.section(QLatin1Char('\n'), 0, 0), QIcon(), inputs, outputs);
    shape.m_foreign = true;
    // Its pins are where the file put them only at the file's width; the
    // rows keep their height.
    if (!size.isEmpty() && size.width() >= 2 * PinLength)
        shape.m_box.setWidth(size.width());
    QFont bold = font();
    bold.setBold(true);
    shape.setShownTitle(QFontMetricsF(bold).elidedText(shape.m_title, Qt::ElideRight, shape.m_box.width() - 8));
    return shape;
}

BlockShape shapeOf(const DiagramElement &element, bool withIcon)
{
    switch (element.kind) {
    case DiagramElement::Label:
        return BlockShape::variable(element.expression + QLatin1Char(':'), false, false, element.size);
    case DiagramElement::Jump:
        return BlockShape::variable(QStringLiteral(">>") + element.expression, true, false, element.size);
    case DiagramElement::Return:
        return BlockShape::variable(QStringLiteral("RETURN"), true, false, element.size);
    case DiagramElement::VendorElement: {
        BlockShape shape = BlockShape::foreign(element.expression, element.inputs(), element.outputs(),
                                               element.size);
        shape.layOutAsFiled(element);
        return shape;
    }
    default:
        break;
    }
    if (element.kind == DiagramElement::Comment)
        return BlockShape::comment(element.expression, element.size);
    if (element.kind == DiagramElement::Connector || element.kind == DiagramElement::Continuation)
        return BlockShape::connector(element.expression, element.kind == DiagramElement::Connector, element.size);
    if (element.kind != DiagramElement::Block)
        return BlockShape::variable(element.expression, !element.inputs().isEmpty(), !element.outputs().isEmpty(),
                                    element.size);
    const LibraryCall::Scope calling(element.library);
    BlockShape shape(element.title(), element.block && withIcon ? element.block->blockIcon() : QIcon(),
                     element.inputs(), element.outputs());
    const DiagramElement::PinMarks &marks = element.pinMarks();
    if (!marks.isEmpty())
        shape.setMarks(marks.negatedInputs, marks.negatedOutputs, marks.risingInputs, marks.fallingInputs);
    shape.setInstanceName(element.instanceName);
    shape.layOutAsFiled(element);
    return shape;
}

BlockShape shapeOf(const DiagramElement &element, SharedIcons &icons)
{
    BlockShape shape = shapeOf(element, false);
    shape.setIcon(iconOf(element, icons));
    return shape;
}

QIcon iconOf(const DiagramElement &element, SharedIcons &icons)
{
    if (element.kind != DiagramElement::Block || !element.block)
        return QIcon();
    const LibraryCall::Scope calling(element.library);
    const QIcon icon = element.block->blockIcon();
    return icon.isNull() ? icon : icons.shared(icon);
}

namespace {
// Every block hands out an icon of its own, and QIcon::pixmap() keeps what
// it returns in Qt's pixmap cache under a key of that icon's, never asked
// for again: the blocks' pictures crowd out what the cache is for, and
// each key stays in it for good, cleared or not (a quarter of a kilobyte
// for every block read, each time its item is made). Closed, the cache
// keeps nothing; it is opened again with its limit, and what it held
// before is drawn again when next asked for.
class ClosedPixmapCache
{
public:
    ClosedPixmapCache()
        : m_limit(QPixmapCache::cacheLimit())
        , m_closes(QCoreApplication::instance()
                   && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (m_closes)
            QPixmapCache::setCacheLimit(0);
    }
    ~ClosedPixmapCache()
    {
        if (m_closes)
            QPixmapCache::setCacheLimit(m_limit);
    }
    ClosedPixmapCache(const ClosedPixmapCache &) = delete;
    ClosedPixmapCache &operator=(const ClosedPixmapCache &) = delete;

private:
    const int m_limit;
    const bool m_closes;
};
} // namespace

QIcon SharedIcons::shared(const QIcon &icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return icon;
    std::vector<QImage> pictures;
    size_t key = 0;
    const ClosedPixmapCache closed;
    for (const QSize &size : sizes) {
        const QImage picture = icon.pixmap(size).toImage();
        key = qHashBits(picture.constBits(), size_t(picture.sizeInBytes()), uint(key ^ size_t(picture.width())));
        pictures.push_back(picture);
    }
    const auto same = m_kept.equal_range(key);
    for (auto it = same.first; it != same.second; ++it) {
        if (it->second.pictures == pictures)
            return it->second.icon;
    }
    // A library whose every block draws another picture: not worth keeping.
    if (m_kept.size() >= 1024)
        return icon;
    QIcon own;
    for (const QImage &picture : pictures)
        own.addPixmap(QPixmap::fromImage(picture));
    m_kept.emplace(key, Kept{std::move(pictures), own});
    return own;
}

void BlockShape::layOutAsFiled(const DiagramElement &element)
{
    // The file's layout holds while the element has the pins it was made for.
    if (const auto &layout = element.pinLayout;
        layout && !element.size.isEmpty() && layout->inputs == m_inputs && layout->outputs == m_outputs)
        layOut(element.size, layout->inputY, layout->outputY);
}
