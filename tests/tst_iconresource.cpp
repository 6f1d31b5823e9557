// SPDX-License-Identifier: BSD-3-Clause
#include "loadedplugin.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace DivfTest;

namespace {
// Qt resource path that resolves only while the plug-in is loaded; tests reading it must run
// between initTestCase and goneAfterUnload.
const QString IconPath = QStringLiteral(":/icon/divf.png");
}

// The icon the editor's palette shows: embedded in the plug-in, there from
// load to unload. This test also carries a file of its own under :/icon/,
// as another library of the editor might.
class tst_IconResource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in declaration order, and the order matters. The loader opened here
    // serves every later test, presentOnLoadBeforeAnyInstance has to come before blockIcon makes
    // an instance, and goneAfterUnload ends the library's life, so a new test belongs above it.
    void initTestCase();
    void presentOnLoadBeforeAnyInstance();
    void addsOneFolderAndOneFile();
    void letterCaseMatters_data();
    void letterCaseMatters();
    void pngChunks();
    void generatorDrawsCommittedIcon();
    void pixels_data();
    void pixels();
    void blockIcon();
    void goneAfterUnload();

private:
    QPluginLoader m_loader;
    // Root listing taken while the plug-in is loaded, by addsOneFolderAndOneFile; goneAfterUnload
    // compares against it.
    QStringList m_rootLoaded;
    // Names under :/icon before the load: the baseline for what the plug-in adds and for what must
    // remain after it.
    QStringList m_iconBefore;
};

void tst_IconResource::initTestCase()
{
    // The icon has to be absent first, or finding it later would not show that the plug-in brought
    // it.
    QVERIFY(!QFile::exists(IconPath));
    QVERIFY(QFile::exists(QStringLiteral(":/icon/other.png")));
    m_iconBefore = QDir(QStringLiteral(":/icon")).entryList();

    m_loader.setFileName(pluginPath());
    m_loader.setLoadHints(QLibrary::LoadHints()); // allow a real unload
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
}

void tst_IconResource::presentOnLoadBeforeAnyInstance()
{
    // Only load() has run so far, without a call to instance(), so the resource must have been
    // registered by loading the library itself.
    QVERIFY(QFile::exists(IconPath));
    const QImage image(IconPath);
    QCOMPARE(image.size(), QSize(30, 30));
    QVERIFY(image.hasAlphaChannel());
    QVERIFY(QFile::exists(QStringLiteral(":/icon/other.png")));
}

void tst_IconResource::addsOneFolderAndOneFile()
{
    // At the root the plug-in brings only "icon", which this test has too;
    // goneAfterUnload checks that nothing else at the root goes with it.
    m_rootLoaded = QDir(QStringLiteral(":/")).entryList();
    QVERIFY(m_rootLoaded.contains(QStringLiteral("icon")));
    QStringList icons = QDir(QStringLiteral(":/icon")).entryList();
    // Subtracting the baseline leaves what the load added: with other.png before and divf.png,
    // other.png now, divf.png remains.
    for (const QString &name : qAsConst(m_iconBefore))
        icons.removeOne(name);
    QCOMPARE(icons, QStringList{QStringLiteral("divf.png")});
}

void tst_IconResource::letterCaseMatters_data()
{
    // Each path differs from IconPath in letter case alone.
    QTest::addColumn<QString>("path");
    QTest::newRow("file name") << QStringLiteral(":/icon/Divf.png");
    QTest::newRow("all capitals") << QStringLiteral(":/icon/DIVF.PNG");
    QTest::newRow("suffix") << QStringLiteral(":/icon/divf.PNG");
    QTest::newRow("folder") << QStringLiteral(":/Icon/divf.png");
}

void tst_IconResource::letterCaseMatters()
{
    QFETCH(QString, path);
    // Checked first so that a missing variant is due to its case and not to a missing icon.
    QVERIFY(QFile::exists(IconPath));
    QVERIFY(!QFile::exists(path));
}

// A plain 30 x 30 RGBA PNG at 72 dpi, with just the chunks it needs: no
// text, gamma or colour profile.
void tst_IconResource::pngChunks()
{
    QImageReader reader(IconPath);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(30, 30));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);
    // 72 dots per inch divided by 0.0254 m per inch is 2834.6, held as the whole number 2834.
    QCOMPARE(image.dotsPerMeterX(), 2834);
    QCOMPARE(image.dotsPerMeterY(), 2834);
    QVERIFY(image.textKeys().isEmpty());

    // Qt's reader does not tell which chunks there are.
    QFile file(IconPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    QStringList chunks;
    // Chunks start after the 8-byte signature. Each is a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte CRC, hence 12 plus the length. IHDR holds 13 bytes, so the walk goes
    // from 8 to 33. The loop condition keeps the length and type reads inside the file.
    for (int at = 8; at + 8 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        chunks << QString::fromLatin1(png.mid(at + 4, 4));
        at += 12 + int(length);
    }
    // Order and number count too: a second IDAT or an added tEXt chunk fails here.
    QCOMPARE(chunks,
             QStringList({QStringLiteral("IHDR"), QStringLiteral("pHYs"), QStringLiteral("IDAT"),
                          QStringLiteral("IEND")}));
    // 8 bits per channel, not a palette: what the IHDR says beyond the size.
    QCOMPARE(png.mid(24, 5), QByteArray("\x08\x06\x00\x00\x00", 5));
}

