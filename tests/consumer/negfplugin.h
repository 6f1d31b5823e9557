// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cblock.h>

// A block of another library: one input, its negation out.
class negfPlugin : public CBlock
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")
    Q_INTERFACES(CBlock)

public:
    Q_INVOKABLE negfPlugin();

    // Block interface
    QString blockName() override;
    QString showName() override;
};
