// SPDX-License-Identifier: BSD-3-Clause
#include "loadedplugin.h"
#include "qtmajor.h"

#include <QRegularExpression>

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
    QStringList arguments{QStringLiteral("-D"), QStringLiteral("--defined-only"),
                          QStringLiteral("--format=posix")};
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

// What `readelf -W OPTION` prints for a file, or an empty string.
QString readelf(const QString &option, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("readelf"), {QStringLiteral("-W"), option, path});
    if (!process.waitForFinished() || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The program headers of that type, as readelf lists them.
QStringList programHeaders(const QString &path, const QString &type)
{
    const QStringList lines = readelf(QStringLiteral("-l"), path).split(QLatin1Char('\n'));
    return lines.filter(QRegularExpression(QStringLiteral("^\\s*") + type + QStringLiteral("\\s")));
}

// The values of one dynamic tag, as readelf prints them after the tag,
// for example "Flags: BIND_NOW" or "Library runpath: [$ORIGIN/../lib]".
QStringList dynamicEntries(const QString &path, const QString &tag)
{
    QStringList values;
    const QRegularExpression entry(QStringLiteral("^\\s*0x[0-9a-f]+\\s+\\(") + tag
                                       + QStringLiteral("\\)\\s+(.*)$"),
                                   QRegularExpression::MultilineOption);
    auto it = entry.globalMatch(readelf(QStringLiteral("-d"), path));
    while (it.hasNext())
        values << it.next().captured(1).trimmed();
    return values;
}

// The text between brackets in "Shared library: [libx.so.1]".
QStringList bracketed(const QStringList &values)
{
    QStringList inside;
    for (const QString &value : values) {
        const int open = value.indexOf(QLatin1Char('['));
        inside << value.mid(open + 1, value.lastIndexOf(QLatin1Char(']')) - open - 1);
    }
    return inside;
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
    QCOMPARE(definedSymbols(pluginPath(), false), pluginEntryPoints());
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
    const QRegularExpression ours(
        QStringLiteral("^(CBlock::|CPort::|(vtable|typeinfo|typeinfo name) for CBlock$|typeinfo (name )?for Q\\w+$"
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
    QVERIFY2(!readelf(QStringLiteral("-h"), path).isEmpty(), "readelf cannot read it");

    const QStringList stack = programHeaders(path, QStringLiteral("GNU_STACK"));
    QVERIFY2(stack.size() == 1, "no PT_GNU_STACK: the loader would assume an executable stack");
    // The flags column, before the alignment: "RW " and not "RWE".
    const QRegularExpression flagsColumn(QStringLiteral("\\s([R ][W ][E ])\\s+0x[0-9a-f]+$"));
    const QRegularExpressionMatch stackFlags = flagsColumn.match(stack.first());
    QVERIFY2(stackFlags.hasMatch(), qPrintable(stack.first()));
    QVERIFY2(!stackFlags.captured(1).contains(QLatin1Char('E')), "executable stack");
    QVERIFY2(!programHeaders(path, QStringLiteral("GNU_RELRO")).isEmpty(), "no RELRO segment");
    const QString flags = (dynamicEntries(path, QStringLiteral("FLAGS"))
                           + dynamicEntries(path, QStringLiteral("FLAGS_1")))
                              .join(QLatin1Char(' '));
    QVERIFY2(flags.contains(QLatin1String("BIND_NOW")) || flags.contains(QLatin1String("NOW")),
             "lazy binding: RELRO is only partial");
    QVERIFY2(!flags.contains(QLatin1String("TEXTREL"))
                 && dynamicEntries(path, QStringLiteral("TEXTREL")).isEmpty(),
             "text relocations");

    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--undefined-only"), path});
    QVERIFY(nm.waitForFinished() && nm.exitCode() == 0);
    QVERIFY2(nm.readAllStandardOutput().contains("__stack_chk_fail"), "built without stack protector");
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
    const QStringList runPath = bracketed(dynamicEntries(path, QStringLiteral("RUNPATH"))
                                          + dynamicEntries(path, QStringLiteral("RPATH")));
    QCOMPARE(runPath, QStringList{QStringLiteral("$ORIGIN/../lib")});
    const QString hostLibrary = QFileInfo(QStringLiteral(FBD_BLOCK_PATH)).fileName();
    QVERIFY(bracketed(dynamicEntries(path, QStringLiteral("NEEDED"))).contains(hostLibrary));
    QVERIFY(QFileInfo::exists(QFileInfo(path).absolutePath() + QStringLiteral("/../lib/") + hostLibrary));
}

QTEST_GUILESS_MAIN(tst_Binary)
#include "tst_binary.moc"
