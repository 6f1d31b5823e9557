// SPDX-License-Identifier: BSD-3-Clause
#include "divfline.h"
#include "qtmajor.h"
#include "textpattern.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stdout of `list` when the division block is the sole block that loads. Rows that expect a
// second block append its line to this one, so anything else on stdout fails them. It is also
// handed to `textPattern` as an expected text, so its wording has to suit that syntax.
const QString DivfLine = DivfTest::divfListLine();

// The signal a fault in the loader ends the child with: the sanitizers
// of that build catch the fault and abort (abort_on_error).
#if defined(__SANITIZE_ADDRESS__)
constexpr int FaultSignal = SIGABRT;
#else
// Used for the library with the damaged dynamic section. The hostile library's crash rows expect
// SIGILL (4) instead, in either build.
constexpr int FaultSignal = SIGSEGV;
#endif

// What one run of the tool left behind. `exitCode` keeps its -1 when the run did not end normally;
// the rows expect 0, 1 or 2, so -1 fails every comparison with them, and `err` then says what went
// wrong.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// `setting` runs the tool in a changed world: "env:NAME=VALUE" (an empty
// VALUE unsets NAME), "stdout:FILE", "closed stdout", "ulimit:BLOCKS"
// (file-size limit) or "unprivileged" (as nobody when the tests run as
// root, so that file permissions hold). The tool runs in a UTF-8 locale
// unless the setting says otherwise.
Run fbdInspect(const QStringList &arguments, const QString &setting = QString())
{
    // The child gets a copy of this process's environment, with LC_ALL fixed before the setting is
    // looked at. The order matters: "env:LC_ALL=en_US.UTF-8" has to overwrite the default, not be
    // overwritten by it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QString program = QStringLiteral(FBD_INSPECT_PATH);
    QStringList programArguments = arguments;
    QProcess process;
    if (setting.startsWith(QLatin1String("env:"))) {
        const QString assignment = setting.mid(4);
        const int equals = assignment.indexOf(QLatin1Char('='));
        // The "=" is the last character when the value is empty. "XDG_RUNTIME_DIR=" has 16
        // characters and its "=" at index 15, so the name is removed, which is not the same as
        // setting it to an empty text. The first "=" splits, so a value may hold more of them. The
        // assignment must contain one: without it the whole text would become both name and value.
        if (equals == assignment.size() - 1)
            environment.remove(assignment.left(equals));
        else
            environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    } else if (setting == QLatin1String("closed stdout")) {
        // `sh -c` takes the word after the script as `$0` and the rest as `$@`, so the program and
        // its arguments pass through without being quoted or split again. `exec` puts the tool in
        // the shell's place, so the exit status read below is the tool's own, and `>&-` starts it
        // with descriptor 1 closed.
        programArguments = QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >&-"), program}
            + arguments;
        program = QStringLiteral("/bin/sh");
    } else if (setting.startsWith(QLatin1String("stdout:"))) {
        // Has to be set before `start`. The output then goes to the file and not into the pipe, so
        // `run.out` is empty for these rows whatever the tool wrote.
        process.setStandardOutputFile(setting.mid(7));
    } else if (setting.startsWith(QLatin1String("ulimit:"))) {
        // The limit is inherited across `exec`; with `&&`, a limit that cannot be set ends the run
        // instead of starting the tool without it. POSIX counts in blocks of 512 bytes, so
        // "ulimit:1" allows files of 512 bytes. It applies to regular files, so the pipes for
        // stdout and stderr are not cut short.
        programArguments = QStringList{QStringLiteral("-c"),
                                       QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(setting.mid(7)),
                                       program}
            + arguments;
        program = QStringLiteral("/bin/sh");
    } else if (setting == QLatin1String("unprivileged") && ::geteuid() == 0) {
        // `setpriv` wants to be told what becomes of the supplementary groups when it changes the
        // group; clearing them also keeps root's groups from granting access. "--" ends its
        // options, so that the tool's options stay the tool's. Without root this branch is passed
        // over and the tool runs as the current user, for whom file permissions hold already.
        programArguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                       QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
            + arguments;
        program = QStringLiteral("setpriv");
    }

    process.setProcessEnvironment(environment);
    process.start(program, programArguments);
    Run run;
    // A program that cannot be started, one still running after 60 seconds and one ended by a
    // signal all end up here. A process still running is killed when `process` goes out of scope
    // on return.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        run.err = QStringLiteral("did not finish normally: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A missing array gives an empty list and a port without a name gives an empty string, so gaps in
// the JSON show up in the caller's comparison.
QStringList names(const QJsonArray &ports)
{
    QStringList list;
    for (const QJsonValue &port : ports)
        list << port[QLatin1String("name")].toString();
    return list;
}

// A plug-ins folder `name` under `root` holding a copy of the division
// block, with the build's lib/ beside it as in a host tree.
bool addPluginsFolder(const QString &root, const QString &name)
{
    // May be called repeatedly for one root with different names: the link to lib/ is made by the
    // first call and found by the later ones. A name can be used once, because `mkdir` fails for a
    // folder that exists.
    const QDir dir(root);
    if (!dir.exists(QStringLiteral("lib"))
        && !QFile::link(QStringLiteral(FBD_LIB_DIR), dir.filePath(QStringLiteral("lib"))))
        return false;
    // The plug-in is copied, not linked, so that its own location is the new folder and a run path
    // of the form `$ORIGIN/../lib` leads to the lib/ beside it. It also lets a test overwrite the
    // copy without touching the build.
    return dir.mkdir(name)
        && QFile::copy(QStringLiteral(DIVF_PLUGIN_PATH), dir.filePath(name + QStringLiteral("/libdivfplugin.so")));
}

// Every entry under `root` with its kind, size, permissions and, for files
// this process can read, the hash of its content.
QStringList treeState(const QString &root)
{
    // Taken before and after a run and compared whole. Modification times are left out, so a file
    // rewritten with the same bytes counts as unchanged. `QDir::System` is what brings FIFOs and
    // broken links into the list. Links to folders are not followed, so the contents of lib/ are
    // not walked.
    QStringList state;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = path.mid(root.size()) + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ')
            + QString::number(info.permissions(), 16);
        QFile file(path);
        // The order of these tests matters: opening a FIFO for reading would block without a
        // writer, and `isFile` rules it out before `open` is tried. Links are left unhashed
        // because their target may lie outside the tree. A file that cannot be opened keeps its
        // entry, without a hash.
        if (info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly))
            entry += QLatin1Char(' ')
                + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        state << entry;
    }
    // The iterator promises no order, so two walks of an unchanged tree could differ without this.
    state.sort();
    return state;
}

// The built plug-in with a damaged dynamic section: its metadata still
// reads, but the dynamic loader faults while loading it.
QByteArray crashingCopy(const QString &plugin)
{
    // Returns an empty array when any step fails, which the caller checks. `-W` keeps each section
    // header on one line, and the expression below needs that, as it reads name, type, address,
    // offset and size in a row. The address is matched but not captured.
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-W"), QStringLiteral("-S"), plugin});
    if (!readelf.waitForFinished())
        return QByteArray();
    const QString sections = QString::fromLatin1(readelf.readAllStandardOutput());
    const QRegularExpression dynamic(
        QStringLiteral("\\.dynamic\\s+DYNAMIC\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s+([0-9a-f]+)"));
    const QRegularExpressionMatch match = dynamic.match(sections);
    if (!match.hasMatch())
        return QByteArray();
    QFile file(plugin);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    // readelf prints both numbers in hexadecimal without a "0x" prefix, so base 16 has to be
    // given.
    const qint64 offset = match.captured(1).toLongLong(nullptr, 16);
    const qint64 size = match.captured(2).toLongLong(nullptr, 16);
    const qint64 DtStrtab = 5, DtSymtab = 6;
    // An entry of a 64-bit dynamic section is 16 bytes, an 8-byte tag and then an 8-byte value. A
    // section of size 0x200 therefore holds 32 entries. The two bounds keep a whole entry inside
    // both the section and the file.
    for (qint64 at = offset; at + 16 <= offset + size && at + 16 <= bytes.size(); at += 16) {
        const qint64 tag = qFromLittleEndian<qint64>(bytes.constData() + at);
        // These entries hold the addresses of the string table and the symbol table, which the
        // loader reads from while it resolves names. Just the value at +8 is replaced: tag, length
        // and all other bytes stay, so the sections with the plug-in metadata are still found
        // where they were.
        if (tag == DtStrtab || tag == DtSymtab)
            qToLittleEndian<quint64>(0x7ead00000000ull, bytes.data() + at + 8);
    }
    return bytes;
}

// One argument string as a shell would split it, without the shell: words
// split at blanks, "" is an empty word, %20 a blank inside a word, \n,
// \e, \x7f, \x85 and \u2029 those characters, $T the fixture tree.
QStringList words(const QString &command, const QString &tree)
{
    QStringList list;
    // The split comes first, so a blank made from %20, or one in the path of the tree, stays
    // inside its word. Runs of blanks give no empty words, which is why an empty argument needs
    // the "" form. `word` is a copy because it is edited below.
    for (QString word : command.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("\"\""))
            word.clear();
        word.replace(QLatin1String("%20"), QLatin1String(" "));
        word.replace(QLatin1String("\\n"), QLatin1String("\n"));
        word.replace(QLatin1String("\\e"), QLatin1String("\x1b"));
        word.replace(QLatin1String("\\x7f"), QString(QChar(0x7f)));
        // The backslash form is needed because a lone byte 0x85 is not valid UTF-8 and would be
        // lost when a row's text goes through `fromUtf8`. Here it becomes the single character
        // U+0085.
        word.replace(QLatin1String("\\x85"), QString(QChar(0x85)));
        word.replace(QLatin1String("\\u2029"), QString(QChar(0x2029)));
        // Comes last so that the path itself is not searched for %20 or the backslash forms.
        word.replace(QLatin1String("$T"), tree);
        list << word;
    }
    return list;
}

} // namespace

