// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/declaration.h>
#include <plcopen/xmltree.h>

#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// A POU's interface read into declarations and written back: each
// declaration the file had keeps what the table does not show of it (its
// address, its data, a type or value beyond a name), each list its flags
// (constant, retain), and the interface its return type and data.
namespace InterfaceNodes {

// Where each declaration read came from, by its origin.
struct Sources {
    struct Source {
        std::shared_ptr<XmlNode> variable;
        std::shared_ptr<XmlNode> list;
    };
    std::map<quint64, Source> byOrigin;
};

std::vector<Declaration> read(const XmlNode *pou, Sources &sources);

// The interface for `declarations`, in place of `old` (null: the POU had
// none).
std::shared_ptr<XmlNode> interfaceNode(const XmlNode *old, const std::vector<Declaration> &declarations,
                                       const Sources &sources);

// The names the project's configurations and resources declare global.
QStringList projectGlobals(const XmlNode *project);

} // namespace InterfaceNodes
