// SPDX-License-Identifier: BSD-3-Clause
#include "consistency.h"
#include "loadedplugin.h"
#include "testseed.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace DivfTest;

namespace {

// A resource the library carries, so its presence tells whether the library is really mapped:
// loadUnloadCycles() wants it after load() and gone after unload().
const QString IconPath = QStringLiteral(":/icon/divf.png");

// Writes random counts (some refused) and checks the block after each.
QString exercise(CBlock *block, QRandomGenerator &random, int writes)
{
    // Starts from the block's present count, not from 2, because manyBlocksAlive() calls this
    // again and again on the same blocks.
    int expected = block->property("SwitchFNum").toInt();
    for (int i = 0; i < writes; ++i) {
        // The upper bound is exclusive, so values run from -1 to 34: -1, 0, 1, 33 and 34 fall
        // outside the accepted 2 to 32.
        const int value = random.bounded(-1, 35);
        block->setProperty("SwitchFNum", value);
        if (value >= 2 && value <= 32)
            expected = value;
        // A refused write must leave the block as it was: after 7 and then 33, the ports still
        // have to match 7.
        const QString problem = inconsistency(block, expected);
        if (!problem.isEmpty())
            return QStringLiteral("after writing %1: %2").arg(value).arg(problem);
    }
    return QString();
}

} // namespace

// The editor keeps blocks for hours, loads and unloads libraries and may use
// blocks on several threads: none of it may corrupt a block or leak.
class tst_Lifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadUnloadCycles();
    void manyBlocksAlive();
    void blocksOnSeveralThreads();
};

void tst_Lifetime::loadUnloadCycles()
{
    QRandomGenerator random(randomSeed());
    for (int cycle = 0; cycle < 300; ++cycle) {
        QPluginLoader loader(pluginPath());
        loader.setLoadHints(QLibrary::LoadHints()); // allow a real unload
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        QVERIFY2(QFile::exists(IconPath), qPrintable(QString::number(cycle)));

        CBlock *plugin = instance(loader);
        QVERIFY2(plugin, qPrintable(loader.errorString()));
        // The cycle before left 9 behind, so reading 2 shows that the instance is new.
        QCOMPARE(plugin->property("SwitchFNum").toInt(), 2);
        // A QPointer turns null when its object is deleted, so it can be tested after unload()
        // while the plain pointer dangles.
        QPointer<QObject> watched = plugin;
        {
            // This inner scope destroys the placed blocks before unload(): their destructors are
            // code inside the library.
            std::vector<std::unique_ptr<QObject>> blocks;
            for (int i = 0; i < 3; ++i)
                blocks.emplace_back(plugin->metaObject()->newInstance());
            for (auto &block : blocks)
                QCOMPARE(exercise(qobject_cast<CBlock *>(block.get()), random, 5), QString());
        }
        plugin->setProperty("SwitchFNum", 9);

        QVERIFY2(loader.unload(), qPrintable(loader.errorString()));
        QVERIFY(watched.isNull()); // the loader deletes the instance it gave out
        QVERIFY2(!QFile::exists(IconPath), qPrintable(QString::number(cycle)));
    }
}

void tst_Lifetime::manyBlocksAlive()
{
    QPluginLoader loader;
    QVERIFY2(instance(loader), qPrintable(loader.errorString()));
    QRandomGenerator random(randomSeed());

    std::vector<std::unique_ptr<CBlock>> blocks;
    for (int i = 0; i < 200; ++i)
        blocks.push_back(newBlock(loader));
    // Two writes per block and round, so the blocks' changes interleave and a state shared between
    // blocks would show up.
    for (int round = 0; round < 25; ++round) {
        for (auto &block : blocks)
            QCOMPARE(exercise(block.get(), random, 2), QString());
    }
    // Blocks die in an order unrelated to their creation, and each is checked just before its
    // turn, with others already gone.
    std::shuffle(blocks.begin(), blocks.end(), random);
    while (!blocks.empty()) {
        const int count = blocks.back()->property("SwitchFNum").toInt();
        QCOMPARE(inconsistency(blocks.back().get(), count), QString());
        blocks.pop_back();
    }
}

void tst_Lifetime::blocksOnSeveralThreads()
{
    QPluginLoader loader;
    CBlock *plugin = instance(loader);
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    const QMetaObject *meta = plugin->metaObject();
    const quint32 base = randomSeed();

    constexpr int Threads = 4;
    // One slot per thread, read by the main thread after wait(), so no lock is needed.
    QString problems[Threads];
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop goes on changing it; problems is captured by
        // reference to carry the result out.
        threads.emplace_back(QThread::create([meta, base, t, &problems] {
            QRandomGenerator random(base + quint32(t));
            // Each thread places and owns its blocks, as a QObject lives
            // on the thread that made it.
            std::vector<std::unique_ptr<QObject>> blocks;
            for (int i = 0; i < 20; ++i)
                blocks.emplace_back(meta->newInstance());
            // Ends at the first problem, as a later good run would overwrite its text with an
            // empty one.
            for (int round = 0; round < 50 && problems[t].isEmpty(); ++round) {
                for (auto &block : blocks) {
                    problems[t] = exercise(qobject_cast<CBlock *>(block.get()), random, 4);
                    if (!problems[t].isEmpty())
                        break;
                }
            }
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait());
    for (const QString &problem : problems)
        QCOMPARE(problem, QString());
}

QTEST_GUILESS_MAIN(tst_Lifetime)
#include "tst_lifetime.moc"
