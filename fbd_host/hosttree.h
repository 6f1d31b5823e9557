// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>
#include <QStringList>

// The host tree a program belongs to: fbd/bin/<program> finds fbd/plugins,
// fbd/runtime and fbd/translations beside it, in the build tree and in an installed
// tree alike; a system installation has them where its layout put them,
// relative to the program too.
namespace HostTree {

// `name` is "plugins", "runtime" or "translations".
QString dir(const QString &name);

// The catalogues for `language` in a translations folder, one per library
// (<library>_<language>.qm, else the language without its territory,
// <library>_en.qm for en_US), in library name order, as paths.
QStringList translationFiles(const QString &folder, const QString &language);

} // namespace HostTree
