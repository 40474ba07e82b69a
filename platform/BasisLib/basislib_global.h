#pragma once

#include <QtGlobal>

#if defined(BASISLIB_LIBRARY)
#define BASISLIB_EXPORT Q_DECL_EXPORT
#else
#define BASISLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define BASISLIB_AUTOTEST_EXPORT BASISLIB_EXPORT
#else
#define BASISLIB_AUTOTEST_EXPORT
#endif
