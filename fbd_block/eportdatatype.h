// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// Data types a port can carry. The numeric values are what diagrams store,
// so an enumerator never changes its value.
enum EPortDataType { PortBool = 0, PortReal = 1, PortInt = 2 };
