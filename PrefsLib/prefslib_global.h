#pragma once

#include <QtGlobal>

#if defined(PREFSLIB_LIBRARY)
#define PREFSLIB_EXPORT Q_DECL_EXPORT
#else
#define PREFSLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define PREFSLIB_AUTOTEST_EXPORT PREFSLIB_EXPORT
#else
#define PREFSLIB_AUTOTEST_EXPORT
#endif
