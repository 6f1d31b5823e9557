// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <plcopen/xmltree.h>

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// Reading one FBD body of a PLCopen file into elements and wires; the
// first problem stops it with a message naming the file, line and column.
namespace BodyReading {

struct Body {
    std::vector<std::unique_ptr<DiagramElement>> elements;
    std::vector<Wire> wires;
    // The bend points of the connections that give their way: the points
    // between the first (at the input) and the last (at the output).
    Routes routes;
    // Each element's node in the body, by localId.
    std::map<ElementId, std::shared_ptr<XmlNode>> origins;
    // Blocks whose properties are written once every reference is good.
    std::vector<std::pair<DiagramElement *, const XmlNode *>> blocks;
    // The localIds of the body's nodes that are no element read (a label,
    // another tool's element): new elements never take them.
    std::vector<ElementId> unshownIds;
};

// `name` is the file's, for messages; blocks are made by `diagram`'s
// factory.
bool read(XmlNode *body, const QString &name, const Diagram &diagram, Body &read, QString &error);

// Wires with a port missing at one end, one line each: kept, and said. Asked
// once the blocks' properties are written, which decide their ports.
QStringList danglingWires(const Body &read);

} // namespace BodyReading
