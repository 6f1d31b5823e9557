// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QWidget>

class BlockLibraries;
class QLineEdit;
class QListWidget;

// Every block type of the loaded libraries with its icon and title, the
// type name as tooltip, and a filter box. Drag one onto the canvas, or
// press Enter or double-click to place it at the centre of the view.
class Palette : public QWidget
{
    Q_OBJECT

public:
    explicit Palette(const BlockLibraries *libraries, QWidget *parent = nullptr);

    QLineEdit *filterBox() const { return m_filter; }
    QListWidget *list() const { return m_list; }

Q_SIGNALS:
    void placeRequested(const QString &typeName);

private:
    void applyFilter(const QString &text);

    QLineEdit *m_filter;
    QListWidget *m_list;
};
