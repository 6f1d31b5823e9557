// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QtCore/qglobal.h>

// Everything a host or a block plug-in needs from this library carries
// FBD_BLOCK_EXPORT; the rest stays hidden.
#if defined(FBD_BLOCK_LIBRARY)
#    define FBD_BLOCK_EXPORT Q_DECL_EXPORT
#else
#    define FBD_BLOCK_EXPORT Q_DECL_IMPORT
#endif
