#pragma once

#include <QtGlobal>

#if defined(SNAPLIB_LIBRARY)
#define SNAPLIB_EXPORT Q_DECL_EXPORT
#else
#define SNAPLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define SNAPLIB_AUTOTEST_EXPORT SNAPLIB_EXPORT
#else
#define SNAPLIB_AUTOTEST_EXPORT
#endif
