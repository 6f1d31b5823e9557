#include "divfloader.h"
#include "elfreader.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

using namespace DivfTest;

// The shipped binaries as a distribution and the editor's loader see them.
namespace {

// The dynamic symbols a library defines, as `nm -D --defined-only` lists them.
QStringList definedSymbols(const QString &path, bool demangle)
{
    QProcess nm;
    QStringList arguments{QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral("--format=posix")};
    if (demangle)
        arguments << QStringLiteral("-C");
    nm.start(QStringLiteral("nm"), arguments << path);
    if (!nm.waitForFinished() || nm.exitCode() != 0)
        return {QStringLiteral("nm failed: ") + nm.errorString()};

    QStringList symbols;
    const QStringList lines = QString::fromLocal8Bit(nm.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // posix format: NAME TYPE VALUE [SIZE]; a demangled name has blanks.
        const int type = line.lastIndexOf(QRegularExpression(QStringLiteral(" [A-Za-z] ")));
        if (type > 0)
            symbols << line.left(type);
    }
    symbols.sort();
    return symbols;
}

} // namespace

class tst_Binary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pluginExportsOnlyEntryPoints();
    void hostLibraryExportsOnlyItsClasses();
    void hardening_data();
    void hardening();
    void findsHostLibraryBesideIt_data();
    void findsHostLibraryBesideIt();
};

void tst_Binary::pluginExportsOnlyEntryPoints()
{
    QCOMPARE(definedSymbols(pluginPath(), false),
             QStringList({QStringLiteral("qt_plugin_instance"), QStringLiteral("qt_plugin_query_metadata")}));
}

// What hosts and plug-ins link against, and none of Qt's inline code.
void tst_Binary::hostLibraryExportsOnlyItsClasses()
{
    const QStringList symbols = definedSymbols(QStringLiteral(FBD_BLOCK_PATH), true);
    QVERIFY(symbols.contains(QStringLiteral("CBlock::staticMetaObject")));
    QVERIFY(symbols.contains(QStringLiteral("CPort::CPort(CBlock*, QString, EPortDataType)")));
    // Beside ours: the weak RTTI a debug build emits for Qt's exported
    // classes, and the "__odr_asan." marker AddressSanitizer adds to each
    // exported global.
    const QRegularExpression ours(QStringLiteral(
        "^(CBlock::|CPort::|(vtable|typeinfo|typeinfo name) for CBlock$|typeinfo (name )?for Q\\w+$"
        "|__odr_asan\\._ZN6CBlock)"));
    const QStringList linker = {QStringLiteral("__bss_start"), QStringLiteral("_edata"), QStringLiteral("_end")};
    for (const QString &symbol : symbols)
        QVERIFY2(ours.match(symbol).hasMatch() || linker.contains(symbol), qPrintable(symbol));
}

void tst_Binary::hardening_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plug-in") << pluginPath();
    QTest::newRow("host library") << QStringLiteral(FBD_BLOCK_PATH);
}

void tst_Binary::hardening()
{
    QFETCH(QString, path);
    ElfReader elf;
    QVERIFY2(elf.load(path), qPrintable(elf.errorString()));

    const Elf64_Phdr *stack = elf.programHeader(PT_GNU_STACK);
    QVERIFY2(stack, "no PT_GNU_STACK: the loader would assume an executable stack");
    QVERIFY2(!(stack->p_flags & PF_X), "executable stack");
    QVERIFY2(elf.hasProgramHeader(PT_GNU_RELRO), "no RELRO segment");
    const bool bindNow = (elf.dynamicValue(DT_FLAGS) & DF_BIND_NOW)
        || (elf.dynamicValue(DT_FLAGS_1) & DF_1_NOW) || elf.hasDynamic(DT_BIND_NOW);
    QVERIFY2(bindNow, "lazy binding: RELRO is only partial");
    QVERIFY2(!elf.hasDynamic(DT_TEXTREL) && !(elf.dynamicValue(DT_FLAGS) & DF_TEXTREL),
             "text relocations");
    QVERIFY2(elf.undefinedSymbols().contains("__stack_chk_fail"), "built without stack protector");
}

void tst_Binary::findsHostLibraryBesideIt_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plug-in") << pluginPath();
}

// The plug-in names fbd_block relative to itself, so the editor's loader
// finds it without LD_LIBRARY_PATH, in the build tree as after installation.
void tst_Binary::findsHostLibraryBesideIt()
{
    QFETCH(QString, path);
    ElfReader elf;
    QVERIFY2(elf.load(path), qPrintable(elf.errorString()));

    const QList<QByteArray> runPath = elf.dynamicStrings(DT_RUNPATH) + elf.dynamicStrings(DT_RPATH);
    QCOMPARE(runPath, QList<QByteArray>{"$ORIGIN/../lib"});
    const QByteArray hostLibrary = QFileInfo(QStringLiteral(FBD_BLOCK_PATH)).fileName().toLatin1();
    QVERIFY(elf.dynamicStrings(DT_NEEDED).contains(hostLibrary));
    QVERIFY(QFileInfo::exists(QFileInfo(path).absolutePath() + QStringLiteral("/../lib/")
                              + QString::fromLatin1(hostLibrary)));
}

QTEST_GUILESS_MAIN(tst_Binary)
#include "tst_binary.moc"
