// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

#include <QByteArray>
#include <QString>

#include <memory>

// Where a diagram gets "a block of this type": the block libraries an
// editor loaded, or a test's own types. The diagram knows nothing of
// plug-ins and loaders.
class BlockFactory
{
public:
    virtual ~BlockFactory() = default;

    // A new block of the type, made as an editor places one; null for a
    // type the factory does not provide.
    virtual std::unique_ptr<CBlock> create(const QString &typeName) const = 0;
    // The name of the library whose code runs in the type's blocks, as
    // LibraryCall keeps it; empty for an unknown type.
    virtual QByteArray libraryOf(const QString &typeName) const = 0;
};
