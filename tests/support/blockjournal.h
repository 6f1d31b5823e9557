// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QObject>
#include <QStringList>

// Records, in order, every port operation a block makes and every signal it
// sends to the host, one line each:
//   "addInPort I3", "addOutPort O1", "removeInPort I5",
//   "signalPortSizeChanged", "signalErrorDisplay <message>".
class BlockJournal : public QObject
{
public:
    explicit BlockJournal(CBlock *block);

    QStringList entries() const { return m_entries; }
    QStringList take();

private:
    QStringList m_entries;
};
