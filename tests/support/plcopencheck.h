// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Checks of written diagram files that share no code with the editor's
// own reader and writer.
namespace PlcopenCheck {

// What xmllint says against the PLCopen TC6 XML 2.01 schema in the tree;
// empty when the file is valid. A missing xmllint is a problem too.
QString schemaProblem(const QByteArray &xml);

// The FBD body of `pou` (the first FBD body when empty) read with a plain
// namespace-aware QXmlStreamReader, one line per element and wire in the
// form of Diagram::dump(), so the two compare directly. Elements of other
// kinds are left out; "unreadable: ..." when the file is not well formed.
// A block of a type in `defaults` whose file names no property has those
// ("divf" -> {"SwitchFNum=2"}: what a new block holds).
QString diagramLines(const QByteArray &xml, const QString &pou = QString(),
                     const QMap<QString, QStringList> &defaults = {
                         {QStringLiteral("divf"), {QStringLiteral("SwitchFNum=2")}}});

} // namespace PlcopenCheck
