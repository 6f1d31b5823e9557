#include "blockjournal.h"
#include "contexttranslator.h"
#include "divfloader.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QtTest>

#include <climits>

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
    void listenerSeesPreviousCount();
    void listenerOfRefusalSeesUnchangedBlock();
    void roundTripRestoresConstruction();
    void messagesFollowTranslator();
    void everyTransition();
    void randomizedWrites();
    void otherValueTypes_data();
    void otherValueTypes();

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
                             << QStringList{QStringLiteral("removeInPort I10"),
                                            QStringLiteral("removeInPort I11"),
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

void tst_SwitchFNum::listenerSeesPreviousCount()
{
    resizeTo(5);
    int countSeen = -1;
    QStringList portsSeen;
    connect(m_block.get(), &CBlock::signalPortSizeChanged, this, [&] {
        countSeen = m_block->property("SwitchFNum").toInt();
        portsSeen = portNames(m_block->inPorts());
    }, Qt::DirectConnection);

    m_block->setProperty("SwitchFNum", 8);
    QCOMPARE(countSeen, 5);
    QCOMPARE(portsSeen, inputNames(8));
    verifyConsistent(8);
}

void tst_SwitchFNum::listenerOfRefusalSeesUnchangedBlock()
{
    resizeTo(4);
    int countSeen = -1;
    QStringList portsSeen;
    connect(m_block.get(), &CBlock::signalErrorDisplay, this, [&] {
        countSeen = m_block->property("SwitchFNum").toInt();
        portsSeen = portNames(m_block->inPorts());
    }, Qt::DirectConnection);

    m_block->setProperty("SwitchFNum", 40);
    QCOMPARE(countSeen, 4);
    QCOMPARE(portsSeen, inputNames(4));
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

// Each refusal is translated when it happens, in the block's own context.
void tst_SwitchFNum::messagesFollowTranslator()
{
    ContextTranslator generic("QObject", QStringLiteral("generic:"));
    ContextTranslator own("divfPlugin", QStringLiteral("own:"));

    QCoreApplication::installTranslator(&generic);
    m_block->setProperty("SwitchFNum", 1);
    QCoreApplication::installTranslator(&own);
    m_block->setProperty("SwitchFNum", 33);
    m_block->setProperty("SwitchFNum", 2);
    QCoreApplication::removeTranslator(&own);
    QCoreApplication::removeTranslator(&generic);
    m_block->setProperty("SwitchFNum", 0);

    QCOMPARE(m_journal->take(), QStringList({refusal(TooFew),
                                             refusal(QStringLiteral("own:") + TooMany),
                                             refusal(QStringLiteral("own:") + Same),
                                             refusal(TooFew)}));
}

void tst_SwitchFNum::everyTransition()
{
    for (int from = 2; from <= 32; ++from) {
        for (int to = 2; to <= 32; ++to) {
            resizeTo(from);
            m_block->setProperty("SwitchFNum", to);
            const QStringList journal = m_journal->take();
            if (journal != expectedJournal(from, to))
                QFAIL(qPrintable(QStringLiteral("%1 -> %2: %3").arg(from).arg(to)
                                     .arg(journal.join(QStringLiteral(", ")))));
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
                                 .arg(i).arg(value).arg(count).arg(seed)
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
    QTest::newRow("string beyond int") << QVariant(QStringLiteral("99999999999")) << QStringList{refusal(TooMany)} << 4;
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

QTEST_GUILESS_MAIN(tst_SwitchFNum)
#include "tst_switchfnum.moc"
