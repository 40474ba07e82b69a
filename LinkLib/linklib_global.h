#pragma once

#include <QtGlobal>

#if defined(LINKLIB_LIBRARY)
#define LINKLIB_EXPORT Q_DECL_EXPORT
#else
#define LINKLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define LINKLIB_AUTOTEST_EXPORT LINKLIB_EXPORT
#else
#define LINKLIB_AUTOTEST_EXPORT
#endif
