/*
 * Makes the macro export symbols while the library itself is built and import them for its users.
 */
#pragma once

#include <QtGlobal>

#if defined(CIPHERLIB_LIBRARY)
#define CIPHERLIB_EXPORT Q_DECL_EXPORT
#else
#define CIPHERLIB_EXPORT Q_DECL_IMPORT
#endif
