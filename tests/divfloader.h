#pragma once

#include <cblock.h>

#include <QPluginLoader>
#include <QString>
#include <QStringList>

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

QStringList portNames(const QVector<CPort> &ports);

// The input port names "I1".."In".
QStringList inputNames(int count);

// Empty when the block's ports match `count` ("I1".."In" and "O1", all of
// data type 1, owned by the block) and SwitchFNum reads `count`; otherwise
// what is wrong.
QString inconsistency(CBlock *block, int count);

// The seed for a randomized test: DIVF_SEED when set, otherwise a fresh one.
// Printed, so that a failing run can be repeated.
quint32 randomSeed();

} // namespace DivfTest
