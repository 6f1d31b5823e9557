// SPDX-License-Identifier: BSD-3-Clause
#include "blockjournal.h"
#include "consistency.h"
#include "contexttranslator.h"
#include "loadedplugin.h"
#include "testseed.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QtTest>

#include <climits>
#include <functional>
#include <malloc.h>
#include <memory>
#include <stdexcept>

using namespace DivfTest;

namespace {

const QString TooMany = QStringLiteral("输入个数不能超过32个！！！");
const QString TooFew = QStringLiteral("输入值不能小于2");
const QString Same = QStringLiteral("输入值与现值相同");

QString refusal(const QString &message)
{
    return QStringLiteral("signalErrorDisplay ") + message;
}

// What the block must tell the host, in order, when its count goes from
// `from` to `to`.
QStringList expectedJournal(int from, int to)
{
    if (to > 32)
        return {refusal(TooMany)};
    if (to < 2)
        return {refusal(TooFew)};
    if (to == from)
        return {refusal(Same)};
    QStringList journal;
    for (int k = from + 1; k <= to; ++k)
        journal << QStringLiteral("addInPort I%1").arg(k);
    for (int k = to + 1; k <= from; ++k)
        journal << QStringLiteral("removeInPort I%1").arg(k);
    journal << QStringLiteral("signalPortSizeChanged");
    return journal;
}

} // namespace

// Writing the input count through Qt's property system, as the editor's
// property editor does.
class tst_SwitchFNum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void refusedWrites_data();
    void refusedWrites();
    void acceptedWrites_data();
    void acceptedWrites();
    void signalSpies();
    void listenerSeesBlockBeforeTheStore_data();
    void listenerSeesBlockBeforeTheStore();
    void roundTripRestoresConstruction();
    void messagesFollowTranslator();
    void everyTransition();
    void randomizedWrites();
    void otherValueTypes_data();
    void otherValueTypes();
    void writesFromListeners_data();
    void writesFromListeners();
    void deletionFromListeners_data();
    void deletionFromListeners();
    void listenerThrows_data();
    void listenerThrows();
    void listenerThatAlwaysWritesAgain_data();
    void listenerThatAlwaysWritesAgain();

private:
    // Brings the block to `count` through an accepted write, if needed.
    void resizeTo(int count);
    void verifyConsistent(int count);

    QPluginLoader m_loader;
    std::unique_ptr<CBlock> m_block;
    std::unique_ptr<BlockJournal> m_journal;
};

void tst_SwitchFNum::initTestCase()
{
    QVERIFY2(instance(m_loader), qPrintable(m_loader.errorString()));
}

void tst_SwitchFNum::init()
{
    m_block = newBlock(m_loader);
    QVERIFY(m_block);
    m_journal = std::make_unique<BlockJournal>(m_block.get());
}

void tst_SwitchFNum::cleanup()
{
    m_journal.reset();
    m_block.reset();
}

void tst_SwitchFNum::resizeTo(int count)
{
    if (m_block->property("SwitchFNum").toInt() != count)
        m_block->setProperty("SwitchFNum", count);
    m_journal->take();
}

void tst_SwitchFNum::verifyConsistent(int count)
{
    QCOMPARE(inconsistency(m_block.get(), count), QString());
}

void tst_SwitchFNum::refusedWrites_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("33") << 2 << 33 << TooMany;
    QTest::newRow("100") << 5 << 100 << TooMany;
    QTest::newRow("largest int") << 32 << INT_MAX << TooMany;
    QTest::newRow("1") << 2 << 1 << TooFew;
    QTest::newRow("0") << 7 << 0 << TooFew;
    QTest::newRow("negative") << 2 << -3 << TooFew;
    QTest::newRow("smallest int") << 32 << INT_MIN << TooFew;
    QTest::newRow("2 on a new block") << 2 << 2 << Same;
    QTest::newRow("32 at 32") << 32 << 32 << Same;
    QTest::newRow("current inside") << 17 << 17 << Same;
}

void tst_SwitchFNum::refusedWrites()
{
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(QString, message);

    resizeTo(count);
    m_block->setProperty("SwitchFNum", value);

    QCOMPARE(m_journal->take(), QStringList{refusal(message)});
    verifyConsistent(count);
}

