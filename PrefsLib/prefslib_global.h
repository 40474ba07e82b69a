#pragma once

#include <QtGlobal>

#if defined(PREFSLIB_LIBRARY)
#define PREFSLIB_EXPORT Q_DECL_EXPORT
#else
#define PREFSLIB_EXPORT Q_DECL_IMPORT
#endif
