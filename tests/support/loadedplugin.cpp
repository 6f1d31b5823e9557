// SPDX-License-Identifier: BSD-3-Clause
#include "loadedplugin.h"

namespace DivfTest {

// Reaches the plug-in through the caller's loader; newBlock() builds on instance().
QString pluginPath()
{
    return QStringLiteral(DIVF_PLUGIN_PATH);
}

CBlock *instance(QPluginLoader &loader)
{
    if (loader.fileName().isEmpty())
        loader.setFileName(pluginPath());
    return qobject_cast<CBlock *>(loader.instance());
}

std::unique_ptr<CBlock> newBlock(QPluginLoader &loader)
{
    CBlock *plugin = instance(loader);
    if (!plugin)
        return nullptr;
    // newInstance() needs an invokable constructor without arguments and gives null otherwise, so
    // callers check the pointer.
    return std::unique_ptr<CBlock>(qobject_cast<CBlock *>(plugin->metaObject()->newInstance()));
}

} // namespace DivfTest