void tst_SwitchFNum::acceptedWrites_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("journal");

    QStringList grow;
    for (int k = 3; k <= 32; ++k)
        grow << QStringLiteral("addInPort I%1").arg(k);
    QStringList shrink = grow;
    shrink.replaceInStrings(QStringLiteral("addInPort"), QStringLiteral("removeInPort"));
    const QString changed = QStringLiteral("signalPortSizeChanged");

    QTest::newRow("2 to 32") << 2 << 32 << grow + QStringList{changed};
    QTest::newRow("32 to 2") << 32 << 2 << shrink + QStringList{changed};
    QTest::newRow("5 to 4") << 5 << 4 << QStringList{QStringLiteral("removeInPort I5"), changed};
    QTest::newRow("5 to 6") << 5 << 6 << QStringList{QStringLiteral("addInPort I6"), changed};
    QTest::newRow("2 to 3") << 2 << 3 << QStringList{QStringLiteral("addInPort I3"), changed};
    QTest::newRow("12 to 9") << 12 << 9
                             << QStringList{QStringLiteral("removeInPort I10"), QStringLiteral("removeInPort I11"),
                                            QStringLiteral("removeInPort I12"), changed};
}

void tst_SwitchFNum::acceptedWrites()
{
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(QStringList, journal);

    resizeTo(count);
    m_block->setProperty("SwitchFNum", value);

    QCOMPARE(m_journal->take(), journal);
    verifyConsistent(value);
}

void tst_SwitchFNum::signalSpies()
{
    QSignalSpy changed(m_block.get(), &CBlock::signalPortSizeChanged);
    QSignalSpy error(m_block.get(), &CBlock::signalErrorDisplay);

    m_block->setProperty("SwitchFNum", 9);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(error.count(), 0);

    m_block->setProperty("SwitchFNum", 9);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.takeFirst().at(0).toString(), Same);
}

void tst_SwitchFNum::listenerSeesBlockBeforeTheStore_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("portsSeen");

    // An accepted write: the ports are new, the count is still the old one.
    QTest::newRow("accepted") << 5 << 8 << QStringLiteral("signalPortSizeChanged") << 8;
    // A refused write changes nothing at all.
    QTest::newRow("refused") << 4 << 40 << QStringLiteral("signalErrorDisplay") << 4;
}

void tst_SwitchFNum::listenerSeesBlockBeforeTheStore()
{
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(QString, signal);
    QFETCH(int, portsSeen);

    resizeTo(count);
    int countSeen = -1;
    QStringList portNamesSeen;
    const auto look = [&] {
        countSeen = m_block->property("SwitchFNum").toInt();
        portNamesSeen = portNames(m_block->inPorts());
    };
    if (signal == QLatin1String("signalPortSizeChanged"))
        connect(m_block.get(), &CBlock::signalPortSizeChanged, this, look, Qt::DirectConnection);
    else
        connect(m_block.get(), &CBlock::signalErrorDisplay, this, look, Qt::DirectConnection);

    m_block->setProperty("SwitchFNum", value);
    QCOMPARE(countSeen, count);
    QCOMPARE(portNamesSeen, inputNames(portsSeen));
    verifyConsistent(portsSeen);
}

void tst_SwitchFNum::roundTripRestoresConstruction()
{
    const auto pristine = newBlock(m_loader);
    m_block->setProperty("SwitchFNum", 32);
    m_block->setProperty("SwitchFNum", 2);

    QCOMPARE(portNames(m_block->inPorts()), portNames(pristine->inPorts()));
    QCOMPARE(portNames(m_block->outPorts()), portNames(pristine->outPorts()));
    QCOMPARE(m_block->dynamicPropertyNames(), pristine->dynamicPropertyNames());
    verifyConsistent(2);
}

