// SPDX-License-Identifier: BSD-3-Clause
// The host's block-library room as the tools use it, headless: what a
// plug-ins folder holds, what an isolated child ended with, and the
// protocol between them, each told by its kind, never by its words.
#include "support/hosttestmain.h"

#include <libraries/blocklibraries.h>
#include <libraries/childprotocol.h>
#include <libraries/isolation.h>
#include <libraries/pluginfolder.h>

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>

// Makes the enums usable as column types in the data tables and in QFETCH.
Q_DECLARE_METATYPE(PluginFolder::Skip::Kind)
Q_DECLARE_METATYPE(Isolation::Failure)

class tst_Libraries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A _data slot fills the table for the slot of the same name, which then runs once per row.
    // The class has no fields, and each test builds its own folder or request, so tests can be
    // added or reordered freely.
    void folderEntryKinds_data();
    void folderEntryKinds();
    void childEndKinds_data();
    void childEndKinds();
    void aHangBreaksTheRuleItIsIn();
    void requestsTravelWhole();
    void childSkipsTravelAsKinds_data();
    void childSkipsTravelAsKinds();
    void reportDescriptor_data();
    void reportDescriptor();
};

void tst_Libraries::folderEntryKinds_data()
{
    QTest::addColumn<QString>("name");
    // Selects how folderEntryKinds builds the entry: "file", "folder", "fifo" and "dangling" have
    // branches of their own, while "other" and "divf" share the last one, which copies a built
    // plug-in.
    QTest::addColumn<QString>("make");
    QTest::addColumn<PluginFolder::Skip::Kind>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("notes") << "README.txt"
                           << "file" << PluginFolder::Skip::NotALibrary << "not a shared library";
    // Same contents as README.txt above, so the name alone moves the entry from NotALibrary to
    // NotAPlugin.
    QTest::newRow("text named as a library")
        << "libfake.so"
        << "file" << PluginFolder::Skip::NotAPlugin << "not a Qt plug-in (not an ELF file)";
    QTest::newRow("folder named as a library")
        << "libfolder.so"
        << "folder" << PluginFolder::Skip::Folder << "is a folder, not a library file";
    // Opening a FIFO for reading normally waits for a writer, so the scan has to recognise it by
    // its type and not by its contents.
    QTest::newRow("FIFO") << "libfifo.so"
                          << "fifo" << PluginFolder::Skip::NotAFile << "is not a library file (a FIFO)";
    QTest::newRow("link to nothing") << "libdangling.so"
                                     << "dangling" << PluginFolder::Skip::Unreadable
                                     << "a symbolic link to nothing";
    // The expected text is joined with CBlock_iid at compile time, so it follows a change of the
    // interface's identifier.
    QTest::newRow("another interface") << "libotherplugin.so"
                                       << "other" << PluginFolder::Skip::OtherInterface
                                       << "interface \"org.example.Other/1.0\", not \"" CBlock_iid "\"";
    // The one row that gives a candidate: kind None with an empty reason.
    QTest::newRow("the division block") << "libdivfplugin.so"
                                        << "divf" << PluginFolder::Skip::None << QString();
}

// Each kind of entry once, in a folder of its own: the kind is what the
// folder scan decided, the reason what a person reads.
void tst_Libraries::folderEntryKinds()
{
    QFETCH(QString, name);
    QFETCH(QString, make);
    QFETCH(PluginFolder::Skip::Kind, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    if (make == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes\n") > 0);
    } else if (make == QLatin1String("folder")) {
        QVERIFY(QDir(folder.path()).mkdir(name));
    } else if (make == QLatin1String("fifo")) {
        // mkfifo takes the path as bytes in the file system's encoding, hence encodeName.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (make == QLatin1String("dangling")) {
        // nowhere.so is never created, so the link has no target.
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("nowhere.so")), path));
    } else {
        // The copy takes the row's name, so the expected file name does not depend on what the
        // build called the library.
        QVERIFY(QFile::copy(make == QLatin1String("other") ? QStringLiteral(OTHER_PLUGIN_PATH)
                                                           : QStringLiteral(DIVF_PLUGIN_PATH),
                            path));
    }
    // A plain sub-folder is the host's own business: no entry at all.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("icons")));

    std::vector<PluginFolder::Entry> entries;
    QString error;
    QVERIFY2(PluginFolder::scan(folder.path(), entries, error), qPrintable(error));
    // The folder holds two things by now, the row's entry and "icons", yet one is listed. A folder
    // is reported only when it is named like a library, as libfolder.so is.
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries.front().fileName, name);
    QCOMPARE(entries.front().skip.kind, kind);
    QCOMPARE(entries.front().skip.reason, reason);
    // An entry is a candidate exactly when nothing speaks against it, so the two must agree in
    // every row.
    QCOMPARE(entries.front().isCandidate(), kind == PluginFolder::Skip::None);
}

