/*
 * Exports marked symbols when CAMERASIM_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(CAMERASIM_LIBRARY)
#define CAMERASIM_EXPORT Q_DECL_EXPORT
#else
#define CAMERASIM_EXPORT Q_DECL_IMPORT
#endif
