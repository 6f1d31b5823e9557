// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/editingcontroller.h>

#include <QWidget>

class BlockLibraries;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The elements of the language (variables, a constant, a connector pair, a
// comment), then every block type of the loaded libraries with its icon
// and title, the type name as tooltip, each group under its heading, and a
// filter box. Drag one onto the canvas, or press Enter or double-click to
// place it at the centre of the view.
class Palette : public QWidget
{
    Q_OBJECT

public:
    explicit Palette(const BlockLibraries *libraries, QWidget *parent = nullptr);

    QLineEdit *filterBox() const { return m_filter; }
    QListWidget *list() const { return m_list; }

Q_SIGNALS:
    void placeRequested(const QString &typeName);
    void placeElementRequested(EditingController::NewElement what);

private:
    void applyFilter(const QString &text);
    void activate(QListWidgetItem *item);

    QLineEdit *m_filter;
    QListWidget *m_list;
};
