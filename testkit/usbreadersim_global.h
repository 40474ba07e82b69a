/*
 * Exports the class while its library is built, and imports it elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(USBREADERSIM_LIBRARY)
#define USBREADERSIM_EXPORT Q_DECL_EXPORT
#else
#define USBREADERSIM_EXPORT Q_DECL_IMPORT
#endif