// fbd-inspect run as a user runs it, against the build tree's host layout.
class tst_FbdInspect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order they are declared here, with `initTestCase` before the
    // first and `cleanupTestCase` after the last. A slot whose name ends in `_data` supplies the
    // rows for the slot without that ending and is not run as a test itself.
    void initTestCase();
    void cleanupTestCase();
    void listFromBuildTree();
    void listSkipsWhatIsNotABlockPlugin();
    void showText();
    void showJson();
    void acceptedAndRefusedWrites();
    void english();
    void renderGrowsWithInputs();
    void renderOntoLoadedLibrary();
    void failures_data();
    void failures();
    void hostileLibraries_data();
    void hostileLibraries();
    void endedWithEverythingItStarted_data();
    void endedWithEverythingItStarted();
    void iconsAtOnePath();
    void argumentsInAnotherEncoding();
    void check_data();
    void check();
    void diagram();
    void runDiagram_data();
    void runDiagram();
    void largeDiagramWithinTheLimit();
    void badDiagram_data();
    void badDiagram();
    void helpAndVersion();

private:
    // Filled by `initTestCase` and then shared, so a test that changes files has to build a tree
    // of its own. It is deleted together with the test object, after `cleanupTestCase` has removed
    // the one file whose name Qt cannot express.
    QTemporaryDir m_tree;
};

