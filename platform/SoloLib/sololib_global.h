/*
 * Exports the marked symbols when SOLOLIB_LIBRARY is defined and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(SOLOLIB_LIBRARY)
#define SOLOLIB_EXPORT Q_DECL_EXPORT
#else
#define SOLOLIB_EXPORT Q_DECL_IMPORT
#endif
