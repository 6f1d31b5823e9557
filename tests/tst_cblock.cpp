// SPDX-License-Identifier: BSD-3-Clause
#include "blockjournal.h"

#include <cblock.h>

#include <QtTest>

#include <cstring>

namespace {

// Itanium C++ ABI: a pointer to a virtual member function holds one plus
// the byte offset of its slot in the vtable.
template<typename Method>
int vtableSlot(Method method)
{
    // Such a pointer is a pair: the function or slot word, then the adjustment of this. The copy
    // below relies on that size.
    static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer expected");
    std::ptrdiff_t raw[2];
    std::memcpy(raw, &method, sizeof raw);
    // The low bit is the mark of a virtual function; without it the word is a plain function
    // address.
    if (!(raw[0] & 1))
        return -1; // not virtual
    // With 8-byte pointers, slot 12 is stored as 97, and (97 - 1) / 8 gives 12 again.
    return int((raw[0] - 1) / std::ptrdiff_t(sizeof(void *)));
}

// Overrides nothing, so the tests below see the behaviour of CBlock itself.
class Block : public CBlock
{
public:
    // The protected ones, reachable from a subclass only.
    static int eventSlot() { return vtableSlot(&Block::event); }
    static int disconnectNotifySlot() { return vtableSlot(&Block::disconnectNotify); }
};

} // namespace

// The host block layer itself: what a plug-in built against cblock.h
// relies on.
class tst_CBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void interfaceIdentifier();
    void vtableOrder();
    void ports();
    void removeInPortByName_data();
    void removeInPortByName();
    void operationsAreReportedAfterTheChange();
    void defaults();
};

void tst_CBlock::interfaceIdentifier()
{
    QCOMPARE(CBlock_iid, "FBD Interface/1.0");
    QCOMPARE(qobject_interface_iid<CBlock *>(), CBlock_iid);
    // Compares addresses: CBlock must derive from QObject directly, with no class in between.
    QCOMPARE(CBlock::staticMetaObject.superClass(), &QObject::staticMetaObject);
    QCOMPARE(CBlock::staticMetaObject.className(), "CBlock");
}

// The editor's plug-ins call these through the vtable: their slots must be
// QObject's, then the six block operations in this order.
void tst_CBlock::vtableOrder()
{
    QCOMPARE(vtableSlot(&CBlock::metaObject), 0);
    QCOMPARE(vtableSlot(&CBlock::qt_metacast), 1);
    QCOMPARE(vtableSlot(&CBlock::qt_metacall), 2);
    // 3 and 4: the two destructor entries.
    QCOMPARE(Block::eventSlot(), 5);
    // The last virtual function of QObject, so CBlock's own start at 12. A virtual function added
    // ahead of blockIcon would shift the slots after it and break plug-ins already built.
    QCOMPARE(Block::disconnectNotifySlot(), 11);
    QCOMPARE(vtableSlot(&CBlock::blockName), 12);
    QCOMPARE(vtableSlot(&CBlock::showName), 13);
    QCOMPARE(vtableSlot(&CBlock::propertyShowName), 14);
    QCOMPARE(vtableSlot(&CBlock::selfCheck), 15);
    QCOMPARE(vtableSlot(&CBlock::customWindow), 16);
    QCOMPARE(vtableSlot(&CBlock::blockIcon), 17);
}

void tst_CBlock::ports()
{
    // Inputs and outputs are added in turn to show that each list keeps its own order.
    Block block;
    block.addInPort(CPort(&block, QStringLiteral("A"), PortBool));
    block.addOutPort(CPort(&block, QStringLiteral("Q"), PortInt));
    block.addInPort(CPort(&block, QStringLiteral("B"), PortReal));

    QCOMPARE(block.inPorts().size(), 2);
    QCOMPARE(block.inPorts().at(0).name(), QStringLiteral("A"));
    QCOMPARE(block.inPorts().at(1).dataType(), PortReal);
    QCOMPARE(block.inPorts().at(1).owner(), &block);
    QCOMPARE(block.outPorts().size(), 1);
    QCOMPARE(block.outPorts().at(0).dataType(), PortInt);
    // Pins the number as well as the name, since the value is compiled into plug-ins.
    QCOMPARE(int(PortReal), 1);

    // Ports are values: a copy does not follow the block.
    const QVector<CPort> before = block.inPorts();
    block.removeInPort(QStringLiteral("A"));
    QCOMPARE(before.at(0).name(), QStringLiteral("A"));
    QCOMPARE(block.inPorts().size(), 1);
}

