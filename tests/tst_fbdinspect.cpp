#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run fbdInspect(const QStringList &arguments)
{
    // As in a user's login session; without it Qt warns on every start
    // (CI runs as root without one).
    static QTemporaryDir runtimeDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FBD_INSPECT_PATH), arguments);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        run.err = QStringLiteral("did not finish normally: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList names(const QJsonArray &ports)
{
    QStringList list;
    for (const QJsonValue &port : ports)
        list << port[QLatin1String("name")].toString();
    return list;
}

} // namespace

// fbd-inspect run as a user runs it, against the build tree's host layout.
class tst_FbdInspect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listFromBuildTree();
    void listSkipsWhatIsNotABlockPlugin();
    void showText();
    void showJson();
    void acceptedAndRefusedWrites();
    void english();
    void renderGrowsWithInputs();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
};

void tst_FbdInspect::listFromBuildTree()
{
    const Run run = fbdInspect({QStringLiteral("list")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("divf\t除(A)\ticon ok\tlibdivfplugin.so\n"));
}

void tst_FbdInspect::listSkipsWhatIsNotABlockPlugin()
{
    // A host tree of its own: plugins/ with strangers in it, lib/ beside it.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString plugins = tree.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(plugins));
    QVERIFY(QFile::link(QStringLiteral(FBD_LIB_DIR), tree.filePath(QStringLiteral("lib"))));
    QVERIFY(QFile::copy(QStringLiteral(DIVF_PLUGIN_PATH), plugins + QStringLiteral("/libdivfplugin.so")));
    QVERIFY(QFile::copy(QStringLiteral(OTHER_PLUGIN_PATH), plugins + QStringLiteral("/libotherplugin.so")));
    QFile fake(plugins + QStringLiteral("/libfake.so"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("not a library\n");
    fake.close();
    QFile notes(plugins + QStringLiteral("/README.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    const Run run = fbdInspect({QStringLiteral("--plugins"), plugins, QStringLiteral("list")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("divf\t除(A)\ticon ok\tlibdivfplugin.so\n"));
    QVERIFY2(run.err.contains(QStringLiteral("skipped libotherplugin.so: interface \"org.example.Other/1.0\"")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("skipped libfake.so: not a Qt plug-in")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("skipped README.txt: not a shared library")), qPrintable(run.err));
}

void tst_FbdInspect::showText()
{
    const Run run = fbdInspect({QStringLiteral("show"), QStringLiteral("divf")});
    QCOMPARE(run.exitCode, 0);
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
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

    QCOMPARE(json[QLatin1String("type")].toString(), QStringLiteral("divf"));
    QCOMPARE(json[QLatin1String("title")].toString(), QStringLiteral("除(A)"));
    QCOMPARE(names(json[QLatin1String("inputs")].toArray()), QStringList({QStringLiteral("I1"), QStringLiteral("I2")}));
    QCOMPARE(names(json[QLatin1String("outputs")].toArray()), QStringList{QStringLiteral("O1")});
    QCOMPARE(json[QLatin1String("inputs")][0][QLatin1String("dataType")].toInt(), 1);

    const QJsonObject property = json[QLatin1String("properties")][0].toObject();
    QCOMPARE(property[QLatin1String("name")].toString(), QStringLiteral("SwitchFNum"));
    QCOMPARE(property[QLatin1String("label")].toString(), QStringLiteral("转换个数"));
    QCOMPARE(property[QLatin1String("value")].toInt(), 2);
    QCOMPARE(property[QLatin1String("editorKind")].toInt(), 1);
    QCOMPARE(json[QLatin1String("dynamicProperties")][QLatin1String("_ShowName")].toString(), QStringLiteral("除(A)"));

    const QJsonObject write = json[QLatin1String("writes")][0].toObject();
    QVERIFY(write[QLatin1String("accepted")].toBool());
    QCOMPARE(write[QLatin1String("value")].toInt(), 3);
    QCOMPARE(names(write[QLatin1String("inputs")].toArray()),
             QStringList({QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")}));
}

void tst_FbdInspect::acceptedAndRefusedWrites()
{
    const Run run = fbdInspect({QStringLiteral("show"), QStringLiteral("divf"),
                                QStringLiteral("--set"), QStringLiteral("SwitchFNum=4"),
                                QStringLiteral("--set"), QStringLiteral("SwitchFNum=40"),
                                QStringLiteral("--set"), QStringLiteral("SwitchFNum=3")});
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("set         SwitchFNum=4: inputs now I1 I2 I3 I4 (data type 1)")),
             qPrintable(run.out));
    QVERIFY2(lines.contains(QStringLiteral("set         SwitchFNum=40: refused: 输入个数不能超过32个！！！")),
             qPrintable(run.out));
    // A refusal stops nothing: the next write still happens.
    QVERIFY2(lines.contains(QStringLiteral("set         SwitchFNum=3: inputs now I1 I2 I3 (data type 1)")),
             qPrintable(run.out));
}

void tst_FbdInspect::english()
{
    const Run run = fbdInspect({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("show"),
                                QStringLiteral("divf"), QStringLiteral("--set"), QStringLiteral("SwitchFNum=2")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("title       Divide (A)\n")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("\"Conversion count\"")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("refused: The input value is the same as the current value\n")),
             qPrintable(run.out));

    const Run list = fbdInspect({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("list")});
    QCOMPARE(list.out, QStringLiteral("divf\tDivide (A)\ticon ok\tlibdivfplugin.so\n"));
}

void tst_FbdInspect::renderGrowsWithInputs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QImage> pictures;
    for (const int inputs : {2, 8, 32}) {
        const QString file = dir.filePath(QStringLiteral("divf%1.png").arg(inputs));
        const Run run = fbdInspect({QStringLiteral("show"), QStringLiteral("divf"), QStringLiteral("--render"), file,
                                    QStringLiteral("--set"), QStringLiteral("SwitchFNum=%1").arg(inputs)});
        QCOMPARE(run.exitCode, inputs == 2 ? 1 : 0); // 2 is the current count: refused
        QVERIFY2(run.err.contains(file), qPrintable(run.err));
        const QImage picture(file);
        QVERIFY2(!picture.isNull(), qPrintable(file));
        pictures << picture;
    }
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

void tst_FbdInspect::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << QStringList() << QStringLiteral("expected 'list' or 'show TYPE'");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("draw")} << QStringLiteral("expected 'list' or 'show TYPE'");
    QTest::newRow("show without type") << QStringList{QStringLiteral("show")} << QStringLiteral("expected 'list' or 'show TYPE'");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("list")}
                                    << QStringLiteral("Unknown option 'frobnicate'");
    QTest::newRow("unknown type") << QStringList{QStringLiteral("show"), QStringLiteral("mulf")}
                                  << QStringLiteral("unknown block type \"mulf\"; known types: divf");
    QTest::newRow("type in other case") << QStringList{QStringLiteral("show"), QStringLiteral("DIVF")}
                                        << QStringLiteral("unknown block type \"DIVF\"");
    QTest::newRow("unknown property") << QStringList{QStringLiteral("show"), QStringLiteral("divf"),
                                                     QStringLiteral("--set"), QStringLiteral("Inputs=4")}
                                      << QStringLiteral("has no property \"Inputs\"; it has: SwitchFNum");
    QTest::newRow("inherited property") << QStringList{QStringLiteral("show"), QStringLiteral("divf"),
                                                       QStringLiteral("--set"), QStringLiteral("objectName=x")}
                                        << QStringLiteral("has no property \"objectName\"");
    QTest::newRow("not a number") << QStringList{QStringLiteral("show"), QStringLiteral("divf"),
                                                 QStringLiteral("--set"), QStringLiteral("SwitchFNum=four")}
                                  << QStringLiteral("\"four\" is not a number");
    QTest::newRow("beyond int") << QStringList{QStringLiteral("show"), QStringLiteral("divf"),
                                               QStringLiteral("--set"), QStringLiteral("SwitchFNum=99999999999")}
                                << QStringLiteral("\"99999999999\" is not a number");
    QTest::newRow("set without value") << QStringList{QStringLiteral("show"), QStringLiteral("divf"),
                                                      QStringLiteral("--set"), QStringLiteral("SwitchFNum")}
                                       << QStringLiteral("--set takes NAME=VALUE");
    QTest::newRow("set with list") << QStringList{QStringLiteral("list"), QStringLiteral("--json")}
                                   << QStringLiteral("go with 'show TYPE'");
    QTest::newRow("missing plug-ins directory")
        << QStringList{QStringLiteral("--plugins"), QStringLiteral("/nonexistent/fbd/plugins"), QStringLiteral("list")}
        << QStringLiteral("plug-ins directory \"/nonexistent/fbd/plugins\" does not exist");
    QTest::newRow("unknown language") << QStringList{QStringLiteral("--lang"), QStringLiteral("xx"), QStringLiteral("list")}
                                      << QStringLiteral("no translations for \"xx\"");
}

void tst_FbdInspect::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const Run run = fbdInspect(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.startsWith(QStringLiteral("fbd-inspect: ")), qPrintable(run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
}

void tst_FbdInspect::helpAndVersion()
{
    const Run help = fbdInspect({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(QStringLiteral("--plugins <DIR>")));
    QVERIFY(help.out.contains(QStringLiteral("show TYPE")));

    const Run version = fbdInspect({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith(QStringLiteral("fbd-inspect ")));
}

QTEST_GUILESS_MAIN(tst_FbdInspect)
#include "tst_fbdinspect.moc"
