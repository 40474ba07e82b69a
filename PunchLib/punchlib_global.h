#pragma once

#include <QtGlobal>

#if defined(PUNCHLIB_LIBRARY)
#define PUNCHLIB_EXPORT Q_DECL_EXPORT
#else
#define PUNCHLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define PUNCHLIB_AUTOTEST_EXPORT PUNCHLIB_EXPORT
#else
#define PUNCHLIB_AUTOTEST_EXPORT
#endif
