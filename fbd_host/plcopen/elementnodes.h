// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/diagram.h>
#include <plcopen/xmltree.h>

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>

// The nodes of a PLCopen FBD body made from the diagram: what the project
// writer, fragments and POU moves share.
namespace ElementNodes {

// The bend points a connection of a file gives: its points between the
// first (at the input) and the last (at the output), from the output's
// end. None for points that are no numbers or beyond ±1e9, which no canvas
// could show.
std::optional<Route> connectionBends(const XmlNode &connection);

// A coordinate as the file writes it: whole numbers without a point.
QString number(qreal value);
// The time a header's modificationDateTime takes.
QString now();
// A node of its own with the same children, to change without touching
// the tree it came from.
std::shared_ptr<XmlNode> copy(const XmlNode &node);

// An element made anew from the diagram, keeping what of its `source` (its
// node in a file, or null) this writer does not make. With `subset`, only
// wires from those elements are written (a fragment).
// With `origins` (where each element came from), a connection the file
// keeps ends where its output's pin went with its element.
using Origins = std::map<ElementId, std::shared_ptr<XmlNode>>;
std::shared_ptr<XmlNode> elementNode(const DiagramElement &element, const XmlNode *source, const Diagram &diagram,
                                     const std::set<ElementId> *subset, const Origins *origins = nullptr);

// An element's own values as bytes, appended to `bytes`: numbers as their
// bits (a move is compared exactly), texts with their lengths, so that no
// two sets of values run together into the same bytes.
void addValues(QByteArray &bytes, const DiagramElement &element);

// Everything elementNode() reads to make the element for a save (no
// subset), as bytes: two makings of equal bytes make the same element.
// The element's own values, and those of each element wired into it
// (where its pins are), its wires in and their routes. Written over
// `bytes`, whose room is kept.
void madeFrom(QByteArray &bytes, const DiagramElement &element, const XmlNode *source, const Diagram &diagram,
              const Origins *origins);
// What every element's making depends on besides: the drawing's font,
// which lays out the blocks' sizes and pins.
QByteArray madeFromForAll();

// A made element in the PLCopen namespace as the body spells it
// (`ns0:block` under `ns0:FBD`, or no prefix); what it copied from another
// file (the clipboard's, a prefixed project's) is spelled so too.
std::shared_ptr<XmlNode> withPrefix(std::shared_ptr<XmlNode> node, const QString &prefix);

// The node ready to leave its document for another: every prefix its
// elements and attributes use that is declared outside it (on the file's
// root, as other tools declare xhtml) is declared on it, from the URIs its
// elements carry or else from `declarations` (the original root's).
std::shared_ptr<XmlNode> withNamespaces(const std::shared_ptr<XmlNode> &node,
                                        const QXmlStreamAttributes &declarations);

// Formatted text (a comment's content, a documentation) named `name` of
// plain text: a paragraph, or a division of one paragraph per line.
std::shared_ptr<XmlNode> formattedNode(const QString &name, const QString &text);

// The text of formatted content (a comment's, an alternative text), one
// line for each paragraph or line break of it.
QString formattedText(const XmlNode &node);

// The body's element name of each kind ("block", "inVariable", …).
const char *elementName(DiagramElement::Kind kind);
// An element of a body the diagram shows.
bool isDiagramElement(const XmlNode &node);

// "file, line L, column C: what", for a node of a file.
QString at(const QString &name, const XmlNode *node, const QString &what);

} // namespace ElementNodes