void tst_Libraries::childEndKinds_data()
{
    // Handed to the hostile library through the FBD_TEST_HOSTILE environment variable.
    QTest::addColumn<QString>("mode");
    // In MiB, as the last row's reason shows; 0 sets no limit.
    QTest::addColumn<qint64>("memoryLimit");
    QTest::addColumn<Isolation::Failure>("failure");
    QTest::addColumn<PluginFolder::Skip::Kind>("kind");
    QTest::addColumn<QString>("reason");

    // Status 0 is still a failure, since the child left before reporting a result.
    QTest::newRow("exits while loading") << "exit-on-load" << qint64(0) << Isolation::Failure::Exited
                                         << PluginFolder::Skip::Exited << "exited with status 0 while loading";
    // Signal 4 is SIGILL on Linux.
    QTest::newRow("crashes in its constructor")
        << "crash-in-constructor" << qint64(0) << Isolation::Failure::Crashed << PluginFolder::Skip::Crashed
        << "crashed (signal 4) in its constructor";
    // The 1.5 s in the reason is the time limit childEndKinds passes to both calls; change them
    // together.
    QTest::newRow("hangs while loading") << "hang-on-load" << qint64(0) << Isolation::Failure::TimedOut
                                         << PluginFolder::Skip::TimedOut << "did not finish within 1.5 s";
    QTest::newRow("takes every byte") << "grow-memory" << qint64(256) << Isolation::Failure::OutOfMemory
                                      << PluginFolder::Skip::OutOfMemory
                                      << "ran out of memory (limit 256 MiB) in blockName";
}

// How a hostile library's child ended, as the parent's outcome and as the
// folder entry the libraries make of it.
void tst_Libraries::childEndKinds()
{
    QFETCH(QString, mode);
    QFETCH(qint64, memoryLimit);
    QFETCH(Isolation::Failure, failure);
    QFETCH(PluginFolder::Skip::Kind, kind);
    QFETCH(QString, reason);
#if defined(__SANITIZE_ADDRESS__)
    // Skips only the row with a memory limit; the exit, crash and hang rows still run under the
    // sanitizer.
    if (memoryLimit > 0)
        QSKIP("the sanitizer's shadow memory leaves the address space unlimited");
#endif
    // A folder of its own, so that the probe further down meets this one library.
    QTemporaryDir folder;
    QVERIFY(QFile::copy(QStringLiteral(HOSTILE_PLUGIN_PATH), folder.filePath(QStringLiteral("libhostile.so"))));
    // Set in the parent, because child processes inherit its environment.
    qputenv("FBD_TEST_HOSTILE", mode.toLatin1());
    // A failed QVERIFY or QCOMPARE returns from the function at once. The guard clears the
    // variable on that path too, so the mode does not leak into the next row or test.
    const auto restore = qScopeGuard([] { qunsetenv("FBD_TEST_HOSTILE"); });

    ChildProtocol::Request request;
    // The child program is this test binary itself, given the library's path and the request as
    // JSON.
    const std::vector<Isolation::Outcome> outcomes = Isolation::run(
        QCoreApplication::applicationFilePath(),
        {{folder.filePath(QStringLiteral("libhostile.so")), request.toJson()}}, 1.5, 1, memoryLimit);
    QCOMPARE(outcomes.size(), std::size_t(1));
    // No result came back, so kind and failure describe the ending instead.
    QVERIFY(!outcomes.front().reported);
    QCOMPARE(outcomes.front().kind, failure);
    QCOMPARE(outcomes.front().failure, reason);
    // A rule is named only when a child stops inside one, as in aHangBreaksTheRuleItIsIn.
    QVERIFY(outcomes.front().rule.isEmpty());

    std::vector<PluginFolder::Entry> files;
    std::vector<BlockLibraries::Probed> usable;
    QString error;
    // The same library again, now through the folder probe, which has to reach the same kind and
    // reason. The environment variable must still be set here. The hanging row waits out its 1.5 s
    // in both calls.
    QVERIFY2(BlockLibraries::probe(QCoreApplication::applicationFilePath(), folder.path(), {}, 1.5, files, usable,
                                   error, false, memoryLimit),
             qPrintable(error));
    // A library that failed is kept in files with its reason, and is missing only from usable.
    QVERIFY(usable.empty());
    QCOMPARE(files.size(), std::size_t(1));
    QCOMPARE(files.front().skip.kind, kind);
    QCOMPARE(files.front().skip.reason, reason);
}

