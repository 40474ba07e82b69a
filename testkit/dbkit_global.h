/*
 * Exports marked symbols when DBKIT_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(DBKIT_LIBRARY)
#define DBKIT_EXPORT Q_DECL_EXPORT
#else
#define DBKIT_EXPORT Q_DECL_IMPORT
#endif
