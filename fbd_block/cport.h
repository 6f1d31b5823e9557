// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "eportdatatype.h"
#include "fbd_block_global.h"

#include <QString>

class CBlock;

// A port as a block hands it to CBlock: a small value, copied freely.
class FBD_BLOCK_EXPORT CPort
{
public:
    CPort(CBlock *owner, QString name, EPortDataType dataType);

    CBlock *owner() const { return m_owner; }
    const QString &name() const { return m_name; }
    EPortDataType dataType() const { return m_dataType; }

private:
    CBlock *m_owner;
    QString m_name;
    EPortDataType m_dataType;
};

Q_DECLARE_TYPEINFO(CPort, Q_MOVABLE_TYPE);