// The checker's child that never comes back from a write: the outcome
// names the rule it was in as a value of its own.
void tst_Libraries::aHangBreaksTheRuleItIsIn()
{
    ChildProtocol::Request request;
    request.job = ChildProtocol::Job::Check;
    // One request gives one outcome. It is copied out of the returned vector, which is gone at the
    // end of the statement.
    const Isolation::Outcome outcome =
        Isolation::run(QCoreApplication::applicationFilePath(),
                       {{QStringLiteral(BROKEN_PLUGINS_DIR "/libbroken_hang.so"), request.toJson()}}, 3)
            .front();
    QCOMPARE(outcome.kind, Isolation::Failure::TimedOut);
    QCOMPARE(outcome.rule, QStringLiteral("writes"));
    // Only the start is compared, which leaves open what was being written when the time ran out.
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("did not finish within 3 s in rule writes, writing ")),
             qPrintable(outcome.failure));

    // A library that keeps every rule ends with its result, and no rule.
    const Isolation::Outcome kept =
        Isolation::run(QCoreApplication::applicationFilePath(),
                       {{QStringLiteral(BROKEN_PLUGINS_DIR "/libbroken_none.so"), request.toJson()}}, 60)
            .front();
    QVERIFY2(kept.reported, qPrintable(kept.failure));
    QCOMPARE(kept.kind, Isolation::Failure::None);
    QVERIFY(kept.rule.isEmpty());
    // The result's "broken" array lists no entries for this library.
    QCOMPARE(kept.result.value(QLatin1String("broken")).toArray().size(), 0);
}

// A request read back from its JSON text, as the child reads its argument,
// is the request that was made.
void tst_Libraries::requestsTravelWhole()
{
    // The values include awkward ones: a leading space in " 5", a null string as a value, and a
    // space in a library's name. A new field of Request needs a value here and a comparison below.
    ChildProtocol::Request request;
    request.job = ChildProtocol::Job::Diagram;
    request.translations = QStringList{QStringLiteral("/t/a_zh.qm"), QStringLiteral("/t/b_zh.qm")};
    request.place = true;
    request.writes = {{QStringLiteral("SwitchFNum"), QStringLiteral(" 5")}, {QStringLiteral("Name"), QString()}};
    request.render = true;
    request.save = true;
    request.libraries = {{QStringLiteral("/p/liba.so"), QStringLiteral("liba.so")},
                         {QStringLiteral("/p/lib b.so"), QStringLiteral("lib b.so")}};
    request.callRecord = QStringLiteral("/r/calls");
    request.pou = QStringLiteral("Main program");
    // Goes through compact text and back, not from object to object, because text is what the
    // child receives.
    const QByteArray text = QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact);
    const ChildProtocol::Request read = ChildProtocol::Request::fromJson(QJsonDocument::fromJson(text).object());
    QCOMPARE(read.job, ChildProtocol::Job::Diagram);
    QCOMPARE(read.translations, request.translations);
    QVERIFY(read.place && read.render && read.save);
    // Compares the pairs in order. A null QString equals an empty one, so Name may come back as
    // either.
    QCOMPARE(read.writes, request.writes);
    QCOMPARE(read.libraries.size(), std::size_t(2));
    // Checks the second library, which shows that order is kept and that the space in its path
    // survives.
    QCOMPARE(read.libraries[1].path, QStringLiteral("/p/lib b.so"));
    QCOMPARE(read.libraries[1].fileName, QStringLiteral("lib b.so"));
    QCOMPARE(read.callRecord, request.callRecord);
    QCOMPARE(read.pou, request.pou);
    // Diagram was covered above; these are the other jobs tested, each of which must come back as
    // itself and not as a neighbour or a default.
    for (const ChildProtocol::Job job : {ChildProtocol::Job::List, ChildProtocol::Job::Show,
                                         ChildProtocol::Job::Check, ChildProtocol::Job::Icons}) {
        ChildProtocol::Request other;
        other.job = job;
        QCOMPARE(ChildProtocol::Request::fromJson(other.toJson()).job, job);
    }
}

