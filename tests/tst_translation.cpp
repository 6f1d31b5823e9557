// SPDX-License-Identifier: BSD-3-Clause
#include "blockjournal.h"
#include "loadedplugin.h"

#include <QTranslator>
#include <QtTest>

using namespace DivfTest;

// The shipped English translation, loaded from the host tree's
// translations folder as an editor installs it.
class tst_Translation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the other slots and skips them if it fails, so they can rely on
    // both members being loaded.
    void initTestCase();
    void eachTextInItsOwnContext_data();
    void eachTextInItsOwnContext();
    void blockSpeaksEnglish();
    void refusalsSpeakEnglish_data();
    void refusalsSpeakEnglish();

private:
    // Loaded once and shared by the tests. It is not installed in the application until a test
    // does so, and it has to be taken out again so that the next test starts with the source
    // texts.
    QTranslator m_english;
    QPluginLoader m_loader;
};

void tst_Translation::initTestCase()
{
    QVERIFY2(m_english.load(QStringLiteral(DIVF_QM_PATH)), DIVF_QM_PATH);
    QCOMPARE(m_english.language(), QStringLiteral("en"));
    QVERIFY2(instance(m_loader), qPrintable(m_loader.errorString()));
}

void tst_Translation::eachTextInItsOwnContext_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("otherContext");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");

    QTest::newRow("title") << QByteArray("QObject") << QByteArray("divfPlugin") << QStringLiteral("除(A)")
                           << QStringLiteral("Divide (A)");
    QTest::newRow("label") << QByteArray("divfPlugin") << QByteArray("QObject") << QStringLiteral("转换个数")
                           << QStringLiteral("Conversion count");
    QTest::newRow("too many") << QByteArray("divfPlugin") << QByteArray("QObject")
                              << QStringLiteral("输入个数不能超过32个！！！")
                              << QStringLiteral("The number of inputs cannot exceed 32!!!");
    QTest::newRow("too few") << QByteArray("divfPlugin") << QByteArray("QObject")
                             << QStringLiteral("输入值不能小于2")
                             << QStringLiteral("The input value cannot be less than 2");
    QTest::newRow("same") << QByteArray("divfPlugin") << QByteArray("QObject")
                          << QStringLiteral("输入值与现值相同")
                          << QStringLiteral("The input value is the same as the current value");
}

// Asks the translator directly instead of going through tr(), so a hit proves which context holds
// the text. An empty result means the context has no entry for it. For example, the "title" row
// must be found under QObject but not under divfPlugin or CBlock.
void tst_Translation::eachTextInItsOwnContext()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, otherContext);
    QFETCH(QString, source);
    QFETCH(QString, english);

    // translate() takes a char pointer and reads the source text as UTF-8, so the Chinese text has
    // to be encoded that way to match.
    const QByteArray text = source.toUtf8();
    QCOMPARE(m_english.translate(context, text), english);
    QVERIFY(m_english.translate(otherContext, text).isEmpty());
    QVERIFY(m_english.translate("CBlock", text).isEmpty());
}

// Separates text fixed at construction from text looked up on each call. The block is built with
// English installed, so its _ShowName property stays "Divide (A)" after the translator is removed,
// while showName() falls back to the source text.
void tst_Translation::blockSpeaksEnglish()
{
    QCoreApplication::installTranslator(&m_english);
    const auto block = newBlock(m_loader);
    // Removed ahead of QVERIFY, which leaves the function on failure and would otherwise keep
    // English installed for later tests.
    QCoreApplication::removeTranslator(&m_english);
    QVERIFY(block);

    QCOMPARE(block->property("_ShowName").toString(), QStringLiteral("Divide (A)"));
    QCOMPARE(block->showName(), QStringLiteral("除(A)"));

    QCoreApplication::installTranslator(&m_english);
    QCOMPARE(block->showName(), QStringLiteral("Divide (A)"));
    QCOMPARE(block->propertyShowName(QStringLiteral("SwitchFNum")), QStringLiteral("Conversion count"));
    // A property without a display label comes back under its own name, even with English
    // installed.
    QCOMPARE(block->propertyShowName(QStringLiteral("_ShowName")), QStringLiteral("_ShowName"));
    QCoreApplication::removeTranslator(&m_english);
}

void tst_Translation::refusalsSpeakEnglish_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message");
    // The three values sit just outside the range 2 to 32 or on the value a new block already has:
    // 33 is too many, 1 is too few, and 2 changes nothing.
    QTest::newRow("too many") << 33 << QStringLiteral("The number of inputs cannot exceed 32!!!");
    QTest::newRow("too few") << 1 << QStringLiteral("The input value cannot be less than 2");
    QTest::newRow("same") << 2 << QStringLiteral("The input value is the same as the current value");
}

void tst_Translation::refusalsSpeakEnglish()
{
    QFETCH(int, value);
    QFETCH(QString, message);

    const auto block = newBlock(m_loader);
    QVERIFY(block);
    BlockJournal journal(block.get());
    QCoreApplication::installTranslator(&m_english);
    // The translator has to be installed during the write, because the refusal message is produced
    // inside it. The journal is already listening, and the comparison below demands exactly one
    // entry.
    block->setProperty("SwitchFNum", value);
    QCoreApplication::removeTranslator(&m_english);
    QCOMPARE(journal.entries(), QStringList{QStringLiteral("signalErrorDisplay ") + message});
}

// Creates a QCoreApplication without any GUI, which is enough for installing translators.
QTEST_GUILESS_MAIN(tst_Translation)
#include "tst_translation.moc"