void tst_CBlock::removeInPortByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("journal");

    // The two ports named I2 differ in data type, so it shows which one went.
    const QStringList all = {QStringLiteral("I1:1"), QStringLiteral("I2:0"), QStringLiteral("I2:2")};
    // Entries read "name:type". Removing I2 takes the PortBool one, added first, and leaves
    // "I2:2"; a single call removes a single port.
    QTest::newRow("first of a name") << QStringLiteral("I2")
                                     << QStringList{QStringLiteral("I1:1"), QStringLiteral("I2:2")}
                                     << QStringList{QStringLiteral("removeInPort I2")};
    // In this row and the next three no input matches exactly, so nothing is removed and nothing
    // reported. O1 does exist, but as an output.
    QTest::newRow("unknown") << QStringLiteral("I9") << all << QStringList();
    QTest::newRow("other case") << QStringLiteral("i1") << all << QStringList();
    QTest::newRow("output name") << QStringLiteral("O1") << all << QStringList();
    QTest::newRow("empty") << QString() << all << QStringList();
}

void tst_CBlock::removeInPortByName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, journal);

    Block block;
    block.addInPort(CPort(&block, QStringLiteral("I1"), PortReal));
    block.addInPort(CPort(&block, QStringLiteral("I2"), PortBool));
    block.addInPort(CPort(&block, QStringLiteral("I2"), PortInt));
    block.addOutPort(CPort(&block, QStringLiteral("O1"), PortReal));
    // Created after the ports were added, so it records the removal alone.
    BlockJournal recorded(&block);

    block.removeInPort(name);
    QStringList names;
    for (const CPort &port : block.inPorts())
        names << port.name() + QLatin1Char(':') + QString::number(port.dataType());
    QCOMPARE(names, remaining);
    // The output must survive, also in the row that asks for its name.
    QCOMPARE(block.outPorts().size(), 1);
    QCOMPARE(recorded.entries(), journal);
}

void tst_CBlock::operationsAreReportedAfterTheChange()
{
    Block block;
    QList<int> sizesSeen;
    // The lambda runs directly inside each operation and packs both sizes into one number: inputs
    // as tens, outputs as ones.
    connect(&block, &CBlock::signalPortOperation, this,
            [&] { sizesSeen << block.inPorts().size() * 10 + block.outPorts().size(); });
    QSignalSpy spy(&block, &CBlock::signalPortOperation);

    block.addInPort(CPort(&block, QStringLiteral("I1"), PortReal));
    block.addOutPort(CPort(&block, QStringLiteral("O1"), PortReal));
    block.removeInPort(QStringLiteral("I1"));

    // One input is 10, one of each is 11, and the output alone is 1. A signal sent before the
    // change would give 0, 10, 11 instead.
    QCOMPARE(sizesSeen, QList<int>({10, 11, 1}));
    QCOMPARE(spy.count(), 3);
    // Argument 0 of the signal is the operation, argument 1 the port name.
    QCOMPARE(spy.at(1).at(0).value<CBlock::PortOperation>(), CBlock::AddOutPort);
    QCOMPARE(spy.at(2).at(0).value<CBlock::PortOperation>(), CBlock::RemoveInPort);
    QCOMPARE(spy.at(2).at(1).toString(), QStringLiteral("I1"));
}

// A block that overrides nothing has an empty name, passes a property name through unchanged and
// starts without ports.
void tst_CBlock::defaults()
{
    Block block;
    QVERIFY(block.blockName().isEmpty());
    QCOMPARE(block.propertyShowName(QStringLiteral("X")), QStringLiteral("X"));
    QVERIFY(block.selfCheck().isNull());
    // Has no result to compare; the call must simply return, and the checks after it show that it
    // added no ports.
    block.customWindow(QStringLiteral("anything"));
    QVERIFY(block.inPorts().isEmpty());
    QVERIFY(block.outPorts().isEmpty());
}

QTEST_MAIN(tst_CBlock)
#include "tst_cblock.moc"