// A host tree of broken and odd things, shared by the failure rows; every
// row checks that it left the tree as it found it.
void tst_FbdInspect::initTestCase()
{
    QVERIFY(m_tree.isValid());
    // Readable by nobody, for the rows that run unprivileged.
    QVERIFY(QFile::setPermissions(m_tree.path(),
                                  QFile::permissions(m_tree.path()) | QFile::ReadOther | QFile::ExeOther
                                      | QFile::ReadGroup | QFile::ExeGroup));
    const QString plugin = QStringLiteral(DIVF_PLUGIN_PATH);
    // Each of these folders gets a working division block beside whatever is added later. That is
    // how the rows can expect `DivfLine` as well as a skip message: one bad entry must not keep
    // the good library from being listed.
    for (const char *dir : {"plugins", "crashing", "missing", "unreadable", "othermajor", "odd", "hostile"})
        QVERIFY(addPluginsFolder(m_tree.path(), QString::fromLatin1(dir)));
    // What this library does is chosen at run time by the environment variable FBD_TEST_HOSTILE,
    // so a single copy serves all the hostile rows.
    QVERIFY(QFile::copy(QStringLiteral(HOSTILE_PLUGIN_PATH),
                        m_tree.filePath(QStringLiteral("hostile/libhostile.so"))));
    // A diagram with two hostile blocks: the third block the child makes.
    {
        QFile sample(QStringLiteral(DIVF_SAMPLE_DIAGRAM));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        QByteArray xml = sample.readAll();
        const QByteArray block = "<block localId=\"%1\" typeName=\"hostile\"><position x=\"0\" y=\"%1\"/>"
                                 "<inputVariables/><inOutVariables/><outputVariables/></block>";
        // "<FBD>" is five characters long, so the two blocks go in directly after the opening tag
        // and before the sample's own blocks. `replace` edits in place, hence a fresh copy of the
        // template for each id; it fills both "%1", so block 91 also lies at y 91 and block 92 at
        // y 92.
        xml.insert(xml.indexOf("<FBD>") + 5,
                   QByteArray(block).replace("%1", "91") + QByteArray(block).replace("%1", "92"));
        QFile out(m_tree.filePath(QStringLiteral("two-hostile.xml")));
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    }

    // Translations folders beside plug-ins: one holding only a damaged
    // catalogue, one only a catalogue whose name merely ends in "en.qm".
    for (const char *dir : {"damagedqm/plugins", "damagedqm/translations", "xenqm/plugins", "xenqm/translations"})
        QVERIFY(QDir(m_tree.path()).mkpath(QString::fromLatin1(dir)));
    // The name is the one looked for when English is asked for, so the run gets as far as reading
    // the file and has to report it as damaged and not as absent. The plug-ins folder beside it
    // stays empty: the language is complained about before the lack of block types.
    QFile damaged(m_tree.filePath(QStringLiteral("damagedqm/translations/divfplugin_en.qm")));
    QVERIFY(damaged.open(QIODevice::WriteOnly) && damaged.write("not a catalogue\n") > 0);
    damaged.close();
    // A working catalogue, so that its name is the one thing that can rule it out. Were it matched
    // by its ending, "--lang en" would be accepted here.
    QVERIFY(
        QFile::copy(QStringLiteral(DIVF_QM_PATH), m_tree.filePath(QStringLiteral("xenqm/translations/xen.qm"))));

    // Entries of a plug-ins folder that are no library files.
    const QString odd = m_tree.filePath(QStringLiteral("odd/"));
    // `QFile::link` takes the target first and the name of the link second. Neither end of this
    // link exists beforehand, and it is made all the same.
    QVERIFY(QFile::link(odd + QStringLiteral("nowhere.so"), odd + QStringLiteral("libdangling.so")));
    // The link is its own target, so following it ends in a loop error rather than in "no such
    // file".
    QVERIFY(QFile::link(odd + QStringLiteral("libloop.so"), odd + QStringLiteral("libloop.so")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd + QStringLiteral("libzero.so")));
    QVERIFY(QDir(odd).mkdir(QStringLiteral("libfolder.so")));
    // A folder without a library's suffix. The row for this directory expects no message about it,
    // while libfolder.so, also a folder, gets one.
    QVERIFY(QDir(odd).mkdir(QStringLiteral("icons")));
    // Nobody ever writes to this FIFO, so a tool that opened it to look for metadata would hang
    // until its time limit. Qt has no call that makes one, hence the system call.
    QVERIFY(::mkfifo(QFile::encodeName(odd + QStringLiteral("libfifo.so")).constData(), 0644) == 0);
    // The byte 0xff occurs in no valid UTF-8 text, so no QString can be turned into this name. The
    // file has to be made, and later removed, through system calls on the raw bytes.
    const QByteArray latin1Name = QFile::encodeName(odd) + "lib\xff.so";
    const int latin1File = ::open(latin1Name.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(latin1File >= 0);
    ::close(latin1File);
    QVERIFY(QDir(m_tree.path()).mkdir(QStringLiteral("empty")));
    QFile pluginFile(plugin);
    QVERIFY(pluginFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = pluginFile.readAll();

    const QByteArray crashing = crashingCopy(plugin);
    QVERIFY(!crashing.isEmpty());
    QFile crash(m_tree.filePath(QStringLiteral("crashing/libcrash.so")));
    QVERIFY(crash.open(QIODevice::WriteOnly) && crash.write(crashing) == crashing.size());
    crash.close();

    // The host library's name, one letter changed: a dependency not there.
    QByteArray missing = bytes;
    // The terminating zero is part of the search, so the match is a complete entry of the string
    // table and not the beginning of a longer name.
    const QByteArray hostLibrary = QFileInfo(QStringLiteral(FBD_BLOCK_PATH)).fileName().toLatin1() + '\0';
    QVERIFY(missing.contains(hostLibrary));
    // The replacement is as long as the original, so no offset in the file moves and the plug-in
    // stays a well-formed library. Just the name it asks the loader for has changed, from
    // "fbd_block" to "fbd_blocX".
    missing.replace(hostLibrary, QByteArray(hostLibrary).replace("fbd_block", "fbd_blocX"));
    QFile needsMissing(m_tree.filePath(QStringLiteral("missing/libmissing.so")));
    QVERIFY(needsMissing.open(QIODevice::WriteOnly) && needsMissing.write(missing) == missing.size());
    needsMissing.close();

    // The same plug-in, its metadata header claiming the other Qt major.
    QByteArray otherMajor = bytes;
    const int marker = otherMajor.indexOf(DivfTest::metadataMarker());
    QVERIFY(marker >= 0);
    // The major and minor version follow the marker, at 13 and 14 bytes from its start. A build
    // with Qt 5 writes 6 and 4 here, any other 5 and 15. The row "built for the other Qt major"
    // expects these as "6.4" and "5.15", so the numbers have to change in both places.
    otherMajor[marker + 13] = char(QT_VERSION_MAJOR == 5 ? 6 : 5);
    otherMajor[marker + 14] = char(QT_VERSION_MAJOR == 5 ? 4 : 15);
    QFile builtForOther(m_tree.filePath(QStringLiteral("othermajor/libothermajor.so")));
    QVERIFY(builtForOther.open(QIODevice::WriteOnly) && builtForOther.write(otherMajor) == otherMajor.size());
    builtForOther.close();

    QVERIFY(QFile::copy(plugin, m_tree.filePath(QStringLiteral("unreadable/libsecret.so"))));
    // An empty set of permissions is mode 0, which still lets root read the file. That is why the
    // rows for this file and for the locked folder ask for the "unprivileged" setting.
    QVERIFY(QFile::setPermissions(m_tree.filePath(QStringLiteral("unreadable/libsecret.so")), {}));
    QVERIFY(QDir(m_tree.path()).mkdir(QStringLiteral("locked")));
    QVERIFY(QFile::setPermissions(m_tree.filePath(QStringLiteral("locked")), {}));

    // Lies outside the plug-ins folders: this one is a target for `--render`, where opening it for
    // writing would wait for a reader.
    QVERIFY(::mkfifo(QFile::encodeName(m_tree.filePath(QStringLiteral("fifo"))).constData(), 0644) == 0);
    QFile notes(m_tree.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("a file, not a folder\n") > 0);
    notes.close();
    // A good picture from an earlier run, which no failed run may touch.
    const Run earlier = fbdInspect({QStringLiteral("show"), QStringLiteral("divf"), QStringLiteral("--render"),
                                    m_tree.filePath(QStringLiteral("old.png"))});
    // When a check in `initTestCase` fails, Qt Test runs none of the test functions, so a tool
    // that cannot draw at all is reported here once and not by row after row.
    QCOMPARE(earlier.exitCode, 0);
    QVERIFY(!QImage(m_tree.filePath(QStringLiteral("old.png"))).isNull());
}

// QDir cannot name a file whose name the locale cannot decode.
void tst_FbdInspect::cleanupTestCase()
{
    ::unlink((QFile::encodeName(m_tree.filePath(QStringLiteral("odd/"))) + "lib\xff.so").constData());
}

void tst_FbdInspect::listFromBuildTree()
{
    // Nothing but the tool's own lines on stderr, whatever the login
    // session's runtime folder is like.
    for (const char *runtime : {"", "/tmp"}) {
        // The empty value removes XDG_RUNTIME_DIR and the second pass points it at a folder that
        // is shared by all users. Qt has a warning of its own for both situations, which would
        // show up in `run.err`.
        const Run run = fbdInspect({QStringLiteral("list")},
                                   QStringLiteral("env:XDG_RUNTIME_DIR=") + QLatin1String(runtime));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, DivfLine);
        QCOMPARE(run.err, QString());
    }
}

void tst_FbdInspect::listSkipsWhatIsNotABlockPlugin()
{
    // A host tree of its own: plugins/ with strangers in it, lib/ beside it.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(addPluginsFolder(tree.path(), QStringLiteral("plugins")));
    const QString plugins = tree.filePath(QStringLiteral("plugins"));
    // A genuine Qt plug-in with another interface, so it can be turned down from its metadata
    // alone. The two files after it fail earlier: one has a library's suffix but no library in it,
    // the other has no such suffix.
    QVERIFY(QFile::copy(QStringLiteral(OTHER_PLUGIN_PATH), plugins + QStringLiteral("/libotherplugin.so")));
    QFile fake(plugins + QStringLiteral("/libfake.so"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("not a library\n");
    fake.close();
    QFile notes(plugins + QStringLiteral("/README.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    const Run run = fbdInspect({QStringLiteral("--plugins"), plugins, QStringLiteral("list")});
    // Strangers in the folder are worth a message but are not an error: the status stays 0 and
    // stdout is the same as for a folder with the division block alone.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, DivfLine);
    // The three messages are looked for one by one, so their order on stderr is left open.
    QVERIFY2(run.err.contains(QStringLiteral("skipped libotherplugin.so: interface \"org.example.Other/1.0\"")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("skipped libfake.so: not a Qt plug-in")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("skipped README.txt: not a shared library")), qPrintable(run.err));
}

void tst_FbdInspect::showText()
{
    const Run run = fbdInspect({QStringLiteral("show"), QStringLiteral("divf")});
    QCOMPARE(run.exitCode, 0);
    // The whole output, compared in order and with its final newline. Each label is padded to 12
    // columns: "type" is followed by 8 blanks and "property" by 4. A new line in the tool's report
    // has to be added here.
    const QStringList expected = {
        QStringLiteral("type        divf"),
        QStringLiteral("title       除(A)"),
        QStringLiteral("icon        :/icon/divf.png (30x30)"),
        QStringLiteral("inputs      I1 I2 (data type 1)"),
        QStringLiteral("outputs     O1 (data type 1)"),
        QStringLiteral("property    SwitchFNum \"转换个数\" = 2 (editor kind 1)"),
        QStringLiteral("dynamic     _ShowName = 除(A)"),
    };
    QCOMPARE(run.out, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void tst_FbdInspect::showJson()
{
    const Run run = fbdInspect({QStringLiteral("show"), QStringLiteral("divf"), QStringLiteral("--json"),
                                QStringLiteral("--set"), QStringLiteral("SwitchFNum=3")});
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    // Checked before any value is read, because text that does not parse gives an empty object,
    // and the comparisons below would then look like missing keys.
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

    QCOMPARE(json[QLatin1String("type")].toString(), QStringLiteral("divf"));
    QCOMPARE(json[QLatin1String("title")].toString(), QStringLiteral("除(A)"));
    QCOMPARE(names(json[QLatin1String("inputs")].toArray()),
             QStringList({QStringLiteral("I1"), QStringLiteral("I2")}));
    QCOMPARE(names(json[QLatin1String("outputs")].toArray()), QStringList{QStringLiteral("O1")});
    // Indexing a missing key or element gives an undefined value, which `toInt` turns into 0. The
    // expected 1 therefore also shows that the port exists.
    QCOMPARE(json[QLatin1String("inputs")][0][QLatin1String("dataType")].toInt(), 1);

    const QJsonObject property = json[QLatin1String("properties")][0].toObject();
    QCOMPARE(property[QLatin1String("name")].toString(), QStringLiteral("SwitchFNum"));
    QCOMPARE(property[QLatin1String("label")].toString(), QStringLiteral("转换个数"));
    // Still 2 although the command line sets 3: "properties" describes the block as it was made,
    // and the effect of each `--set` is found under "writes".
    QCOMPARE(property[QLatin1String("value")].toInt(), 2);
    QCOMPARE(property[QLatin1String("editorKind")].toInt(), 1);
    QCOMPARE(json[QLatin1String("dynamicProperties")][QLatin1String("_ShowName")].toString(),
             QStringLiteral("除(A)"));

    const QJsonObject write = json[QLatin1String("writes")][0].toObject();
    QVERIFY(write[QLatin1String("accepted")].toBool());
    QCOMPARE(write[QLatin1String("value")].toInt(), 3);
    // The ports are those after the write, so 3 gives I1 to I3, while the "inputs" at the top of
    // the document still list two.
    QCOMPARE(names(write[QLatin1String("inputs")].toArray()),
             QStringList({QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")}));
}

void tst_FbdInspect::acceptedAndRefusedWrites()
{
    const Run run = fbdInspect({QStringLiteral("show"), QStringLiteral("divf"), QStringLiteral("--set"),
                                QStringLiteral("SwitchFNum=4"), QStringLiteral("--set"),
                                QStringLiteral("SwitchFNum=40"), QStringLiteral("--set"),
                                QStringLiteral("SwitchFNum=3")});
    // The count goes from 2 to 4, stays 4 when 40 is refused for being above 32, and then goes to
    // 3. The refusal in the middle decides the status even though the last write succeeds.
    QCOMPARE(run.exitCode, 1);
    // In the order given; a refusal stops nothing, the next write still happens.
    const QStringList lines = run.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^set ")));
    QCOMPARE(lines,
             QStringList({QStringLiteral("set         SwitchFNum=4: inputs now I1 I2 I3 I4 (data type 1)"),
                          QStringLiteral("set         SwitchFNum=40: refused: 输入个数不能超过32个！！！"),
                          QStringLiteral("set         SwitchFNum=3: inputs now I1 I2 I3 (data type 1)")}));
}

void tst_FbdInspect::english()
{
    const Run run = fbdInspect({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("show"),
                                QStringLiteral("divf"), QStringLiteral("--set"), QStringLiteral("SwitchFNum=2")});
    // The block already has two inputs, so writing 2 is refused and the run ends with 1. The
    // refusal is provoked on purpose: its message comes from the block's catalogue and shows that
    // more than the title and labels is translated.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("title       Divide (A)\n")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("\"Conversion count\"")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("refused: The input value is the same as the current value\n")),
             qPrintable(run.out));

    const Run list = fbdInspect({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("list")});
    QCOMPARE(list.out, QStringLiteral("divf\tDivide (A)\ticon ok\tlibdivfplugin.so\n"));

    // The system's language, as the editor follows it: en_US finds the
    // catalogue for en; one nothing speaks is the source texts, no error.
    const Run american = fbdInspect({QStringLiteral("list")}, QStringLiteral("env:LC_ALL=en_US.UTF-8"));
    QCOMPARE(american.out, QStringLiteral("divf\tDivide (A)\ticon ok\tlibdivfplugin.so\n"));
    const Run french = fbdInspect({QStringLiteral("list")}, QStringLiteral("env:LC_ALL=fr_FR.UTF-8"));
    QCOMPARE(french.out, DivfLine);
    QCOMPARE(french.exitCode, 0);
    QCOMPARE(french.err, QString());
}

void tst_FbdInspect::renderGrowsWithInputs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QImage> pictures;
    // From the count a new block starts with up to the largest that it accepts; 40 is refused with
    // a message naming 32 as the limit.
    for (const int inputs : {2, 8, 32}) {
        const QString file = dir.filePath(QStringLiteral("divf%1.png").arg(inputs));
        const Run run = fbdInspect({QStringLiteral("show"), QStringLiteral("divf"), QStringLiteral("--render"),
                                    file, QStringLiteral("--set"), QStringLiteral("SwitchFNum=%1").arg(inputs)});
        QCOMPARE(run.exitCode, inputs == 2 ? 1 : 0); // 2 is the current count: refused
        // A refused write does not stop the picture: for 2 inputs the status is 1, and still the
        // file is announced on stderr and can be read below.
        QVERIFY2(run.err.contains(file), qPrintable(run.err));
        const QImage picture(file);
        QVERIFY2(!picture.isNull(), qPrintable(file));
        pictures << picture;
    }
    // The width is the same for 2 and for 32 inputs; further ports add to the height alone, which
    // the next two lines check from step to step.
    QCOMPARE(pictures.at(0).width(), pictures.at(2).width());
    QVERIFY(pictures.at(0).height() < pictures.at(1).height());
    QVERIFY(pictures.at(1).height() < pictures.at(2).height());

    // Not blank: the box, its lines and its labels use more than a few colours.
    QSet<QRgb> colours;
    const QImage &picture = pictures.at(1);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));
}

// The picture replaces the file by rename, so even a library the tool has
// mapped is replaced whole, never written into under its own feet.
void tst_FbdInspect::renderOntoLoadedLibrary()
{
    // A tree of its own, because this run replaces the plug-in and the shared folders need theirs
    // intact.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(addPluginsFolder(tree.path(), QStringLiteral("plugins")));
    const QString plugins = tree.filePath(QStringLiteral("plugins"));
    const QString library = plugins + QStringLiteral("/libdivfplugin.so");

    const Run run = fbdInspect({QStringLiteral("--plugins"), plugins, QStringLiteral("show"),
                                QStringLiteral("divf"), QStringLiteral("--render"), library});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.startsWith(QStringLiteral("picture written to ")), qPrintable(run.err));
    // The suffix .so says nothing about the picture, so "png" here is what the reader recognised
    // in the bytes. It also shows what `--render` writes for a suffix that is no picture format.
    QCOMPARE(QImageReader(library).format(), QByteArray("png"));
    // One name and no more: the temporary file that was renamed is gone, at least under any name
    // that is not hidden.
    QCOMPARE(QDir(plugins).entryList(QDir::Files), QStringList{QStringLiteral("libdivfplugin.so")});
}

void tst_FbdInspect::failures_data()
{
    // `out` and `err` are patterns, not plain texts: {any} stands for text that may vary, and $T
    // in `command` and `err` is replaced by the path of the shared tree. `setting` is handed to
    // `fbdInspect` as it is.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString none;
    // The common case: exit status 2, nothing on stdout and a single line on stderr that begins
    // with the name of the tool. Rows that need a setting, another status or some output call
    // `newRow` themselves.
    const auto usage = [](const char *name, const char *command, const char *message) {
        QTest::newRow(name) << QString::fromUtf8(command) << QString() << 2 << QString()
                            << QStringLiteral("fbd-inspect: ") + QString::fromUtf8(message) + QLatin1Char('\n');
    };
    usage("no command", "",
          "expected 'list', 'show TYPE', 'diagram FILE' or 'check [TYPE]'; see 'fbd-inspect --help'");
    usage("unknown command", "draw",
          "expected 'list', 'show TYPE', 'diagram FILE' or 'check [TYPE]'; see 'fbd-inspect --help'");
    usage("show without type", "show",
          "expected 'list', 'show TYPE', 'diagram FILE' or 'check [TYPE]'; see 'fbd-inspect --help'");
    usage("unknown option", "--frobnicate list", "Unknown option 'frobnicate'; see 'fbd-inspect --help'");
    usage("unknown type", "show mulf", "unknown block type \"mulf\"; known types: divf (see 'fbd-inspect list')");
    usage("type in other case", "show DIVF",
          "unknown block type \"DIVF\"; known types: divf (see 'fbd-inspect list')");
    usage("unknown property", "show divf --set Inputs=4",
          "block type \"divf\" has no property \"Inputs\"; it has: SwitchFNum");
    // Every QObject has `objectName`, so a plain property lookup would find it and accept the
    // write. The message has to list the block's own properties alone.
    usage("inherited property", "show divf --set objectName=x",
          "block type \"divf\" has no property \"objectName\"; it has: SwitchFNum");
    usage("not a number", "show divf --set SwitchFNum=four",
          "\"four\" is not a number; SwitchFNum takes an integer, as in --set SwitchFNum=4");
    // One more than the largest int, a value that still fits 64 bits. The next row has twenty
    // digits and fits neither, and yet it has to be called out of range and not "not a number".
    usage("beyond int", "show divf --set SwitchFNum=2147483648",
          "\"2147483648\" is out of the int range (-2147483648 to 2147483647) that SwitchFNum takes");
    usage("far beyond int", "show divf --set SwitchFNum=-99999999999999999999",
          "\"-99999999999999999999\" is out of the int range (-2147483648 to 2147483647) that SwitchFNum takes");
    usage("set without value", "show divf --set SwitchFNum", "--set takes NAME=VALUE, not \"SwitchFNum\"");
    usage("json with list", "list --json", "--set, --json and --render go with 'show TYPE'");
    usage("missing plug-ins directory", "--plugins /nonexistent/fbd/plugins list",
          "plug-ins directory \"/nonexistent/fbd/plugins\" does not exist; pass one with --plugins DIR");
    usage("plug-ins directory is a file", "--plugins $T/notes.txt list",
          "plug-ins directory \"$T/notes.txt\" is not a folder; pass one with --plugins DIR");
    usage("unknown language", "--lang xx list",
          "no translations for \"xx\" in {any}; leave out --lang for the source texts");
    // The arguments are passed without a shell, so "*" and "?" reach the tool as written and are
    // not expanded to file names.
    usage("language wildcard", "--lang * list", "--lang takes a language code such as en or zh_CN, not \"*\"");
    usage("language pattern", "--lang e? list", "--lang takes a language code such as en or zh_CN, not \"e?\"");
    usage("language path", "--lang ../en list", "--lang takes a language code such as en or zh_CN, not \"../en\"");
    usage("language twice", "--lang en --lang zh list", "--lang is given more than once");
    usage("render twice", "show divf --render $T/a.png --render $T/b.png", "--render is given more than once");
    usage("plugins twice", "--plugins $T/plugins --plugins $T/empty list", "--plugins is given more than once");
    usage("json twice", "show divf --json --json", "--json is given more than once");
    usage("help twice", "--help -h", "--help is given more than once");
    usage("timeout twice", "--timeout 1 --timeout 2 list", "--timeout is given more than once");
    usage("timeout not a number", "--timeout soon list",
          "--timeout takes a number of seconds above 0 and up to 86400, not \"soon\"");
    usage("timeout zero", "--timeout 0 list",
          "--timeout takes a number of seconds above 0 and up to 86400, not \"0\"");
    usage("language of one letter", "--lang e list",
          "--lang takes a language code such as en or zh_CN, not \"e\"");
    usage("language empty", "--lang \"\" list", "--lang takes a language code such as en or zh_CN, not \"\"");
    // The plug-ins folder given here is empty, but the expected complaint is about the catalogue:
    // the translation is checked before anything is said about block types.
    usage("language with a damaged catalogue only", "--plugins $T/damagedqm/plugins --lang en list",
          "cannot read the translation \"$T/damagedqm/translations/divfplugin_en.qm\"; it is damaged or not a .qm "
          "file");
    usage("language only in a longer name", "--plugins $T/xenqm/plugins --lang en list",
          "no translations for \"en\" in $T/xenqm/translations; leave out --lang for the source texts");
    usage("translations folder missing", "--translations $T/nowhere list",
          "translations directory \"$T/nowhere\" is not a folder; pass one with --translations DIR");
    // Control characters have to come back in a visible form. The doubled backslash in the command
    // is turned into the character by `words`; the one in the message is meant literally, as the
    // four characters \x7f.
    usage("DEL in a type", "show a\\x7fb",
          "unknown block type \"a\\x7fb\"; known types: divf (see 'fbd-inspect list')");
    usage("C1 control in a type", "show a\\x85b",
          "unknown block type \"a\\x85b\"; known types: divf (see 'fbd-inspect list')");
    usage("paragraph separator in a type", "show a\\u2029b",
          "unknown block type \"a\\u{2029}b\"; known types: divf (see 'fbd-inspect list')");
    QTest::newRow("stdout closed") << QStringLiteral("list") << QStringLiteral("closed stdout") << 2 << none
                                   << QStringLiteral("fbd-inspect: standard output is closed\n");
    // Here the newline and the escape character are real characters of the C++ string. `words`
    // splits at blanks alone, so they stay in one argument. Printed raw, the second half would
    // look like a message of the tool itself; the pattern demands a single line with \n and \x1b
    // spelled out.
    usage("newline in a type", "show a\nfbd-inspect:%20forged\x1b[31m",
          "unknown block type \"a\\nfbd-inspect: forged\\x1b[31m\"; known types: divf (see 'fbd-inspect list')");
    usage("newline in a property", "show divf --set I\n=3",
          "block type \"divf\" has no property \"I\\n\"; it has: SwitchFNum");
    // QGuiApplication removes "-platform" and its value from the arguments it is given. The row
    // demands that the tool reports the option as unknown all the same, and the next row does so
    // with the value left out.
    usage("platform argument", "-platform nosuch list", "Unknown option 'platform'; see 'fbd-inspect --help'");
    usage("platform without value", "list -platform", "Unknown option 'platform'; see 'fbd-inspect --help'");

    // The picture: nothing is printed when the target cannot take it, and
    // nothing is created or changed.
    usage("render empty name", "show divf --render \"\"", "--render needs a file name, as in --render divf.png");
    // A write to /dev/full would fail with "no space left", so the expected text shows that the
    // target was turned down for its kind before anything was written.
    usage("render onto a device", "show divf --render /dev/full",
          "cannot write the picture to \"/dev/full\": not a regular file");
    // If the tool opened the FIFO without looking at its kind, it would wait for a reader and the
    // run would end in the 60-second limit of `fbdInspect`.
    usage("render onto a FIFO", "show divf --render $T/fifo",
          "cannot write the picture to \"$T/fifo\": not a regular file");
    usage("render onto a folder", "show divf --render $T/empty",
          "cannot write the picture to \"$T/empty\": it is a folder");
    usage("render into a missing folder", "show divf --render $T/nowhere/divf.png",
          "cannot write the picture to \"$T/nowhere/divf.png\": {any}");
    usage("render into /proc", "show divf --render /proc/version",
          "cannot write the picture to \"/proc/version\": {any}");
    // This failure appears while the picture is being written, when the description is already
    // out, hence the text on stdout. old.png exists beforehand, and the comparison of the tree
    // shows both that it kept its content and that no partial file stayed behind.
    QTest::newRow("render beyond the file-size limit")
        << QStringLiteral("show divf --render $T/old.png") << QStringLiteral("ulimit:1") << 2
        << QStringLiteral("type        divf\n{any}")
        << QStringLiteral("fbd-inspect: cannot write the picture to \"$T/old.png\": {any}\n");

    // Output is buffered, so a full disk may go unnoticed until the last flush. The status has to
    // be 2 even for a text as short as one line. Stdout goes to the device and is not captured, so
    // the expected output is empty.
    QTest::newRow("list to a full disk")
        << QStringLiteral("list") << QStringLiteral("stdout:/dev/full") << 2 << none
        << QStringLiteral("fbd-inspect: cannot write to standard output: No space left on device\n");
    QTest::newRow("json to a full disk")
        << QStringLiteral("show divf --json") << QStringLiteral("stdout:/dev/full") << 2 << none
        << QStringLiteral("fbd-inspect: cannot write to standard output: No space left on device\n");
    QTest::newRow("help to a full disk")
        << QStringLiteral("--help") << QStringLiteral("stdout:/dev/full") << 2 << none
        << QStringLiteral("fbd-inspect: cannot write to standard output: No space left on device\n");

    // Whatever the environment says, the tool uses the offscreen platform.
    QTest::newRow("xcb without a display")
        << QStringLiteral("list") << QStringLiteral("env:QT_QPA_PLATFORM=xcb") << 0 << DivfLine << none;
    QTest::newRow("unknown platform") << QStringLiteral("list") << QStringLiteral("env:QT_QPA_PLATFORM=nosuch")
                                      << 0 << DivfLine << none;
    // A long option after a single dash is read as that option and not as a cluster of one-letter
    // ones.
    QTest::newRow("single-dash long options")
        << QStringLiteral("-plugins $T/plugins list") << none << 0 << DivfLine << none;

    // Broken libraries are skipped with a reason; the others still load.
    QTest::newRow("library crashes while loading")
        << QStringLiteral("--plugins $T/crashing list") << none << 0 << DivfLine
        << QStringLiteral("fbd-inspect: skipped libcrash.so: crashed (signal %1) while loading\n")
               .arg(FaultSignal);
    QTest::newRow("dependency missing")
        << QStringLiteral("--plugins $T/missing list") << none << 0 << DivfLine
        << QStringLiteral(
               "fbd-inspect: skipped libmissing.so: needs libfbd_blocX{any}.so.1, which was not found\n");
    // The first number is what `initTestCase` wrote into the metadata. The second is the running
    // Qt cut down to major and minor, so "5.15.2" becomes "5.15".
    QTest::newRow("built for the other Qt major")
        << QStringLiteral("--plugins $T/othermajor list") << none << 0 << DivfLine
        << QStringLiteral("fbd-inspect: skipped libothermajor.so: built for Qt %1; this tool runs on Qt %2\n")
               .arg(QLatin1String(QT_VERSION_MAJOR == 5 ? "6.4" : "5.15"),
                    QString::fromLatin1(qVersion()).section(QLatin1Char('.'), 0, 1));
    // One line for each odd entry, in a fixed order that starts with the undecodable name and goes
    // on alphabetically. A change to the entries made in `initTestCase` has to be repeated here.
    QTest::newRow("entries that are no library files")
        << QStringLiteral("--plugins $T/odd list") << none << 0 << DivfLine
        << QStringLiteral("fbd-inspect: skipped lib\\xff.so: its name is not valid in the file-name encoding\n"
                          "fbd-inspect: skipped libdangling.so: a symbolic link to nothing\n"
                          "fbd-inspect: skipped libfifo.so: is not a library file (a FIFO)\n"
                          "fbd-inspect: skipped libfolder.so: is a folder, not a library file\n"
                          "fbd-inspect: skipped libloop.so: a symbolic link loop\n"
                          "fbd-inspect: skipped libzero.so: is not a library file (a character device)\n");
    QTest::newRow("library unreadable")
        << QStringLiteral("--plugins $T/unreadable list") << QStringLiteral("unprivileged") << 0 << DivfLine
        << QStringLiteral("fbd-inspect: skipped libsecret.so: cannot be read (permission denied)\n");
    // Unlike a library that cannot be read, which is skipped with status 0, a folder that cannot
    // be read leaves nothing to list and ends the run with 2.
    QTest::newRow("folder unreadable")
        << QStringLiteral("--plugins $T/locked list") << QStringLiteral("unprivileged") << 2 << none
        << QStringLiteral("fbd-inspect: plug-ins directory \"$T/locked\" cannot be read: permission denied\n");
    // The same message with two statuses: an empty list is a valid answer to `list`, but `show`
    // cannot do what it was asked.
    QTest::newRow("no block types, list") << QStringLiteral("--plugins $T/empty list") << none << 0 << none
                                          << QStringLiteral("fbd-inspect: no block types found in $T/empty\n");
    QTest::newRow("no block types, show") << QStringLiteral("--plugins $T/empty show divf") << none << 2 << none
                                          << QStringLiteral("fbd-inspect: no block types found in $T/empty\n");
}

// Every failure is one line on stderr and an exit status that says so, and
// leaves the files around as they were.
void tst_FbdInspect::failures()
{
    QFETCH(QString, command);
    QFETCH(QString, setting);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const QString tree = m_tree.path();
    // Run by root, the tool changes to another user, who may have no access to the build folder. A
    // trial with `--version` finds that out first; otherwise a failed start would be taken for a
    // wrong result.
    if (setting == QLatin1String("unprivileged") && ::geteuid() == 0
        && fbdInspect({QStringLiteral("--version")}, setting).exitCode != 0) {
        QSKIP("the build tree cannot be run as nobody here");
    }
    // Taken after the trial run and directly before the real one, so a difference found at the end
    // comes from this row's command.
    const QStringList before = treeState(tree);
    const Run run = fbdInspect(words(command, tree), setting);

    // `replace` changes the fetched copy of the text, so the path is filled in before the pattern
    // is built from it. The texts are checked before the status: a run that went wrong then shows
    // what it said and not just a number.
    QVERIFY2(DivfTest::textPattern(err.replace(QLatin1String("$T"), tree)).match(run.err).hasMatch(),
             qPrintable(run.err));
    // Used without replacing $T, so a row cannot name the tree in its expected stdout.
    QVERIFY2(DivfTest::textPattern(out).match(run.out).hasMatch(), qPrintable(run.out));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(treeState(tree), before);
}

void tst_FbdInspect::hostileLibraries_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString hostileLine = QStringLiteral("hostile\tHostile\tno icon\tlibhostile.so\n");
    const QString list = QStringLiteral("list");
    // Adds the fixed part of a skip message around the reason. The reason is inserted last, so a
    // row has to fill its own numbers in before calling this.
    const auto skipped = [](const QString &reason) {
        return QStringLiteral("fbd-inspect: skipped libhostile.so: %1\n").arg(reason);
    };
    // An empty mode removes the variable, and the library then behaves like an ordinary block.
    // This row shows that it can be listed at all, which gives the skip rows their meaning.
    QTest::newRow("plain") << QString() << list << 0 << DivfLine + hostileLine << QString();
    // Status 0 from the child must not pass for success: the library ended the process before
    // anything was reported about it.
    QTest::newRow("exits while loading") << QStringLiteral("exit-on-load") << list << 0 << DivfLine
                                         << skipped(QStringLiteral("exited with status 0 while loading"));
    QTest::newRow("prints while loading, list")
        << QStringLiteral("print-on-load") << list << 0 << DivfLine + hostileLine << QString();
    // The pattern asks for braces at both ends; `hostileLibraries` also parses the text, since a
    // stray line between them would still fit {any}.
    QTest::newRow("prints while loading, json")
        << QStringLiteral("print-on-load") << QStringLiteral("show hostile --json") << 0
        << QStringLiteral("{\n{any}}\n") << QString();
    // Each call gets two rows: `list` has to go on with the other block, and `show divf` has to
    // work although a library beside it crashes. The mode uses the plain word "constructor" where
    // the message says "its constructor", hence the special case.
    for (const char *call : {"constructor", "blockName", "showName", "blockIcon"}) {
        const QString where = qstrcmp(call, "constructor") == 0 ? QStringLiteral("its constructor")
                                                                : QString::fromLatin1(call);
        QTest::newRow(qPrintable(QStringLiteral("crashes in %1, list").arg(where)))
            << QStringLiteral("crash-in-%1").arg(QLatin1String(call)) << list << 0 << DivfLine
            << skipped(QStringLiteral("crashed (signal %1) in %2").arg(SIGILL).arg(where));
        QTest::newRow(qPrintable(QStringLiteral("crashes in %1, show divf").arg(where)))
            << QStringLiteral("crash-in-%1").arg(QLatin1String(call)) << QStringLiteral("show divf") << 0
            << QStringLiteral("type        divf\n{any}")
            << skipped(QStringLiteral("crashed (signal %1) in %2").arg(SIGILL).arg(where));
    }
    // Said once, as the rule it breaks, not also as skipped.
    QTest::newRow("crashes in blockName, check")
        << QStringLiteral("crash-in-blockName") << QStringLiteral("check") << 1
        << QStringLiteral("divf (libdivfplugin.so): every rule holds\nlibhostile.so: broken rule \"loads\": "
                          "crashed (signal %1) in blockName\n")
               .arg(SIGILL)
        << QString();
    // The folder holds the division block as well, and the diagram uses both types, so the message
    // has to tell which library was being called when the child died.
    QTest::newRow("crashes in a diagram, named")
        << QStringLiteral("crash-in-third-block") << QStringLiteral("diagram $T/two-hostile.xml") << 2 << QString()
        << QStringLiteral("fbd-inspect: opening the diagram crashed (signal %1) while opening the diagram, in "
                          "libhostile.so\n")
               .arg(SIGILL);
    // `list` makes no instance of the block, so this library is listed as if nothing were wrong
    // with it. `show` in the next row needs one, and there the same crash ends the run with status
    // 2.
    QTest::newRow("crashes in newInstance, list")
        << QStringLiteral("crash-in-newInstance") << list << 0 << DivfLine + hostileLine << QString();
    QTest::newRow("crashes in newInstance, show")
        << QStringLiteral("crash-in-newInstance") << QStringLiteral("show hostile") << 2 << QString()
        << QStringLiteral("fbd-inspect: libhostile.so crashed (signal %1) in newInstance\n").arg(SIGILL);
    // Lines of a report written into every pipe the library has: not the
    // child's report, which says "hostile".
    QTest::newRow("forges a report") << QStringLiteral("forge-report") << list << 0 << DivfLine + hostileLine
                                     << QString();
#if !defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers the children have no memory limit: their shadow
    // memory alone is above any.
    QTest::newRow("grows without end") << QStringLiteral("grow-memory")
                                       << QStringLiteral("--memory-limit 512 list") << 0 << DivfLine
                                       << skipped(
                                              QStringLiteral("ran out of memory (limit 512 MiB) in blockName"));
#endif
    QTest::newRow("hangs while loading")
        // Time enough for the division block's child on a slow sanitizer
        // build, and a fraction of a second above 1 to see it is kept.
        << QStringLiteral("hang-on-load") << QStringLiteral("--timeout 2.5 list") << 0 << DivfLine
        << skipped(QStringLiteral("did not finish within 2.5 s"));
}

// No code of a block library runs in the tool itself: whatever a library
// does, the tool reports it in one line and goes on with the others, with
// the exit status it would have without that library.
void tst_FbdInspect::hostileLibraries()
{
    QFETCH(QString, mode);
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The folder is put in front of the row's own words, so a command may begin with options such
    // as `--timeout` and still end with `list`.
    const Run run = fbdInspect(words(QStringLiteral("--plugins $T/hostile ") + command, m_tree.path()),
                               QStringLiteral("env:FBD_TEST_HOSTILE=") + mode);
    QVERIFY2(DivfTest::textPattern(err).match(run.err).hasMatch(), qPrintable(run.err));
    QVERIFY2(DivfTest::textPattern(out).match(run.out).hasMatch(), qPrintable(run.out));
    QCOMPARE(run.exitCode, exitCode);
    // `QJsonDocument` refuses anything before or after the document, so this catches text that the
    // library printed into the output.
    if (command.contains(QLatin1String("--json"))) {
        QJsonParseError error;
        QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }
}

void tst_FbdInspect::endedWithEverythingItStarted_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<QString>("err");
    const QString hang = QStringLiteral("hang-on-load");
    // The 3 seconds in the message are the `--timeout` that the test passes for this mode when it
    // does not end the tool itself.
    QTest::newRow("time limit") << hang << false
                                << QStringLiteral(
                                       "fbd-inspect: skipped libhostile.so: did not finish within 3 s\n");
    // The expected message is left empty because a tool ended by a signal is not asked for its
    // output.
    QTest::newRow("tool ended by SIGTERM") << hang << true << QString();
    // Its helper holds the report open and is in no group of the child's:
    // the crash is still said as a crash, not after the whole time limit.
    QTest::newRow("crash beside a helper in a session of its own")
        << QStringLiteral("crash-beside-a-detached-helper") << false
        << QStringLiteral("fbd-inspect: skipped libhostile.so: crashed (signal 4) while loading\n");
}

namespace {
// Gone, or a zombie no one has reaped yet: either way it runs no more.
bool stopped(qint64 pid)
{
    // Linux keeps this file for as long as the process has an entry, zombies included, so a file
    // that cannot be opened is taken as a process that is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state is the letter after the command name, which stands in parentheses and may itself
    // hold blanks or a ")". Searching from the end finds the right one: in "4711 (sh) Z 1" it is
    // at index 8, and the letter at 10. An empty read gives false, and the caller asks again.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}
} // namespace

// A library that hangs while loading, having started a process of its own:
// when the time limit passes, or when the tool is ended, both are ended.
void tst_FbdInspect::endedWithEverythingItStarted()
{
    QFETCH(QString, mode);
    QFETCH(bool, terminate);
    QFETCH(QString, err);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("started"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FBD_TEST_HOSTILE"), mode);
    environment.insert(QStringLiteral("FBD_TEST_HOSTILE_PIDFILE"), pidFile);
    // `fbdInspect` returns after the run is over, so a process of its own is needed here: the test
    // acts while the tool is still running.
    QProcess tool;
    tool.setProcessEnvironment(environment);
    // 3 seconds when the time limit is what should end the library, 60 in the other two cases.
    // With 60, the end cannot be mistaken for the limit's work: a crash reported late would read
    // "did not finish within 60 s".
    tool.start(QStringLiteral(FBD_INSPECT_PATH),
               {QStringLiteral("--plugins"), m_tree.filePath(QStringLiteral("hostile")),
                QStringLiteral("--timeout"),
                terminate || mode != QLatin1String("hang-on-load") ? QStringLiteral("60") : QStringLiteral("3"),
                QStringLiteral("list")});
    QVERIFY(tool.waitForStarted());
    // Waits until the library's own process has been started and its id written down. The size of
    // a missing file is 0, so the same test covers a file not there yet. Ending the tool sooner
    // could leave nothing to check at the end.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 30000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 started = file.readAll().trimmed().toLongLong();
    // Text that is no number gives 0, and /proc/0 does not exist, so `stopped` would report
    // success for it.
    QVERIFY(started > 0);
    if (terminate)
        tool.terminate();
    // It may be over already, seen while waiting for the pid file.
    QVERIFY(tool.state() == QProcess::NotRunning || tool.waitForFinished(90000));
    // The tool has to die of the signal itself. A handler that tidied up and then exited normally
    // would be reported as `NormalExit`.
    if (terminate) {
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), DivfLine);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardError()), err);
    }
    // Asked repeatedly for up to 10 seconds, because the tool may be gone a moment before the
    // process it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(stopped(started), 10000);
}

// Two honest libraries that embed their pictures at one resource path: list
// shows both, and says that beside each other one shows the other's.
void tst_FbdInspect::iconsAtOnePath()
{
    const Run run = fbdInspect(
        {QStringLiteral("--plugins"), QStringLiteral(ICON_PLUGINS_DIR), QStringLiteral("list")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(
        run.out,
        QStringLiteral("icona\ticona\ticon ok\tlibiconblock_a.so\niconb\ticonb\ticon ok\tlibiconblock_b.so\n"));
    // Either library may be the one that shows the wrong picture, so both letters are captured. \1
    // ties the quoted icon name to the library at the start of the line, and the last check
    // demands that the picture comes from the other one. The anchors allow this single line and no
    // more.
    static const QRegularExpression said(QStringLiteral(
        "^fbd-inspect: libiconblock_([ab])\\.so: the icon of \"icon\\1\" shows another picture beside the other "
        "libraries than on its own \\(that of libiconblock_([ab])\\.so\\); its resource path is registered "
        "twice\n$"));
    const QRegularExpressionMatch match = said.match(run.err);
    QVERIFY2(match.hasMatch(), qPrintable(run.err));
    QVERIFY(match.captured(1) != match.captured(2));
}

// Under a GB18030 locale, a name in that locale's bytes: Qt decodes file
// names as UTF-8 here, so the tool refuses it instead of looking for
// another file, and creates nothing.
void tst_FbdInspect::argumentsInAnotherEncoding()
{
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    QProcess localedef;
    // Compiles the locale into the temporary folder, which LOCPATH names further down, so it need
    // not be installed on the system. A missing program, a missing source file and a failed
    // compilation all lead to the skip.
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("zh_CN"), QStringLiteral("-f"),
                     QStringLiteral("GB18030"), locales.filePath(QStringLiteral("zh_CN.GB18030"))});
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef cannot make a GB18030 locale here (Debian: locales)");

    const QByteArray folder = QFile::encodeName(locales.path()) + "/\xb2\xe5\xbc\xfe"; // 插件 in GB18030
    // Made with the raw bytes, because QDir would encode any name it is given as UTF-8.
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    // Runs on each way out, including a failed check, which returns early. It is declared after
    // `locales` and so runs before the destructor of that folder, which then has no undecodable
    // name left to delete.
    const auto removeFolder = qScopeGuard([&folder] { ::rmdir(folder.constData()); });
    const QByteArray picture = QFile::encodeName(locales.path()) + "/\x80.png";
    // The shell's printf makes the bytes, so they reach the tool as they are.
    const auto shellBytes = [](const QByteArray &bytes) {
        // Each byte becomes a backslash and exactly three octal digits: 0xb2 gives \262 and "/"
        // gives \057. The fixed width keeps a digit that follows from being read as part of the
        // number, and `uchar` keeps bytes above 0x7f from turning negative. The outer double
        // quotes make the result one argument.
        QByteArray octal;
        for (const char byte : bytes)
            octal += QByteArray("\\") + QByteArray::number(uchar(byte), 8).rightJustified(3, '0');
        return QString::fromLatin1("\"$(printf '" + octal + "')\"");
    };
    for (const QString &arguments : {QStringLiteral("--plugins ") + shellBytes(folder) + QStringLiteral(" list"),
                                     QStringLiteral("show divf --render ") + shellBytes(picture)}) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LOCPATH"), locales.path());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.GB18030"));
        tool.setProcessEnvironment(environment);
        // The script itself holds the arguments here, unlike in `fbdInspect`, since the shell has
        // to evaluate the `printf` calls. `$0` is again the tool.
        tool.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + arguments, QStringLiteral(FBD_INSPECT_PATH)});
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray escaped = arguments.contains(QLatin1String("--plugins")) ? "\\xb2\\xe5\\xbc\\xfe"
                                                                                  : "\\x80.png";
        const QByteArray err = tool.readAllStandardError();
        // Just the end is compared: the path of the temporary folder comes before the escaped
        // bytes and differs from run to run.
        QVERIFY2(err.endsWith(escaped + "\") is not valid in the file-name encoding\n"), err.constData());
        QCOMPARE(tool.exitCode(), 2);
        QCOMPARE(tool.readAllStandardOutput(), QByteArray());
    }
    // Asks the system with the same raw bytes, so a picture written under exactly this name would
    // be found.
    QVERIFY(::access(picture.constData(), F_OK) != 0);
}

