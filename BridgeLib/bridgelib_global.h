/*
 * Exports BridgeLib symbols while BRIDGELIB_LIBRARY is defined, otherwise imports them.
 */
#pragma once

#include <QtGlobal>

#if defined(BRIDGELIB_LIBRARY)
#define BRIDGELIB_EXPORT Q_DECL_EXPORT
#else
#define BRIDGELIB_EXPORT Q_DECL_IMPORT
#endif
