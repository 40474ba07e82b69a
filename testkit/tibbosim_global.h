/*
 * Exports the class while its library is built, and imports it elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(TIBBOSIM_LIBRARY)
#define TIBBOSIM_EXPORT Q_DECL_EXPORT
#else
#define TIBBOSIM_EXPORT Q_DECL_IMPORT
#endif