void tst_FbdInspect::check_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");

    // The name is used three times: as the tag of the row, in the block type "broken_NAME" and in
    // the library "libbroken_NAME.so". The expected output is one line, so a fixture has to break
    // its own rule and no other.
    const auto broken = [](const char *name, const char *rule, const char *detail) {
        QTest::newRow(name) << QStringLiteral("broken_%1").arg(QLatin1String(name)) << 1
                            << QStringLiteral("broken_%1 (libbroken_%1.so): broken rule \"%2\": %3\n")
                                   .arg(QLatin1String(name), QLatin1String(rule), QString::fromUtf8(detail));
    };
    QTest::newRow("every rule kept") << QStringLiteral("broken_none") << 0
                                     << QStringLiteral("broken_none (libbroken_none.so): every rule holds\n");
    broken("constructor", "constructor", "no public Q_INVOKABLE constructor without arguments");
    broken("show_name", "show name", "_ShowName is \"another title\", showName() is \"Broken\"");
    broken("editor_kind", "editor kinds", "_ValueEditType_Missing names no property of the block");
    broken("labels", "property labels",
           "propertyShowName(\"objectName\") is \"OBJECTNAME\", not the name unchanged (and 1 more)");
    broken("icon", "icon", "blockIcon() resolves to no picture");
    broken("refusal", "writes", "refusing Count=2 sent 2 messages, not one (and {any} more)");
    broken("order", "writes",
           "accepting Count=3: the property read 3 during signalPortSizeChanged, not the previous 2{any}");
    // What the first trial writes on fresh blocks cannot see: the block's
    // own range is tried, in sequences, against a block written once.
    broken("shrink", "sequences", "after writing Count=3,4,5,6,7,8,8,7 in turn: ports in I1, {any}");
    broken("duplicates", "writes", "after Count=4: two ports are named I4{any}");
    // Writing 3 and then 2 has to end with the value 2 and two inputs, also when the 2 is written
    // from inside the signal that the 3 sends. This block ends with 3 and three inputs: the inner
    // write is lost.
    broken(
        "nested", "listeners",
        "writing Count=2 back from signalPortSizeChanged while writing Count=3 gives Count=3, ports in I1, in I2, "
        "in I3, out O1, where the two writes one after the other give Count=2, ports in I1, in I2, out O1");
    broken("busy", "listeners",
           "after a listener of signalPortSizeChanged threw while writing Count=3, writing 4 gives Count=3{any}");
    broken("silent", "writes", "Count=100 was neither stored nor refused with signalErrorDisplay{any}");
    // The name is asked for twice, and a block whose answer changes cannot be found by its type.
    broken("name", "type name", "blockName() gave \"broken_name\", then \"broken_name2\"");
    broken("thread", "threads", "the library started 1 thread and left it running");
    broken("unkinded", "writes", "accepting Extra=0 sent signalPortSizeChanged 2 times{any}");
    // Named by the rule it was in when its time ran out, not as "loads".
    broken("hang", "writes", "did not finish within 5 s in rule writes, writing Count=5");
    broken(
        "exports", "exports",
        "exports {any} symbols beyond Qt's entry points ({any} and {any} more); link with the kit's export map");
    broken("listeners", "listeners",
           "crashed (signal 4) in rule listeners, writing back from signalPortSizeChanged while writing Count=3");
    broken(
        "run_path", "run path",
        "libfbd_block{any}.so.1 not found without a library path; the run path must reach it (as $ORIGIN/../lib)");
}

