#pragma once

#include <QtGlobal>

#if defined(HUBLIB_LIBRARY)
#define HUBLIB_EXPORT Q_DECL_EXPORT
#else
#define HUBLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (the _p.h headers) are exported for its own tests only.
#define HUBLIB_AUTOTEST_EXPORT HUBLIB_EXPORT