// Each refusal is translated when it happens, in the block's own context:
// every message is seen translated first and untranslated after, and the
// other way round, so a message kept from an earlier refusal shows.
void tst_SwitchFNum::messagesFollowTranslator()
{
    ContextTranslator generic("QObject", QStringLiteral("generic:"));
    ContextTranslator own("divfPlugin", QStringLiteral("own:"));
    const QString tag = QStringLiteral("own:");
    const auto refuseEach = [this] {
        m_block->setProperty("SwitchFNum", 1);
        m_block->setProperty("SwitchFNum", 33);
        m_block->setProperty("SwitchFNum", 2);
    };
    const QStringList plain = {refusal(TooFew), refusal(TooMany), refusal(Same)};
    const QStringList translated = {refusal(tag + TooFew), refusal(tag + TooMany), refusal(tag + Same)};

    QCoreApplication::installTranslator(&generic);
    QCoreApplication::installTranslator(&own);
    refuseEach();
    QCoreApplication::removeTranslator(&own);
    refuseEach();
    QCoreApplication::installTranslator(&own);
    refuseEach();
    QCoreApplication::removeTranslator(&own);
    QCoreApplication::removeTranslator(&generic);

    QCOMPARE(m_journal->take(), translated + plain + translated);
}

void tst_SwitchFNum::everyTransition()
{
    for (int from = 2; from <= 32; ++from) {
        for (int to = 2; to <= 32; ++to) {
            resizeTo(from);
            m_block->setProperty("SwitchFNum", to);
            const QStringList journal = m_journal->take();
            if (journal != expectedJournal(from, to))
                QFAIL(qPrintable(
                    QStringLiteral("%1 -> %2: %3").arg(from).arg(to).arg(journal.join(QStringLiteral(", ")))));
            verifyConsistent(to == from ? from : to);
        }
    }
}

// Thousands of writes, values aimed at the edges as often as the inside.
// DIVF_SEED repeats a run.
void tst_SwitchFNum::randomizedWrites()
{
    const quint32 seed = randomSeed();
    QRandomGenerator random(seed);

    for (int i = 0; i < 5000; ++i) {
        const int count = m_block->property("SwitchFNum").toInt();
        const int edges[] = {INT_MIN, INT_MAX, 1, 2, 32, 33, count, 0, -1};
        int value;
        switch (random.bounded(3)) {
        case 0:
            value = edges[random.bounded(int(std::size(edges)))];
            break;
        case 1:
            value = random.bounded(2, 33);
            break;
        default:
            value = int(random.generate());
            break;
        }

        m_block->setProperty("SwitchFNum", value);
        const QStringList journal = m_journal->take();
        if (journal != expectedJournal(count, value))
            QFAIL(qPrintable(QStringLiteral("write %1 of %2 at count %3 (DIVF_SEED=%4): %5")
                                 .arg(i)
                                 .arg(value)
                                 .arg(count)
                                 .arg(seed)
                                 .arg(journal.join(QStringLiteral(", ")))));
        verifyConsistent(value >= 2 && value <= 32 ? value : count);
    }
}

void tst_SwitchFNum::otherValueTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<int>("count");

    const QString changed = QStringLiteral("signalPortSizeChanged");
    const QStringList toFive = {QStringLiteral("addInPort I5"), changed};
    const QStringList toThree = {QStringLiteral("removeInPort I4"), changed};

    QTest::newRow("numeric string") << QVariant(QStringLiteral("5")) << toFive << 5;
    QTest::newRow("string too large") << QVariant(QStringLiteral("40")) << QStringList{refusal(TooMany)} << 4;
    QTest::newRow("string of current") << QVariant(QStringLiteral("4")) << QStringList{refusal(Same)} << 4;
    QTest::newRow("padded string") << QVariant(QStringLiteral(" 3 ")) << toThree << 3;
    // Qt wraps what lies beyond int to 32 bits: 1215752191 and 1410065408 here.
    QTest::newRow("string beyond int") << QVariant(QStringLiteral("99999999999")) << QStringList{refusal(TooMany)}
                                       << 4;
    QTest::newRow("word") << QVariant(QStringLiteral("five")) << QStringList() << 4;
    QTest::newRow("empty string") << QVariant(QString()) << QStringList() << 4;
    QTest::newRow("whole double") << QVariant(5.0) << toFive << 5;
    QTest::newRow("double rounds") << QVariant(2.6) << toThree << 3;
    QTest::newRow("large double") << QVariant(1e10) << QStringList{refusal(TooMany)} << 4;
    QTest::newRow("true") << QVariant(true) << QStringList{refusal(TooFew)} << 4;
    QTest::newRow("false") << QVariant(false) << QStringList{refusal(TooFew)} << 4;
    QTest::newRow("long long") << QVariant(qlonglong(5)) << toFive << 5;
    QTest::newRow("unsigned") << QVariant(5u) << toFive << 5;
    QTest::newRow("byte array") << QVariant(QByteArray("3")) << toThree << 3;
    QTest::newRow("point") << QVariant(QPoint(5, 5)) << QStringList() << 4;
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("5")}) << QStringList() << 4;
    // Qt writes a default-constructed int for an invalid value.
    QTest::newRow("invalid") << QVariant() << QStringList{refusal(TooFew)} << 4;
}