// The contract checker against fixture blocks that each break one rule.
void tst_FbdInspect::check()
{
    QFETCH(QString, type);
    QFETCH(int, exitCode);
    QFETCH(QString, out);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    // Built without `addPluginsFolder`, which would add the division block. With the fixture as
    // the sole library in the folder, its verdict is the whole output.
    QVERIFY(QFile::link(QStringLiteral(FBD_LIB_DIR), tree.filePath(QStringLiteral("lib"))));
    QVERIFY(QDir(tree.path()).mkdir(QStringLiteral("plugins")));
    const QString library = QStringLiteral("lib%1.so").arg(type);
    QVERIFY(QFile::copy(QStringLiteral(BROKEN_PLUGINS_DIR "/") + library,
                        tree.filePath(QStringLiteral("plugins/") + library)));
    // The fixture that hangs gets a short time.
    const QStringList timeout = type == QLatin1String("broken_hang")
        ? QStringList{QStringLiteral("--timeout"), QStringLiteral("5")}
        : QStringList();
    const Run run = fbdInspect(timeout
                               + QStringList{QStringLiteral("--plugins"), tree.filePath(QStringLiteral("plugins")),
                                             QStringLiteral("check"), type});
    QVERIFY2(DivfTest::textPattern(out).match(run.out).hasMatch(), qPrintable(run.out));
    QCOMPARE(run.exitCode, exitCode);
    // A broken rule is the result that was asked for, so it stands on stdout. The status of 1 and
    // the silent stderr set it apart from a failed run.
    QCOMPARE(run.err, QString());

    // divf keeps every rule, and a folder is checked whole without a type.
    if (exitCode == 0) {
        // Just the row whose block keeps the rules comes here, so the check of the division block
        // runs once and not with each fixture.
        const Run divf = fbdInspect({QStringLiteral("check")});
        QCOMPARE(divf.out, QStringLiteral("divf (libdivfplugin.so): every rule holds\n"));
        QCOMPARE(divf.exitCode, 0);
        const Run usage = fbdInspect({QStringLiteral("check"), QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(usage.exitCode, 2);
    }
}

namespace {
// The elements, attributes and texts of an XML file, whitespace between
// elements aside: what "the same file" means for a round trip.
QByteArray readAll(const QString &file)
{
    // An unreadable file and an empty one look alike to the caller. Both then fail there, as
    // neither begins with "%PDF-" nor holds an svg element.
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QStringList xmlTokens(const QString &file)
{
    QFile in(file);
    // Names the file in the result, so that two files that cannot be read do not compare as equal.
    if (!in.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + file};
    QXmlStreamReader reader(&in);
    QStringList tokens;
    // A syntax error ends the loop after adding an "Invalid" token, so a damaged file does not
    // pass for a shorter one.
    while (!reader.atEnd()) {
        reader.readNext();
        // Indentation between elements arrives as text made of blanks and is dropped, so two files
        // laid out differently still give the same list. An element whose entire text is blank
        // loses that text as well.
        if (reader.isWhitespace())
            continue;
        QString token = reader.tokenString() + QLatin1Char(' ') + reader.qualifiedName().toString()
            + QLatin1Char(' ') + reader.text().toString();
        QStringList attributes;
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            attributes << attribute.qualifiedName().toString() + QLatin1Char('=') + attribute.value().toString();
        // XML gives the order of attributes no meaning, so they are sorted before comparing.
        attributes.sort();
        tokens << token + attributes.join(QLatin1Char(' '));
    }
    return tokens;
}
} // namespace

// The sample diagram as fbd-inspect describes, draws and saves it.
void tst_FbdInspect::runDiagram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // stdout, or the one line on stderr

    const QString sample = QStringLiteral(DIVF_SAMPLE_DIAGRAM);
    const QString run = QStringLiteral("--run");
    const QString force = QStringLiteral("--force");
    // Block 1 divides a by b, block 2 that by its four unwired inputs (0).
    QTest::newRow("forced") << QStringList{QStringLiteral("diagram"),
                                           sample,
                                           run,
                                           QStringLiteral("2"),
                                           force,
                                           QStringLiteral("a=10"),
                                           force,
                                           QStringLiteral("b=4")}
                            << 0 << "a = 10 (forced)\nb = 4 (forced)\nq = inf\n";
    // Without `--force`, a and b are 0, and 0 / 0 is nan. Block 2 divides that once more and it
    // stays nan, where the row above has 10 / 4 = 2.5 and then 2.5 / 0 = inf.
    QTest::newRow("initial values") << QStringList{QStringLiteral("diagram"), sample, run, QStringLiteral("1")}
                                    << 0 << "a = 0\nb = 0\nq = nan\n";
    QTest::newRow("no number") << QStringList{QStringLiteral("diagram"), sample, run,
                                              QStringLiteral("1"),       force,  QStringLiteral("a=ten")}
                               << 2 << "fbd-inspect: --force a=ten: ten is not a REAL for a\n";
    QTest::newRow("unknown variable") << QStringList{QStringLiteral("diagram"), sample, run,
                                                     QStringLiteral("1"),       force,  QStringLiteral("speed=1")}
                                      << 2 << "fbd-inspect: --force speed=1: speed is no variable of this body\n";
    QTest::newRow("no cycles") << QStringList{QStringLiteral("diagram"), sample, run, QStringLiteral("0")} << 2
                               << "fbd-inspect: --run takes a number of cycles from 1 to 1000000000, not \"0\"\n";
    QTest::newRow("force without run") << QStringList{QStringLiteral("diagram"), sample, force,
                                                      QStringLiteral("a=1")}
                                       << 2 << "fbd-inspect: --force and --runtime go with --run\n";
    QTest::newRow("run of a block") << QStringList{QStringLiteral("show"), QStringLiteral("divf"), run,
                                                   QStringLiteral("1")}
                                    << 2 << "fbd-inspect: --run goes with 'diagram FILE'\n";
}

// Runs in the isolated child, with the runtime libraries of the host tree.
void tst_FbdInspect::runDiagram()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    const Run run = fbdInspect(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // `out` holds stderr for a failed run and stdout for a good one. Stderr is not compared after
    // a good run: a block that divides by zero is reported there although the status is 0.
    if (exitCode) {
        QCOMPARE(run.err, out);
        QCOMPARE(run.out, QString());
    } else {
        QCOMPARE(run.out, out);
    }
}

void tst_FbdInspect::diagram()
{
    const QString sample = QStringLiteral(DIVF_SAMPLE_DIAGRAM);
    const Run text = fbdInspect({QStringLiteral("diagram"), sample});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.err, QString());
    QVERIFY2(text.out.contains(QStringLiteral(
                 "block 2     divf \"除(A)\" at 340,20 SwitchFNum=5; inputs I1 I2 I3 I4 I5; outputs O1\n")),
             qPrintable(text.out));
    // Both wires are searched for as one text, so they also have to follow each other in this
    // order. The second ends at a variable, which has an id but no port, hence the plain 5.
    QVERIFY(text.out.contains(QStringLiteral("wire        1.O1 -> 2.I1\nwire        2.O1 -> 5\n")));

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("pair.png"));
    const QString saved = dir.filePath(QStringLiteral("pair.xml"));
    const Run json = fbdInspect({QStringLiteral("diagram"), sample, QStringLiteral("--json"),
                                 QStringLiteral("--render"), picture, QStringLiteral("--save"), saved});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonObject second = object[QLatin1String("blocks")][1].toObject();
    QCOMPARE(second[QLatin1String("properties")][QLatin1String("SwitchFNum")].toInt(), 5);
    QCOMPARE(second[QLatin1String("inputs")].toArray().size(), 5);
    QCOMPARE(object[QLatin1String("variables")][2][QLatin1String("kind")].toString(), QStringLiteral("out"));
    const QJsonObject lastWire = object[QLatin1String("wires")][3].toObject();
    // Compares the whole object and not just its id, so a "port" added to the end at a variable
    // would fail.
    QCOMPARE(lastWire[QLatin1String("to")].toObject(), (QJsonObject{{QStringLiteral("id"), 5}}));
    QCOMPARE(lastWire[QLatin1String("from")][QLatin1String("port")].toString(), QStringLiteral("O1"));
    QVERIFY(QImage(picture).width() > 400);
    // What the tool saves has to hold the same elements, attributes and texts as what it read,
    // including those that it does not use.
    QCOMPARE(xmlTokens(saved), xmlTokens(sample));

    // By the suffix: a drawing whose size is the picture's, and a PDF page.
    const QString drawing = dir.filePath(QStringLiteral("pair.svg"));
    const QString page = dir.filePath(QStringLiteral("pair.pdf"));
    for (const QString &file : {drawing, page})
        QCOMPARE(fbdInspect({QStringLiteral("diagram"), sample, QStringLiteral("--render"), file}).exitCode, 0);
    QXmlStreamReader svg(readAll(drawing));
    // The loop stops at the first svg element, or at the end when there is none. In that case
    // there are no attributes, and the comparison below fails on an empty text.
    while (!svg.atEnd()
           && !(svg.readNext() == QXmlStreamReader::StartElement && svg.name() == QLatin1String("svg")))
        ;
    // The drawing spans one less than the picture in each direction: a picture of 500 by 300 would
    // go with "0 0 499 299".
    QCOMPARE(svg.attributes().value(QLatin1String("viewBox")).toString(),
             QStringLiteral("0 0 %1 %2").arg(QImage(picture).width() - 1).arg(QImage(picture).height() - 1));
    QVERIFY(readAll(page).startsWith("%PDF-"));

    // Each block's outputs with --json, and once each, what went wrong.
    const Run ran = fbdInspect({QStringLiteral("diagram"), sample, QStringLiteral("--run"), QStringLiteral("5"),
                                QStringLiteral("--force"), QStringLiteral("a=1"), QStringLiteral("--force"),
                                QStringLiteral("b=-8"), QStringLiteral("--json")});
    QCOMPARE(ran.exitCode, 0);
    const QJsonObject values = QJsonDocument::fromJson(ran.out.toUtf8()).object();
    QCOMPARE(values[QLatin1String("cycles")].toInt(), 5);
    const QJsonArray blocks = values[QLatin1String("blocks")].toArray();
    QCOMPARE(blocks.size(), 2);
    // 1 / -8 is -0.125. Block 2 divides it by its unwired inputs, which are 0, and gets -inf, so
    // just the second block is marked faulty. Values are strings because JSON has no number for
    // inf or nan.
    QCOMPARE(blocks[0][QLatin1String("outputs")][QLatin1String("O1")].toString(), QStringLiteral("-0.125"));
    QCOMPARE(blocks[0][QLatin1String("faulty")].toBool(), false);
    QCOMPARE(blocks[1][QLatin1String("outputs")][QLatin1String("O1")].toString(), QStringLiteral("-inf"));
    QCOMPARE(blocks[1][QLatin1String("faulty")].toBool(), true);
    // The division fails in each of the five cycles but is reported once. The count of newlines
    // shows that nothing else was said.
    QCOMPARE(ran.err.count(QStringLiteral("(block 2): O1 is -inf, from I2 = 0")), 1);
    QCOMPARE(ran.err.count(QLatin1Char('\n')), 1);
}

