// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <map>

class DiagramView;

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
    // The interface of an element (port empty), a pin or a wire, made once.
    QAccessibleInterface *itemInterface(const QString &key) const;

private:
    mutable std::map<QString, QAccessible::Id> m_items;
};
