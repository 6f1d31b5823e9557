// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "cport.h"
#include "fbd_block_global.h"

#include <QIcon>
#include <QObject>
#include <QString>
// Blocks set their dynamic properties (setProperty) in their constructor.
#include <QVariant>
#include <QVector>

// Base class of every block the editor places on a diagram, and at the same
// time the plug-in interface "FBD Interface/1.0": a plug-in's instance is
// itself a block.
//
// The order of the virtual operations below is part of the plug-in ABI: a
// plug-in built against this header lays out its vtable as the editor does.
// Never reorder them or insert new ones in between.
//
// What a host may rely on, and what it must keep to:
// - A block is used on one thread at a time, like any QObject; blocks on
//   different threads are independent.
// - A listener connected directly to a block's signals may write the
//   block's properties or delete the block. A write made during another
//   write of the same block takes effect after it, as if made next; after
//   a deletion the block touches nothing of itself and drops what was
//   still to be written. A listener that writes again on every signal
//   keeps the write going for as long as it does so, as the same writes
//   made one after another would; memory stays flat meanwhile.
// - A listener may throw; the exception reaches the writer. A write whose
//   ports had begun to change finishes them without further signals and
//   stores its count; the writes still waiting are dropped; the block then
//   behaves as a fresh one with those ports.
// - Blocks made with newInstance() belong to the caller and must be
//   deleted before the library that made them is unloaded.
// - An int property written through QVariant gets what Qt converts the
//   value to: a qlonglong or a string beyond int arrives cut to 32 bits.
class FBD_BLOCK_EXPORT CBlock : public QObject
{
    Q_OBJECT

public:
    // Every change a block makes to its ports, reported through
    // signalPortOperation in the order it happens.
    enum PortOperation { AddInPort, AddOutPort, RemoveInPort };
    Q_ENUM(PortOperation)

    CBlock();
    ~CBlock() override;

    // Block interface
    virtual QString blockName();
    virtual QString showName();
    virtual QString propertyShowName(QString name);
    virtual QString selfCheck();
    virtual void customWindow(QString arg);
    virtual QIcon blockIcon();

    void addInPort(CPort port);
    void addOutPort(CPort port);
    void removeInPort(QString name);

    // The ports as the editor draws them, in the order they were added.
    const QVector<CPort> &inPorts() const { return m_inPorts; }
    const QVector<CPort> &outPorts() const { return m_outPorts; }

Q_SIGNALS:
    void signalPortSizeChanged();
    void signalErrorDisplay(QString message);
    // Emitted by each port call, after the ports have changed.
    void signalPortOperation(CBlock::PortOperation operation, const QString &portName);

protected:
    bool event(QEvent *event) override;

private:
    QVector<CPort> m_inPorts;
    QVector<CPort> m_outPorts;
};

// The interface identifier, for hosts and tests; Q_PLUGIN_METADATA in a
// plug-in must spell it out, since moc reads it as a literal.
#define CBlock_iid "FBD Interface/1.0"

Q_DECLARE_INTERFACE(CBlock, CBlock_iid)
