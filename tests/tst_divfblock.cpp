// SPDX-License-Identifier: BSD-3-Clause
#include "consistency.h"
#include "contexttranslator.h"
#include "loadedplugin.h"

#include <QtTest>

using namespace DivfTest;

// A newly placed division block as the editor's palette and property editor
// see it.
class tst_DivfBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the others and skips them all if it fails, so the later tests
    // can use m_loader without checking it again.
    void initTestCase();
    void newBlockPorts();
    void dynamicProperties();
    void identity();
    void propertyShowName_data();
    void propertyShowName();
    void translationContexts_data();
    void translationContexts();
    void showNameKeepsLanguageOfConstruction();

private:
    // Shared by the whole run: the tests load the plugin through it once, but each test asks
    // newBlock() for its own block, so property changes can't leak between them.
    QPluginLoader m_loader;
};

void tst_DivfBlock::initTestCase()
{
    QVERIFY2(instance(m_loader), qPrintable(m_loader.errorString()));
}

void tst_DivfBlock::newBlockPorts()
{
    const auto block = newBlock(m_loader);
    QVERIFY(block);

    QCOMPARE(portNames(block->inPorts()), QStringList({QStringLiteral("I1"), QStringLiteral("I2")}));
    QCOMPARE(portNames(block->outPorts()), QStringList({QStringLiteral("O1")}));
    // Joining both lists puts I1, I2 and O1 through the same checks. A failed QCOMPARE returns
    // from the test, so only the first bad port is reported.
    const QVector<CPort> all = block->inPorts() + block->outPorts();
    for (const CPort &port : all) {
        QCOMPARE(int(port.dataType()), 1);
        QCOMPARE(port.owner(), block.get());
    }
    QCOMPARE(block->property("SwitchFNum"), QVariant(2));
}

void tst_DivfBlock::dynamicProperties()
{
    const auto block = newBlock(m_loader);
    QVERIFY(block);

    // List comparison is order-sensitive, and QObject reports dynamic properties in the order they
    // were first set. Setting _ValueEditType_SwitchFNum before _ShowName would fail here, as would
    // adding a third property.
    QCOMPARE(block->dynamicPropertyNames(), QList<QByteArray>({"_ShowName", "_ValueEditType_SwitchFNum"}));
    const QVariant showName = block->property("_ShowName");
    // The type is checked apart from the value because QVariant converts on request: a stored
    // string "1" would also pass a bare toInt() comparison below.
    QCOMPARE(showName.userType(), int(QMetaType::QString));
    QCOMPARE(showName.toString(), QStringLiteral("除(A)"));
    const QVariant editType = block->property("_ValueEditType_SwitchFNum");
    QCOMPARE(editType.userType(), int(QMetaType::Int));
    QCOMPARE(editType.toInt(), 1);
}

void tst_DivfBlock::identity()
{
    const auto block = newBlock(m_loader);
    QVERIFY(block);

    QCOMPARE(block->blockName(), QStringLiteral("divf"));
    QCOMPARE(block->showName(), QStringLiteral("除(A)"));
    // Answers are the same however often the host asks.
    QCOMPARE(block->blockName(), QStringLiteral("divf"));
    QCOMPARE(block->showName(), QStringLiteral("除(A)"));
    QVERIFY(block->selfCheck().isNull());
}

