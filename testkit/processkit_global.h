/*
 * Exports marked symbols when the library is built, imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(PROCESSKIT_LIBRARY)
#define PROCESSKIT_EXPORT Q_DECL_EXPORT
#else
#define PROCESSKIT_EXPORT Q_DECL_IMPORT
#endif