void tst_SwitchFNum::otherValueTypes()
{
    QFETCH(QVariant, value);
    QFETCH(QStringList, journal);
    QFETCH(int, count);

    resizeTo(4);
    m_block->setProperty("SwitchFNum", value);
    QCOMPARE(m_journal->take(), journal);
    verifyConsistent(count);
}

namespace {

// Calls `action` the first time `block` sends `signal`, with a direct
// connection, as a property editor or a diagram view would react. For
// signalPortOperation, `port` picks the operation on that port.
void onFirst(CBlock *block, const QString &signal, const QString &port, QObject *context,
             std::function<void()> action)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto fire = [connection, action] {
        QObject::disconnect(*connection);
        action();
    };
    if (signal == QLatin1String("signalPortSizeChanged")) {
        *connection = QObject::connect(block, &CBlock::signalPortSizeChanged, context, fire, Qt::DirectConnection);
    } else if (signal == QLatin1String("signalErrorDisplay")) {
        *connection = QObject::connect(block, &CBlock::signalErrorDisplay, context, fire, Qt::DirectConnection);
    } else {
        *connection = QObject::connect(
            block, &CBlock::signalPortOperation, context,
            [port, fire](CBlock::PortOperation, const QString &name) {
                if (name == port)
                    fire();
            },
            Qt::DirectConnection);
    }
}

} // namespace

void tst_SwitchFNum::writesFromListeners_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QList<int>>("inner");

    const QString sizeChanged = QStringLiteral("signalPortSizeChanged");
    const QString operation = QStringLiteral("signalPortOperation");
    QTest::newRow("grow, then smaller") << 2 << 4 << sizeChanged << QString() << QList<int>{3};
    QTest::newRow("grow, then the same") << 2 << 4 << sizeChanged << QString() << QList<int>{4};
    QTest::newRow("grow, then the previous count") << 2 << 4 << sizeChanged << QString() << QList<int>{2};
    QTest::newRow("grow to 32, then 32") << 2 << 32 << sizeChanged << QString() << QList<int>{32};
    QTest::newRow("shrink, then grow past") << 10 << 4 << sizeChanged << QString() << QList<int>{12};
    QTest::newRow("mid-resize while growing") << 2 << 8 << operation << QStringLiteral("I4") << QList<int>{6};
    QTest::newRow("mid-resize, back to start") << 2 << 6 << operation << QStringLiteral("I3") << QList<int>{2};
    QTest::newRow("mid-resize while shrinking") << 9 << 3 << operation << QStringLiteral("I5") << QList<int>{7};
    QTest::newRow("several in one signal") << 2 << 5 << sizeChanged << QString() << QList<int>{3, 9, 9, 40, 1, 2};
    QTest::newRow("from a refusal") << 6 << 40 << QStringLiteral("signalErrorDisplay") << QString()
                                    << QList<int>{3};
}