// Only the exact name SwitchFNum maps to a label. The other rows expect their input back
// unchanged, which rules out case folding, trimming and prefix matching in the lookup.
void tst_DivfBlock::propertyShowName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");

    QTest::newRow("own property") << QStringLiteral("SwitchFNum") << QStringLiteral("转换个数");
    QTest::newRow("lower case") << QStringLiteral("switchfnum") << QStringLiteral("switchfnum");
    QTest::newRow("trailing blank") << QStringLiteral("SwitchFNum ") << QStringLiteral("SwitchFNum ");
    QTest::newRow("leading blank") << QStringLiteral(" SwitchFNum") << QStringLiteral(" SwitchFNum");
    QTest::newRow("prefix only") << QStringLiteral("Switch") << QStringLiteral("Switch");
    QTest::newRow("dynamic property") << QStringLiteral("_ShowName") << QStringLiteral("_ShowName");
    QTest::newRow("editor kind") << QStringLiteral("_ValueEditType_SwitchFNum")
                                 << QStringLiteral("_ValueEditType_SwitchFNum");
    QTest::newRow("inherited property") << QStringLiteral("objectName") << QStringLiteral("objectName");
    QTest::newRow("empty") << QString(QLatin1String("")) << QString(QLatin1String(""));
}

void tst_DivfBlock::propertyShowName()
{
    QFETCH(QString, name);
    QFETCH(QString, label);

    const auto block = newBlock(m_loader);
    QVERIFY(block);
    QCOMPARE(block->propertyShowName(name), label);
}

// Each row names the one context the translator answers for, and the "T:" prefix shows which text
// was looked up there. With QObject, showName() becomes "T:除(A)" while the property label stays
// plain; with divfPlugin it is the other way round.
void tst_DivfBlock::translationContexts_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QString>("showName");
    QTest::addColumn<QString>("label");

    const QString title = QStringLiteral("除(A)");
    const QString label = QStringLiteral("转换个数");
    QTest::newRow("generic context") << QByteArray("QObject") << QStringLiteral("T:") + title << label;
    QTest::newRow("class context") << QByteArray("divfPlugin") << title << QStringLiteral("T:") + label;
    QTest::newRow("base class context") << QByteArray("CBlock") << title << label;
    // Differs from divfPlugin only in its first letter, so neither text may change: contexts match
    // case-sensitively.
    QTest::newRow("context in other case") << QByteArray("DivfPlugin") << title << label;
}

void tst_DivfBlock::translationContexts()
{
    QFETCH(QByteArray, context);
    QFETCH(QString, showName);
    QFETCH(QString, label);

    const auto block = newBlock(m_loader);
    QVERIFY(block);
    // The block already exists when the translator is installed, so a prefix in the results proves
    // that both methods translate at call time. If a comparison fails and returns early, the
    // QTranslator destructor still uninstalls it, leaving later tests unaffected.
    ContextTranslator translator(context, QStringLiteral("T:"));
    QCoreApplication::installTranslator(&translator);

    QCOMPARE(block->showName(), showName);
    QCOMPARE(block->propertyShowName(QStringLiteral("SwitchFNum")), label);

    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(block->showName(), QStringLiteral("除(A)"));
}

// The _ShowName property is a snapshot taken while the block is built, whereas showName()
// translates anew on each call. The two can therefore differ once the language changes.
void tst_DivfBlock::showNameKeepsLanguageOfConstruction()
{
    ContextTranslator translator("QObject", QStringLiteral("T:"));
    // Must be created before the translator is installed, so that its property holds the
    // untranslated title.
    const auto before = newBlock(m_loader);
    QVERIFY(before);

    QCoreApplication::installTranslator(&translator);
    const auto after = newBlock(m_loader);
    QCOMPARE(before->property("_ShowName").toString(), QStringLiteral("除(A)"));
    QCOMPARE(before->showName(), QStringLiteral("T:除(A)"));
    QCOMPARE(after->property("_ShowName").toString(), QStringLiteral("T:除(A)"));

    // Removing the translator checks the opposite direction: the second block keeps "T:除(A)" in
    // its property, though showName() is back to the source text.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(after->property("_ShowName").toString(), QStringLiteral("T:除(A)"));
    QCOMPARE(after->showName(), QStringLiteral("除(A)"));
}

// Creates a QCoreApplication, which installing translators relies on, without needing a display.
QTEST_GUILESS_MAIN(tst_DivfBlock)
#include "tst_divfblock.moc"
