/*
 * Exports marked symbols where TERMINALSIM_LIBRARY is defined, and imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(TERMINALSIM_LIBRARY)
#define TERMINALSIM_EXPORT Q_DECL_EXPORT
#else
#define TERMINALSIM_EXPORT Q_DECL_IMPORT
#endif
