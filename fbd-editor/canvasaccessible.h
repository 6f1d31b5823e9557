// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QAccessibleWidget>
#include <QHash>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class DiagramView;

// What an item of the canvas is: an element ('e'), one of its pins ('i',
// 'o'), or a wire ('w'). Names are kept whole, spaces and all.
struct CanvasItemKey {
    char kind = 'e';
    ElementId id = 0;
    QString port;
    Wire wire;
    // One string for each item, to find its interface by.
    QString text() const;
};

// What assistive technology sees of the canvas: every element, and under
// each block its pins, then every wire, each with a name that says what it
// is and what it is wired to ("除(A), block 2, 5 inputs"; "I3, input of
// block 2, wired to O1 of block 1"). The items are not widgets, so the
// canvas makes their interfaces itself and keeps them while it lives.
class CanvasAccessible : public QAccessibleWidget
{
public:
    explicit CanvasAccessible(DiagramView *view);
    ~CanvasAccessible() override;

    // Registers the factory once; DiagramView calls it.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;

    DiagramView *view() const;
    // The interface of an element, a pin or a wire, made once.
    QAccessibleInterface *itemInterface(const CanvasItemKey &key) const;

private:
    // The children in order (every element, then every wire), kept until
    // the diagram changes: a screen reader asks for them at every move.
    const std::vector<CanvasItemKey> &childKeys() const;

    mutable std::map<QString, QAccessible::Id> m_items;
    mutable std::vector<CanvasItemKey> m_keys;
    mutable QHash<QString, int> m_indexes;
    mutable bool m_keysStale = true;
    std::unique_ptr<QObject> m_listener;
};
