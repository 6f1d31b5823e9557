// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QtGlobal>

// An element's localId as the file gives it: the schema's unsigned long, so
// another tool's ids (from 10,000,000,000, or 0) are kept as they are.
using ElementId = quint64;
