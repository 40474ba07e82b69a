#pragma once

#include <QtGlobal>

#if defined(WORKERLIB_LIBRARY)
#define WORKERLIB_EXPORT Q_DECL_EXPORT
#else
#define WORKERLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define WORKERLIB_AUTOTEST_EXPORT WORKERLIB_EXPORT
#else
#define WORKERLIB_AUTOTEST_EXPORT
#endif
