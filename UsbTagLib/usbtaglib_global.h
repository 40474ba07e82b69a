/*
 * Exports the library's classes while it is built, imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(USBTAGLIB_LIBRARY)
#define USBTAGLIB_EXPORT Q_DECL_EXPORT
#else
#define USBTAGLIB_EXPORT Q_DECL_IMPORT
#endif
