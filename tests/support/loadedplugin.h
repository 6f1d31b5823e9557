// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QPluginLoader>
#include <QString>

#include <memory>

// How the tests reach the division block: the way the editor does, through
// the built plug-in file and Qt's plug-in loader.
namespace DivfTest {

QString pluginPath();

// The plug-in instance as CBlock, or null (see loader.errorString()).
CBlock *instance(QPluginLoader &loader);

// A new block from the instance's meta-object, owned by the caller, as the
// editor places one on a diagram.
std::unique_ptr<CBlock> newBlock(QPluginLoader &loader);

} // namespace DivfTest
