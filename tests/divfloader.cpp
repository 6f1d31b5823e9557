/*
 * Loads the division plug-in through a QPluginLoader, makes further blocks from its meta-object,
 * and lists port names for comparison.
 */
#include "divfloader.h"

namespace DivfTest {

QString pluginPath()
{
    return QStringLiteral(DIVF_PLUGIN_PATH);
}

CBlock *instance(QPluginLoader &loader)
{
    // A file name the caller has already set is kept.
    if (loader.fileName().isEmpty())
        loader.setFileName(pluginPath());
    return qobject_cast<CBlock *>(loader.instance());
}

std::unique_ptr<CBlock> newBlock(QPluginLoader &loader)
{
    CBlock *plugin = instance(loader);
    if (!plugin)
        return nullptr;
    // newInstance() works only with a Q_INVOKABLE constructor; otherwise the result is null.
    return std::unique_ptr<CBlock>(qobject_cast<CBlock *>(plugin->metaObject()->newInstance()));
}

QStringList portNames(const QVector<CPort> &ports)
{
    QStringList names;
    for (const CPort &port : ports)
        names << port.name();
    return names;
}

QStringList inputNames(int count)
{
    QStringList names;
    for (int k = 1; k <= count; ++k)
        names << QLatin1Char('I') + QString::number(k);
    return names;
}

} // namespace DivfTest
