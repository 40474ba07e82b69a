#pragma once

#include <QtGlobal>

#if defined(REPLYLIB_LIBRARY)
#define REPLYLIB_EXPORT Q_DECL_EXPORT
#else
#define REPLYLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define REPLYLIB_AUTOTEST_EXPORT REPLYLIB_EXPORT
#else
#define REPLYLIB_AUTOTEST_EXPORT
#endif
