// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QAccessibleWidget>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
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
    // Whether assistive technology listens, so that events are worth
    // making: the platform says so, accessibility was switched on
    // (QAccessible::setActive) since, or someone hears them here.
    static bool isHeard();
    // Everything the editor tells assistive technology goes through here;
    // `hearer` gets each event too (a log, a test), none by default.
    static void tell(QAccessibleEvent *event);
    static void setHearer(std::function<void(QAccessibleEvent *)> hearer);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    // Where the keyboard is: the pin, else the one element or wire
    // selected; null otherwise.
    QAccessibleInterface *focusChild() const override;

    DiagramView *view() const;
    // The interface of an element, a pin or a wire, made once.
    QAccessibleInterface *itemInterface(const CanvasItemKey &key) const;

private:
    // The children in order (every element, then every wire), kept until
    // the diagram changes: a screen reader asks for them at every move.
    const std::vector<CanvasItemKey> &childKeys() const;
    // An item came or went: said one by one, or, for a burst (a paste of
    // thousands), once as a new order of the canvas's children.
    void tellChange(const CanvasItemKey &key, QAccessible::Event type);
    int m_changesThisTurn = 0;

    mutable std::map<QString, QAccessible::Id> m_items;
    mutable std::vector<CanvasItemKey> m_keys;
    mutable QHash<QString, int> m_indexes;
    mutable bool m_keysStale = true;
    std::unique_ptr<QObject> m_listener;
};
