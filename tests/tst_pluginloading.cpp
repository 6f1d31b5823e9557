// SPDX-License-Identifier: BSD-3-Clause
#include "consistency.h"
#include "loadedplugin.h"
#include "qtmajor.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMetaProperty>
#include <QPointer>
#include <QtTest>

using namespace DivfTest;

// The plug-in as Qt's loader and the editor see it: metadata, the single
// instance, interface casts and the meta-object.
class tst_PluginLoading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must run first: nothing of the plug-in is loaded yet.
    void metadataWithoutLoading();
    void pluginLivesInHostPluginFolder();
    void singleInstance();
    void freshInstanceAfterOwnerDeletesIt();
    void metacast_data();
    void metacast();
    void metaObject();
    void switchFNumProperty();
    void constructor();
    void newInstance();
    void newInstanceWithArgumentsCreatesNothing();

private:
    // Shared by the test functions, which Qt Test runs in the order of their declaration: once
    // singleInstance() has loaded the plug-in, the later ones find it loaded.
    QPluginLoader m_loader{pluginPath()};
};

void tst_PluginLoading::metadataWithoutLoading()
{
    // Qt reads the metadata from the file without running the library's code, which the isLoaded()
    // check below confirms.
    const QJsonObject meta = m_loader.metaData();
    QVERIFY2(!meta.isEmpty(), qPrintable(m_loader.errorString()));
    QVERIFY(!m_loader.isLoaded());

    QCOMPARE(meta.value(QLatin1String("IID")).toString(), QStringLiteral(CBlock_iid));
    QCOMPARE(meta.value(QLatin1String("className")).toString(), QStringLiteral("divfPlugin"));
    // A missing key also converts to an empty object, so this passes whether Qt writes an empty
    // MetaData or leaves it out.
    QVERIFY(meta.value(QLatin1String("MetaData")).toObject().isEmpty());
#ifdef QT_NO_DEBUG
    // The plug-in is expected to be built in the same mode as this test.
    const bool debugBuild = false;
#else
    const bool debugBuild = true;
#endif
    QCOMPARE(meta.value(QLatin1String("debug")).toBool(), debugBuild);
    // toBool() gives false for a missing key too, so in a release build the comparison above would
    // pass without any "debug" entry.
    QVERIFY(meta.value(QLatin1String("debug")).isBool());
    // Qt records major and minor only.
    QCOMPARE(meta.value(QLatin1String("version")).toInt() >> 8, QT_VERSION >> 8);

    // What is left after taking out the keys that depend on the Qt in use must match exactly, so
    // an unexpected key fails as well as a missing one.
    QStringList keys = meta.keys();
    for (const QString &member : qtArchitectureMembers())
        keys.removeOne(member);
    keys.removeOne(QStringLiteral("MetaData")); // left out by Qt when empty
    keys.sort();
    QCOMPARE(keys,
             QStringList({QStringLiteral("IID"), QStringLiteral("className"), QStringLiteral("debug"),
                          QStringLiteral("version")}));
}

void tst_PluginLoading::pluginLivesInHostPluginFolder()
{
    const QFileInfo file(pluginPath());
    QCOMPARE(file.dir().dirName(), QStringLiteral("plugins"));
    // Wrapping the folder's path in a QFileInfo makes "plugins" the file name, so dir() is the
    // folder above: for /x/tree/plugins/file this gives "tree".
    QCOMPARE(QFileInfo(file.dir().absolutePath()).dir().dirName(), QStringLiteral(FBD_TREE));
    // isLibrary() judges by the file name's suffix and does not open the file.
    QVERIFY(QLibrary::isLibrary(file.fileName()));
}

void tst_PluginLoading::singleInstance()
{
    QObject *first = m_loader.instance();
    QVERIFY2(first, qPrintable(m_loader.errorString()));
    QCOMPARE(first->metaObject()->className(), "divfPlugin");

    CBlock *block = qobject_cast<CBlock *>(first);
    QVERIFY(block);
    QCOMPARE(static_cast<QObject *>(block), first);

    // A second loader for the same file reaches the same entry point.
    QPluginLoader other(pluginPath());
    // Qt keeps one root object per library file, not per QPluginLoader, hence the same pointer.
    QCOMPARE(other.instance(), first);
    QCOMPARE(m_loader.instance(), first);
    QCOMPARE(block->inPorts().size(), 2);
}

void tst_PluginLoading::freshInstanceAfterOwnerDeletesIt()
{
    QPointer<QObject> old = m_loader.instance();
    QVERIFY(old);
    // 7 differs from the default, so the 2 read further down can't come from the old object.
    old->setProperty("SwitchFNum", 7);
    QCOMPARE(old->property("SwitchFNum").toInt(), 7);

    // The loader does not own the instance exclusively: whoever holds it may delete it, and the
    // next instance() call must build another rather than return a dangling pointer.
    delete old.data();
    QVERIFY(old.isNull());

    CBlock *fresh = instance(m_loader);
    QVERIFY(fresh);
    QCOMPARE(fresh->property("SwitchFNum").toInt(), 2);
    QCOMPARE(portNames(fresh->inPorts()), inputNames(2));
    // From here on the loader hands out the replacement, not a new object on each call.
    QCOMPARE(m_loader.instance(), static_cast<QObject *>(fresh));
}

