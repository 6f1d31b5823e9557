// SPDX-License-Identifier: BSD-3-Clause
#include "cport.h"

#include <utility>

// Builds a port, storing the owner as a plain, non-owning pointer.
CPort::CPort(CBlock *owner, QString name, EPortDataType dataType)
    : m_owner(owner)
    , m_name(std::move(name))
    , m_dataType(dataType)
{
}
