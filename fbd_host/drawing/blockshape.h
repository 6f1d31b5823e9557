// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

class DiagramElement;
class QPainter;

// A block as an FBD editor draws it: a box with the icon and title on top,
// inputs on the left and outputs on the right, each a named pin sticking
// out of the box. The one drawing code of the host tools: fbd-inspect's
// pictures and fbd-editor's canvas both paint through it.
//
// Coordinates are the block's own: the box's top left corner is (0, 0);
// pins reach PinLength beyond its sides.
class BlockShape
{
public:
    static constexpr qreal PinLength = 16;
    static constexpr qreal MinBoxWidth = 120;
    static constexpr qreal MaxBoxWidth = 240;
    static constexpr qreal HeaderHeight = 40;
    static constexpr qreal RowHeight = 18;
    static constexpr qreal IconSize = 30;

    BlockShape() = default;
    BlockShape(const QString &title, const QIcon &icon, const QStringList &inputs, const QStringList &outputs);
    // A variable: its expression in a small box, with an unnamed pin on each
    // side it connects (an input variable feeds wires, an output variable
    // takes one, an in/out variable both).
    // `size`: the file's, or empty for a box that fits the expression.
    static BlockShape variable(const QString &expression, bool takesWire, bool feedsWires,
                               const QSizeF &size = QSizeF());
    // One end of a connector pair: its name in a box pointing the way the
    // wire goes, the connector's pin on its left, a continuation's on its
    // right.
    static BlockShape connector(const QString &name, bool isConnector, const QSizeF &size = QSizeF());
    // A comment: its text, wrapped, in a box of the file's size (empty: one
    // that fits a line of it), without pins.
    static BlockShape comment(const QString &text, const QSizeF &size);
    // Another tool's element, kept and not understood: a block's box of its
    // text and pins, as wide as the file's `size` says, its outline dashed
    // and marked.
    static BlockShape foreign(const QString &text, const QStringList &inputs, const QStringList &outputs,
                              const QSizeF &size);

    const QString &title() const { return m_title; }
    const QIcon &icon() const { return m_icon; }
    void setIcon(const QIcon &icon) { m_icon = icon; }
    // The title as drawn: whole, or cut with "…" to the widest box.
    const QString &shownTitle() const { return m_extra && m_extra->ownShownTitle ? m_extra->shownTitle : m_title; }
    const QStringList &inputs() const { return m_inputs; }
    const QStringList &outputs() const { return m_outputs; }
    // The same title kept elsewhere, shared from there.
    void shareTitle(const QString &title)
    {
        if (title == m_title)
            m_title = title;
    }
    // Where the same names are kept elsewhere, they are shared from there.
    void shareNames(const QStringList &inputs, const QStringList &outputs)
    {
        if (inputs == m_inputs)
            m_inputs = inputs;
        if (outputs == m_outputs)
            m_outputs = outputs;
    }

    QRectF box() const { return m_box; }
    // The box with its pins.
    QRectF bounds() const
    {
        return m_box.adjusted(-PinLength, extras().instanceName.isEmpty() ? 0 : -RowHeight, PinLength, 0);
    }
    // The tip of a pin, where a wire meets it.
    QPointF inputTip(int row) const;
    QPointF outputTip(int row) const;
    // The tip of the pin of that name; a port the shape does not have (a
    // wire kept from a file) meets the box's corner on that side.
    QPointF tipOf(const QString &port, bool input) const;
    // The pin under `point` (within a few pixels of its line or its label):
    // its row, and whether it is an input; -1 when there is none.
    int pinAt(const QPointF &point, bool *isInput) const;

    // Pins drawn negated (a circle at the box) or read on an edge (a
    // triangle inside), and an instance name above the box.
    void setMarks(const QStringList &negatedInputs, const QStringList &negatedOutputs,
                  const QStringList &risingInputs, const QStringList &fallingInputs);
    void setInstanceName(const QString &name);
    // The block as a file laid it out: its box in `size`, each pin at the
    // height given (NaN: where its row puts it), the title in the band
    // above the highest pin.
    void layOut(const QSizeF &size, const std::vector<qreal> &inputY, const std::vector<qreal> &outputY);
    // So, where the element still has the pins its file laid out.
    void layOutAsFiled(const DiagramElement &element);
    // `coarse`: the box alone, for a view zoomed far out. `marked` pins are
    // drawn in red, as for wires that lost their port.
    void paint(QPainter *painter, bool coarse = false, const QStringList &marked = QStringList()) const;

    static QFont font();

private:
    QString m_title;
    QIcon m_icon;
    QStringList m_inputs;
    QStringList m_outputs;
    QRectF m_box;
    qreal m_top = HeaderHeight;    // where the pin rows start
    qreal m_header = HeaderHeight; // a block's band for its icon and title
    // Each pin's height where a file placed them; empty: in rows.
    qreal pinY(int row, bool input) const;
    bool m_compact = false;
    bool m_comment = false;
    bool m_pointed = false;
    void drawMarks(QPainter *painter, const QString &port, bool input, const QPointF &edge) const;
    void paintComment(QPainter *painter) const;
    void paintPins(QPainter *painter, const QStringList &names, bool inputs, const QStringList &marked) const;
    void paintCompact(QPainter *painter, const QStringList &marked) const;
    void paintBlock(QPainter *painter, const QStringList &marked) const;

    bool m_foreign = false;
    // What few shapes have, kept apart: a canvas holds a shape per element,
    // and most blocks have none of it.
    struct Extra {
        QString shownTitle; // elided to the widest box
        bool ownShownTitle = false;
        std::vector<qreal> inputY;
        std::vector<qreal> outputY;
        QStringList negatedInputs;
        QStringList negatedOutputs;
        QStringList risingInputs;
        QStringList fallingInputs;
        QString instanceName;
    };
    // Copied with the shape, as the rest of it is.
    struct ExtraPtr : std::unique_ptr<Extra> {
        ExtraPtr() = default;
        ExtraPtr(const ExtraPtr &other)
            : std::unique_ptr<Extra>(other ? new Extra(*other) : nullptr)
        {
        }
        ExtraPtr &operator=(const ExtraPtr &other)
        {
            reset(other ? new Extra(*other) : nullptr);
            return *this;
        }
        ExtraPtr(ExtraPtr &&) = default;
        ExtraPtr &operator=(ExtraPtr &&) = default;
        ~ExtraPtr() = default;
    };
    ExtraPtr m_extra;
    const Extra &extras() const;
    Extra &extra();
    void setShownTitle(const QString &shown);
};

// Every block hands out an icon of its own, and each icon holds its own
// decoded picture: a few kilobytes a block, for a picture that all blocks
// of a type share. A diagram's blocks are drawn with one icon per picture
// instead, built here from the pixels, so that it holds nothing of the
// library's code either.
class SharedIcons
{
public:
    // The icon already kept with the same pictures, or `icon`'s pictures
    // kept as a new one. An icon of no fixed sizes (drawn from a scalable
    // source) is its own.
    QIcon shared(const QIcon &icon);

private:
    struct Kept {
        std::vector<QImage> pictures;
        QIcon icon;
    };
    std::unordered_multimap<size_t, Kept> m_kept;
};

class DiagramElement;
// How the element is drawn, on the canvas and in pictures alike; without
// the icon where only its size matters (a file's width and height).
BlockShape shapeOf(const DiagramElement &element, bool withIcon = true);
// The same, with the block's icon shared through `icons`.
BlockShape shapeOf(const DiagramElement &element, SharedIcons &icons);
// The block's icon shared through `icons`; null for other elements.
QIcon iconOf(const DiagramElement &element, SharedIcons &icons);
