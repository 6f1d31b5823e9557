// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <plcopen/xmltree.h>

#include <QByteArray>

#include <map>
#include <memory>
#include <set>

// Writing a project back: every node as it was read but the edited body,
// whose elements are made anew where the diagram changed them, and the
// header's modification time when anything was edited.
namespace ProjectWriting {

// The project as the document keeps it beside the diagram.
struct Project {
    const XmlNode *root = nullptr;
    const XmlNode *body = nullptr;     // the edited FBD body
    const XmlNode *addedPou = nullptr; // a POU of its own for a project that had no FBD one
    const std::map<ElementId, std::shared_ptr<XmlNode>> &origins;
    const std::set<ElementId> &changed;
    bool otherPousEdited = false;
};

// The whole file; `original` is the file as read, whose XML declaration is
// kept while it is still true.
QByteArray write(const Diagram &diagram, const Project &project, const QByteArray &original);

// The edited body as nodes, for the tree itself (another POU opened).
std::shared_ptr<XmlNode> bodyNode(const Diagram &diagram, const Project &project);

} // namespace ProjectWriting
