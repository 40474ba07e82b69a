#pragma once

#include <QtGlobal>

#if defined(QTRPC_LIBRARY)
#define QTRPC_EXPORT Q_DECL_EXPORT
#else
#define QTRPC_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define QTRPC_AUTOTEST_EXPORT QTRPC_EXPORT
#else
#define QTRPC_AUTOTEST_EXPORT
#endif