// The time limit is on the libraries' calls, not on the size of the file:
// a diagram of many quick calls opens, saves and prints whole under a
// limit below the time it takes; every block is there.
void tst_FbdInspect::largeDiagramWithinTheLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    // The limit holds for each stretch of work between calls; under the
    // sanitizers a stretch (the data written as JSON) takes many times the
    // limit, and the release builds put it to the test.
    QSKIP("each stretch of work takes many times as long under the sanitizers");
#endif
    constexpr int Blocks = 20000;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\"><fileHeader companyName=\"c\" "
                     "productName=\"p\" productVersion=\"1\" creationDateTime=\"2020-01-01T00:00:00\"/>"
                     "<contentHeader name=\"n\"><coordinateInfo><fbd><scaling x=\"1\" y=\"1\"/></fbd><ld><scaling "
                     "x=\"1\" y=\"1\"/></ld><sfc><scaling x=\"1\" y=\"1\"/></sfc></coordinateInfo></contentHeader>"
                     "<types><dataTypes/><pous><pou name=\"main\" pouType=\"program\"><body><FBD>\n";
    for (int i = 1; i <= Blocks; ++i) {
        // Each block takes its I1 from the O1 of the one before, so the diagram is a single chain
        // of 20000 blocks. The first has nothing to follow and gets an empty connection point.
        const QByteArray wire = i > 1
            ? "<connection refLocalId=\"" + QByteArray::number(i - 1) + "\" formalParameter=\"O1\"/>"
            : QByteArray();
        // Lays the blocks out in rows of a hundred, 200 apart across and 700 down. Block 250, for
        // example, lies at x 50 * 200 = 10000 and y 2 * 700 = 1400.
        xml += "<block localId=\"" + QByteArray::number(i) + "\" typeName=\"divf\"><position x=\""
            + QByteArray::number((i % 100) * 200) + "\" y=\"" + QByteArray::number((i / 100) * 700)
            + "\"/><inputVariables><variable formalParameter=\"I1\"><connectionPointIn>" + wire
            + "</connectionPointIn></variable><variable formalParameter=\"I2\"><connectionPointIn/></variable>"
              "</inputVariables><inOutVariables/><outputVariables><variable formalParameter=\"O1\">"
              "<connectionPointOut/></variable></outputVariables></block>\n";
    }
    xml += "</FBD></body></pou></pous></types><instances><configurations/></instances></project>\n";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.xml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    // Flushes the text to the disk: `out` lives until the end of the function, and the tool must
    // not read a file that is still partly in the buffer.
    out.close();
    const QString saved = dir.filePath(QStringLiteral("saved.xml"));

    const double limit = 1;
    QElapsedTimer took;
    took.start();
    const Run run = fbdInspect({QStringLiteral("--timeout"), QString::number(limit), QStringLiteral("diagram"),
                                file, QStringLiteral("--json"), QStringLiteral("--save"), saved});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // A machine fast enough to finish within the second has done nothing wrong, so this is a
    // warning and not a failure. The checks of the content below hold either way.
    if (took.elapsed() < limit * 1000)
        qWarning("opened within the limit itself (%lld ms): the limit was not put to the test", took.elapsed());
    QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).object()[QLatin1String("blocks")].toArray().size(), Blocks);
    QXmlStreamReader reader(readAll(saved));
    int blocks = 0;
    // The comparison counts as 1 for each opening block tag and as 0 for any other token. A saved
    // file that breaks off ends the loop with too small a number.
    while (!reader.atEnd())
        blocks += reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("block");
    QCOMPARE(blocks, Blocks);
}

