/*
 * Exports marked symbols when GUITESTKIT_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(GUITESTKIT_LIBRARY)
#define GUITESTKIT_EXPORT Q_DECL_EXPORT
#else
#define GUITESTKIT_EXPORT Q_DECL_IMPORT
#endif