// Whatever a listener writes while a write is under way takes effect as if
// written after it, with its own signals.
void tst_SwitchFNum::writesFromListeners()
{
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(QString, signal);
    QFETCH(QString, port);
    QFETCH(QList<int>, inner);

    const auto reference = newBlock(m_loader);
    reference->setProperty("SwitchFNum", count);
    BlockJournal referenceJournal(reference.get());
    reference->setProperty("SwitchFNum", value);
    for (const int write : inner)
        reference->setProperty("SwitchFNum", write);

    resizeTo(count);
    CBlock *block = m_block.get();
    QList<int> countsSeen;
    QList<int> referenceCounts;
    onFirst(block, signal, port, this, [block, inner] {
        for (const int write : inner)
            block->setProperty("SwitchFNum", write);
    });
    // Every write, nested or not, shows its listeners the count stored
    // before it.
    connect(block, &CBlock::signalPortSizeChanged, this,
            [&] { countsSeen << block->property("SwitchFNum").toInt(); });
    m_block->setProperty("SwitchFNum", value);

    QCOMPARE(m_journal->take(), referenceJournal.entries());
    const int expected = reference->property("SwitchFNum").toInt();
    verifyConsistent(expected);
    QCOMPARE(portNames(m_block->inPorts()), portNames(reference->inPorts()));

    QList<int> stored = {count};
    for (const int write : QList<int>{value} + inner) {
        if (write >= 2 && write <= 32 && write != stored.last())
            stored << write;
    }
    stored.removeLast();
    QCOMPARE(countsSeen, stored);

    // Nothing that waited is kept once applied: a later plain write is
    // just that write.
    const int later = expected == 10 ? 11 : 10;
    m_block->setProperty("SwitchFNum", later);
    QCOMPARE(m_journal->take(), expectedJournal(expected, later));
    verifyConsistent(later);
}

void tst_SwitchFNum::deletionFromListeners_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("journal");

    const QString sizeChanged = QStringLiteral("signalPortSizeChanged");
    const QString operation = QStringLiteral("signalPortOperation");
    QTest::newRow("on the size change")
        << 2 << 4 << sizeChanged << QString()
        << QStringList{QStringLiteral("addInPort I3"), QStringLiteral("addInPort I4"), sizeChanged};
    QTest::newRow("while growing") << 2 << 9 << operation << QStringLiteral("I4")
                                   << QStringList{QStringLiteral("addInPort I3"), QStringLiteral("addInPort I4")};
    QTest::newRow("while shrinking") << 9 << 2 << operation << QStringLiteral("I3")
                                     << QStringList{QStringLiteral("removeInPort I3")};
    QTest::newRow("on a refusal") << 2 << 1 << QStringLiteral("signalErrorDisplay") << QString()
                                  << QStringList{refusal(TooFew)};
    // The listener's own write to 20 is under way when the block goes.
    QStringList pending = {QStringLiteral("addInPort I3"), QStringLiteral("addInPort I4"), sizeChanged};
    for (int k = 5; k <= 10; ++k)
        pending << QStringLiteral("addInPort I%1").arg(k);
    QTest::newRow("during a write that waited") << 2 << 4 << operation << QStringLiteral("I10") << pending;
}

// A diagram view may delete a block from any of its signals. Under the
// sanitizer build, any touch of the freed block fails this test.
void tst_SwitchFNum::deletionFromListeners()
{
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(QString, signal);
    QFETCH(QString, port);
    QFETCH(QStringList, journal);

    resizeTo(count);
    QPointer<CBlock> watched = m_block.get();
    // A write still waiting when the block goes is dropped with it.
    CBlock *block = m_block.get();
    connect(
        block, &CBlock::signalPortOperation, this, [block] { block->setProperty("SwitchFNum", 20); },
        Qt::DirectConnection);
    onFirst(block, signal, port, this, [this] { m_block.reset(); });
    block->setProperty("SwitchFNum", value);

    QVERIFY(watched.isNull());
    QCOMPARE(m_journal->take(), journal);
}

void tst_SwitchFNum::listenerThrows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("countAfter");

    const QString operation = QStringLiteral("signalPortOperation");
    QTest::newRow("on the size change") << 2 << 5 << QStringLiteral("signalPortSizeChanged") << QString() << 5;
    // The ports are finished as the write unwinds: taken away lowest first,
    // the inputs would otherwise keep a gap (I1..I3, I6..I9).
    QTest::newRow("while growing") << 2 << 8 << operation << QStringLiteral("I4") << 8;
    QTest::newRow("while shrinking") << 9 << 3 << operation << QStringLiteral("I5") << 3;
    QTest::newRow("on a refusal") << 6 << 40 << QStringLiteral("signalErrorDisplay") << QString() << 6;
}