// The committed icon is what its script draws, pixel for pixel (the bytes
// may differ with the zlib that compressed them).
void tst_IconResource::generatorDrawsCommittedIcon()
{
#ifndef PYTHON_EXECUTABLE
    QSKIP("no Python 3 found at configure time");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString drawn = dir.filePath(QStringLiteral("divf.png"));
    QProcess script;
    script.start(QStringLiteral(PYTHON_EXECUTABLE), {QStringLiteral(DIVF_ICON_SCRIPT), drawn});
    // Also false when the interpreter cannot be started, so the exit code below belongs to a
    // finished run.
    QVERIFY(script.waitForFinished());
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());

    // Read from the source tree, not from the loaded plug-in's resource.
    const QImage committed(QStringLiteral(DIVF_ICON_SOURCE));
    const QImage regenerated(drawn);
    QVERIFY(!committed.isNull() && !regenerated.isNull());
    // One common format on both sides, so that a difference in how the files store pixels does not
    // count as a difference in the drawing.
    QVERIFY2(committed.convertToFormat(QImage::Format_ARGB32)
                 == regenerated.convertToFormat(QImage::Format_ARGB32),
             "divf.png is not what make_icon.py draws; run the script and commit the result");
#endif
}

void tst_IconResource::pixels_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRgb>("colour");

    // Colours are red, green, blue, alpha. The ground has alpha 0, which pixels() treats as a case
    // of its own.
    const QRgb frame = qRgba(0x1f, 0x1f, 0x1f, 0xff);
    const QRgb glyph = qRgba(0, 0, 0, 0xff);
    const QRgb stroke = qRgba(0x1c, 0x1f, 0x24, 0xff);
    const QRgb ground = qRgba(0, 0, 0, 0);

    // Points are column then row, counted from 0, so 29 is the last of either.
    QTest::newRow("frame top") << QPoint(15, 0) << frame;
    QTest::newRow("frame top inner") << QPoint(15, 1) << frame;
    QTest::newRow("frame left") << QPoint(0, 15) << frame;
    QTest::newRow("frame right") << QPoint(28, 15) << frame;
    QTest::newRow("frame bottom") << QPoint(10, 29) << frame;
    QTest::newRow("rounded corner") << QPoint(0, 0) << ground;
    QTest::newRow("ground inside frame") << QPoint(2, 15) << ground;
    QTest::newRow("ground upper right") << QPoint(25, 5) << ground;
    QTest::newRow("ground lower left") << QPoint(5, 25) << ground;
    QTest::newRow("ground centre off stroke") << QPoint(12, 9) << ground;
    QTest::newRow("a bowl") << QPoint(5, 10) << glyph;
    QTest::newRow("a stem") << QPoint(10, 7) << glyph;
    QTest::newRow("a top") << QPoint(7, 5) << glyph;
    QTest::newRow("stroke centre") << QPoint(14, 14) << stroke;
    QTest::newRow("stroke low") << QPoint(8, 20) << stroke;
    QTest::newRow("stroke high") << QPoint(20, 8) << stroke;
    QTest::newRow("b stem top") << QPoint(17, 16) << glyph;
    QTest::newRow("b bowl") << QPoint(21, 21) << glyph;
    QTest::newRow("b base") << QPoint(19, 24) << glyph;
    QTest::newRow("b open counter") << QPoint(19, 21) << ground;
}

void tst_IconResource::pixels()
{
    QFETCH(QPoint, at);
    QFETCH(QRgb, colour);

    const QImage image = QImage(IconPath).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(30, 30));
    const QRgb actual = image.pixel(at);
    // A fully transparent pixel shows no colour, so only its alpha is compared. Others are
    // compared as text such as #ff1f1f1f for the frame, which makes a failure readable.
    if (qAlpha(colour) == 0)
        QCOMPARE(qAlpha(actual), 0);
    else
        QCOMPARE(QColor::fromRgba(actual).name(QColor::HexArgb), QColor::fromRgba(colour).name(QColor::HexArgb));
}

void tst_IconResource::blockIcon()
{
    CBlock *block = instance(m_loader);
    QVERIFY2(block, qPrintable(m_loader.errorString()));
    const QIcon icon = block->blockIcon();
    QVERIFY(!icon.isNull());
    // A single size means the 30 x 30 pixmap below is the embedded picture, not one scaled from
    // another.
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(30, 30)});
    // Pixmaps commonly hold premultiplied pixels, so both sides are brought to that form before
    // comparing.
    QCOMPARE(icon.pixmap(30, 30).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             QImage(IconPath).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void tst_IconResource::goneAfterUnload()
{
    // Fails if another loader in this process still holds the library, since the code would then
    // stay mapped.
    QVERIFY2(m_loader.unload(), qPrintable(m_loader.errorString()));
    QVERIFY(!m_loader.isLoaded());
    QVERIFY(!QFile::exists(IconPath));
    QVERIFY(QImage(IconPath).isNull());
    QCOMPARE(QDir(QStringLiteral(":/icon")).entryList(), m_iconBefore);
    // Takes away every name still at the root; what is left vanished with the plug-in. "icon" must
    // not be left over, because this test's own other.png keeps that folder alive.
    QStringList removedFromRoot = m_rootLoaded;
    for (const QString &name : QDir(QStringLiteral(":/")).entryList())
        removedFromRoot.removeOne(name);
    QCOMPARE(removedFromRoot, QStringList());
    QVERIFY(QFile::exists(QStringLiteral(":/icon/other.png")));
}

QTEST_MAIN(tst_IconResource)
#include "tst_iconresource.moc"
