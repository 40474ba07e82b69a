/*
 * Exports marked symbols while VERBLIB_LIBRARY is defined, and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(VERBLIB_LIBRARY)
#define VERBLIB_EXPORT Q_DECL_EXPORT
#else
#define VERBLIB_EXPORT Q_DECL_IMPORT
#endif