void tst_Libraries::childSkipsTravelAsKinds_data()
{
    QTest::addColumn<PluginFolder::Skip::Kind>("kind");
    // The raw text as the child found it, while reason is the finished sentence the parent makes
    // of it.
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing dependency") << PluginFolder::Skip::MissingDependency << "libx.so.1"
                                        << "needs libx.so.1, which was not found";
    QTest::newRow("loader's refusal") << PluginFolder::Skip::LoadFailed << "undefined symbol: f\n"
                                      << "failed to load (undefined symbol: f\\n)";
    // No detail here, so the kind alone decides the sentence.
    QTest::newRow("no block") << PluginFolder::Skip::NotABlock << QString() << "its instance is not a block";
    QTest::newRow("no instance") << PluginFolder::Skip::NoBlockMade << QString() << "newInstance() made no block";
}

// What a child found travels as a kind and its detail; the reason is made
// in the parent, in the parent's language, with the detail made printable.
void tst_Libraries::childSkipsTravelAsKinds()
{
    QFETCH(PluginFolder::Skip::Kind, kind);
    QFETCH(QString, detail);
    QFETCH(QString, reason);
    ChildProtocol::ListResult result;
    result.skipKind = kind;
    result.skipDetail = detail;
    const QJsonObject json = result.toJson();
    // A skipped library's answer must not carry the "type" key.
    QVERIFY(!json.contains(QLatin1String("type")));
    // The reason is not set on the result. skip() builds it after the trip from the kind and
    // detail, which is why both have to survive the JSON.
    const PluginFolder::Skip skip = ChildProtocol::ListResult::fromJson(json).skip();
    QCOMPARE(skip.kind, kind);
    QCOMPARE(skip.reason, reason);

    // A usable library's answer carries no skip at all.
    ChildProtocol::ListResult usable;
    usable.typeName = QStringLiteral("divf");
    // A title outside ASCII, to show that it comes through the JSON unchanged.
    usable.title = QStringLiteral("除");
    usable.iconResolves = true;
    const ChildProtocol::ListResult back = ChildProtocol::ListResult::fromJson(usable.toJson());
    QCOMPARE(back.skipKind, PluginFolder::Skip::None);
    QCOMPARE(back.typeName, QStringLiteral("divf"));
    QCOMPARE(back.title, QStringLiteral("除"));
    QVERIFY(back.iconResolves);
}

void tst_Libraries::reportDescriptor_data()
{
    // Three parts joined by colons: descriptor, token and memory limit in MiB. "77:9f3a:4096"
    // gives descriptor 77, token 9f3a and 4096 MiB.
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<int>("fd");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<qint64>("memoryLimit");

    QTest::newRow("as the parent writes it")
        << QByteArray("77:9f3a:4096") << 77 << QByteArray("9f3a") << qint64(4096);
    QTest::newRow("no limit") << QByteArray("300:ab:0") << 300 << QByteArray("ab") << qint64(0);
    // The descriptor becomes -1 when its part is no number, while the token is still read.
    QTest::newRow("no number") << QByteArray("x:ab:0") << -1 << QByteArray("ab") << qint64(0);
    // 77 is a good number by itself, but with the limit missing the whole argument names no
    // descriptor.
    QTest::newRow("a part missing") << QByteArray("77:ab") << -1 << QByteArray("ab") << qint64(0);
}

// The child's last argument, read as the parent writes it; one it cannot
// read names no descriptor at all.
void tst_Libraries::reportDescriptor()
{
    QFETCH(QByteArray, argument);
    QFETCH(int, fd);
    QFETCH(QByteArray, token);
    QFETCH(qint64, memoryLimit);
    const ChildProtocol::Channel channel = ChildProtocol::Channel::fromArgument(argument);
    QCOMPARE(channel.fd, fd);
    QCOMPARE(channel.token, token);
    QCOMPARE(channel.memoryLimitMiB, memoryLimit);
    // Writing back is compared only for readable arguments: once the descriptor is -1, the "x" of
    // "x:ab:0" can no longer be recovered.
    if (fd >= 0)
        QCOMPARE(channel.toArgument(), argument);
}

// childEndKinds and aHangBreaksTheRuleItIsIn start this same executable as their child, so the
// main function made here is the entry point for those children as well as for the tests.
DIVF_HOST_TEST_MAIN(tst_Libraries, QGuiApplication)
#include "tst_libraries.moc"
