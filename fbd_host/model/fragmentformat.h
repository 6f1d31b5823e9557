// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <memory>
#include <set>
#include <vector>

// How copied elements travel through the clipboard: written by the
// document that owns them, read by the one they are pasted into, so that
// what a file keeps of them (sizes, routing points, other tools' data)
// travels too. The model asks for it without knowing the format.
class FragmentFormat
{
public:
    virtual ~FragmentFormat() = default;

    // The clipboard's MIME type for such a fragment.
    virtual QString mimeType() const = 0;
    // These elements and the wires among them.
    virtual QByteArray writeFragment(const Diagram &diagram, const std::set<ElementId> &ids) const = 0;
    // New elements (fresh ids from `diagram`) and wires from a fragment,
    // moved by `offset`, with the wires' bend points where `routes` takes
    // them; false with `error` for data that is none. `written`: the data
    // is what writeFragment() gave in this process, which may be read by
    // steps that trust it; anything else is anyone's.
    virtual bool readFragment(const QByteArray &data, Diagram &diagram, const QPointF &offset,
                              std::vector<std::unique_ptr<DiagramElement>> &elements, std::vector<Wire> &wires,
                              QString &error, Routes *routes = nullptr, bool written = false) = 0;
};