void tst_FbdInspect::badDiagram_data()
{
    // $F stands for the path of the bad file, which is not known until the test has made its
    // folder.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("err");
    QTest::newRow("not XML") << QByteArray("{}") << QStringLiteral("fbd-inspect: $F, line 1, column {any}\n");
    // The entity is declared but not used, and the file is still turned down: the declaration
    // alone is enough.
    QTest::newRow("entities")
        << QByteArray("<!DOCTYPE p [<!ENTITY a \"aaaa\">]><project/>")
        << QStringLiteral(
               "fbd-inspect: $F, line 1, column {any}: a document type declaration (DTD) is not accepted\n");
    // Well-formed and in the right namespace, so the error comes from looking for the POU. The "x"
    // in the message is the name that `badDiagram` passes with `--pou`.
    QTest::newRow("no such POU") << QByteArray("<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\"/>")
                                 << QStringLiteral("fbd-inspect: $F: no POU \"x\" with an FBD body\n");
}

// A bad file is one line and exit 2, and no output file is made.
void tst_FbdInspect::badDiagram()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.xml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    out.close();
    const Run run = fbdInspect({QStringLiteral("diagram"), file, QStringLiteral("--pou"), QStringLiteral("x"),
                                QStringLiteral("--render"), dir.filePath(QStringLiteral("out.png")),
                                QStringLiteral("--save"), dir.filePath(QStringLiteral("out.xml"))});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(DivfTest::textPattern(err.replace(QLatin1String("$F"), file)).match(run.err).hasMatch(),
             qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // Both output options are given, so a picture or an XML file begun before the error would
    // appear beside bad.xml.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bad.xml")});
}

void tst_FbdInspect::helpAndVersion()
{
    // The three spellings have to answer alike: help that was asked for goes to stdout with status
    // 0, whereas a wrong command line gives one line on stderr and status 2.
    for (const char *option : {"--help", "-h", "--help-all"}) {
        const Run help = fbdInspect({QString::fromLatin1(option)});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QStringLiteral("--plugins <DIR>")));
        QVERIFY(help.out.contains(QStringLiteral("show TYPE")));
        QCOMPARE(help.err, QString());
    }

    const Run version = fbdInspect({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith(QStringLiteral("fbd-inspect ")));
}

// Starts the tests with a QCoreApplication, so they need no display. The images are read with
// QImage, which works without a GUI application, and the blocks themselves run in the processes of
// the tool.
QTEST_GUILESS_MAIN(tst_FbdInspect)
#include "tst_fbdinspect.moc"
