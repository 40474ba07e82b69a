#pragma once

#include <QtGlobal>

#if defined(JOURNALLIB_LIBRARY)
#define JOURNALLIB_EXPORT Q_DECL_EXPORT
#else
#define JOURNALLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define JOURNALLIB_AUTOTEST_EXPORT JOURNALLIB_EXPORT
#else
#define JOURNALLIB_AUTOTEST_EXPORT
#endif