// A host's slot that throws, caught by the host around its write: the
// exception reaches the writer, the block's count follows the ports it has,
// what the listener wrote before throwing is dropped, and the block goes on
// as a fresh one would.
void tst_SwitchFNum::listenerThrows()
{
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(QString, signal);
    QFETCH(QString, port);
    QFETCH(int, countAfter);

    resizeTo(count);
    CBlock *block = m_block.get();
    onFirst(block, signal, port, this, [block] {
        block->setProperty("SwitchFNum", 7);
        throw std::runtime_error("host slot failed");
    });
    bool caught = false;
    try {
        block->setProperty("SwitchFNum", value);
    } catch (const std::runtime_error &error) {
        caught = QByteArray(error.what()) == "host slot failed";
    }
    QVERIFY(caught);
    verifyConsistent(countAfter);
    QVERIFY(!m_journal->take().contains(QStringLiteral("addInPort I7")));

    for (const int next : {countAfter, 12, 3, 40}) {
        const int before = block->property("SwitchFNum").toInt();
        block->setProperty("SwitchFNum", next);
        QCOMPARE(m_journal->take(), expectedJournal(before, next));
    }
    verifyConsistent(3);

    // Writes from listeners wait again, and deletion from one is safe.
    onFirst(block, QStringLiteral("signalPortSizeChanged"), QString(), this,
            [block] { block->setProperty("SwitchFNum", 6); });
    block->setProperty("SwitchFNum", 4);
    verifyConsistent(6);
    onFirst(block, QStringLiteral("signalPortSizeChanged"), QString(), this, [this] { m_block.reset(); });
    block->setProperty("SwitchFNum", 9);
    QVERIFY(!m_block);
}

void tst_SwitchFNum::listenerThatAlwaysWritesAgain_data()
{
    QTest::addColumn<QString>("signal");
    QTest::newRow("toggles on every size change") << QStringLiteral("signalPortSizeChanged");
    QTest::newRow("rewrites every refusal") << QStringLiteral("signalErrorDisplay");
}

// A listener that writes again on every signal keeps the block busy as long
// as it goes on, as the same writes made one after another would; the
// block's memory stays flat meanwhile (seen here up to a cut-off the
// listener keeps itself).
void tst_SwitchFNum::listenerThatAlwaysWritesAgain()
{
    QFETCH(QString, signal);
    constexpr int Writes = 200000;
    CBlock *block = m_block.get();
    int writes = 0;
    size_t early = 0;
    size_t late = 0;
    const auto again = [&] {
        ++writes;
        if (writes == 1000)
            early = mallinfo2().uordblks;
        if (writes == Writes)
            late = mallinfo2().uordblks;
        if (writes < Writes)
            block->setProperty("SwitchFNum", signal.endsWith(QLatin1String("Display")) ? 40 : 3 - writes % 2);
    };
    if (signal == QLatin1String("signalPortSizeChanged"))
        connect(block, &CBlock::signalPortSizeChanged, this, again, Qt::DirectConnection);
    else
        connect(block, &CBlock::signalErrorDisplay, this, again, Qt::DirectConnection);
    disconnect(block, nullptr, m_journal.get(), nullptr);

    block->setProperty("SwitchFNum", signal.endsWith(QLatin1String("Display")) ? 40 : 3);
    QCOMPARE(writes, Writes);
    verifyConsistent(signal.endsWith(QLatin1String("Display")) || Writes % 2 == 0 ? 2 : 3);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator does not report the heap in use");
#endif
    // The old queue kept every applied write: 4 bytes each, 800 kB here.
    QVERIFY2(late < early + 64 * 1024, qPrintable(QStringLiteral("%1 bytes more").arg(qint64(late - early))));
}

QTEST_GUILESS_MAIN(tst_SwitchFNum)
#include "tst_switchfnum.moc"