void tst_PluginLoading::metacast_data()
{
    QTest::addColumn<QByteArray>("name");
    // Needed as a column of its own because QByteArray::constData() returns a pointer to an empty
    // string even for a null array.
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<bool>("yieldsObject");

    QTest::newRow("null name") << QByteArray() << true << false;
    QTest::newRow("class name") << QByteArray("divfPlugin") << false << true;
    QTest::newRow("interface identifier") << QByteArray(CBlock_iid) << false << true;
    // Answered by the bases, not by the class itself.
    QTest::newRow("base class") << QByteArray("CBlock") << false << true;
    QTest::newRow("QObject") << QByteArray("QObject") << false << true;
    // The rows from here on expect null: names are compared exactly, so case, a trailing blank or
    // another version number is enough to miss.
    QTest::newRow("identifier in lower case") << QByteArray("fbd interface/1.0") << false << false;
    QTest::newRow("identifier with trailing blank") << QByteArray("FBD Interface/1.0 ") << false << false;
    QTest::newRow("other version") << QByteArray("FBD Interface/1.1") << false << false;
    QTest::newRow("class name in other case") << QByteArray("DivfPlugin") << false << false;
    QTest::newRow("empty name") << QByteArray("") << false << false;
}

void tst_PluginLoading::metacast()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, isNull);
    QFETCH(bool, yieldsObject);

    QObject *object = m_loader.instance();
    QVERIFY(object);
    // Called directly instead of through qobject_cast, so that arbitrary strings and a null
    // pointer can be passed.
    void *cast = object->qt_metacast(isNull ? nullptr : name.constData());
    // A match gives the object's own address, whichever class or interface was named.
    QCOMPARE(cast, yieldsObject ? static_cast<void *>(object) : nullptr);
}

void tst_PluginLoading::metaObject()
{
    const QMetaObject *meta = m_loader.instance()->metaObject();
    const QMetaObject &base = CBlock::staticMetaObject;

    QCOMPARE(meta->className(), "divfPlugin");
    QCOMPARE(meta->superClass(), &base);
    // Equal counts mean that the class adds no signals, slots or invokable methods to those of
    // CBlock, and the property count below allows it exactly one property.
    QCOMPARE(meta->methodCount(), base.methodCount());
    QCOMPARE(meta->methodOffset(), base.methodCount());
    QCOMPARE(meta->propertyCount(), base.propertyCount() + 1);
    QCOMPARE(meta->classInfoCount(), base.classInfoCount());
    QCOMPARE(meta->enumeratorCount(), base.enumeratorCount());
    QCOMPARE(meta->constructorCount(), 1);
}

void tst_PluginLoading::switchFNumProperty()
{
    const QMetaObject *meta = m_loader.instance()->metaObject();
    QCOMPARE(meta->propertyOffset(), CBlock::staticMetaObject.propertyCount());
    // Indexes below propertyOffset() belong to the base classes, so this is the first property the
    // class declares itself.
    const QMetaProperty property = meta->property(meta->propertyOffset());

    QCOMPARE(property.name(), "SwitchFNum");
    QCOMPARE(meta->indexOfProperty("SwitchFNum"), meta->propertyOffset());
    QCOMPARE(property.userType(), int(QMetaType::Int));
    QVERIFY(property.isReadable());
    QVERIFY(property.isWritable());
    QVERIFY(property.hasStdCppSet());
    QVERIFY(property.isDesignable());
    QVERIFY(property.isScriptable());
    QVERIFY(property.isStored());
    QVERIFY(property.isUser());
    // Without a notify signal, code showing the count has to read it again after a change.
    QVERIFY(!property.hasNotifySignal());
    QVERIFY(!property.isResettable());
    QVERIFY(!property.isConstant());
    QVERIFY(!property.isFinal());
    QCOMPARE(property.revision(), 0);
    QCOMPARE(meta->userProperty().name(), "SwitchFNum");
}

void tst_PluginLoading::constructor()
{
    // Index 0 is valid because metaObject() has found exactly one constructor.
    const QMetaMethod constructor = m_loader.instance()->metaObject()->constructor(0);
    QCOMPARE(constructor.methodType(), QMetaMethod::Constructor);
    QCOMPARE(constructor.access(), QMetaMethod::Public);
    QCOMPARE(constructor.name(), QByteArray("divfPlugin"));
    QCOMPARE(constructor.methodSignature(), QByteArray("divfPlugin()"));
    QCOMPARE(constructor.parameterCount(), 0);
    QCOMPARE(constructor.tag(), "");
}

void tst_PluginLoading::newInstance()
{
    QObject *plugin = m_loader.instance();
    // The new object has no parent, so the caller owns it and the unique_ptr has to delete it.
    std::unique_ptr<QObject> placed(plugin->metaObject()->newInstance());
    QVERIFY(placed);
    QVERIFY(placed.get() != plugin);
    QVERIFY(!placed->parent());
    QCOMPARE(placed->metaObject(), plugin->metaObject());

    CBlock *block = qobject_cast<CBlock *>(placed.get());
    QVERIFY(block);
    QCOMPARE(block->property("SwitchFNum").toInt(), 2);
    QCOMPARE(portNames(block->inPorts()), inputNames(2));

    // Placed blocks are not the plug-in instance, alive or gone.
    QCOMPARE(m_loader.instance(), plugin);
    // Deleting a placed block must not disturb the instance the loader keeps.
    placed.reset();
    QCOMPARE(m_loader.instance(), plugin);
}

void tst_PluginLoading::newInstanceWithArgumentsCreatesNothing()
{
    const QMetaObject *meta = m_loader.instance()->metaObject();
    // newInstance() looks for a constructor matching the argument types; the single one takes
    // none, so the result is null and there is nothing to delete.
    QObject *created = meta->newInstance(Q_ARG(int, 4));
    QVERIFY(!created);
}

QTEST_GUILESS_MAIN(tst_PluginLoading)
#include "tst_pluginloading.moc"
