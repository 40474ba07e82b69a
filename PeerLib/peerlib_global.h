#pragma once

#include <QtGlobal>

#if defined(PEERLIB_LIBRARY)
#define PEERLIB_EXPORT Q_DECL_EXPORT
#else
#define PEERLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define PEERLIB_AUTOTEST_EXPORT PEERLIB_EXPORT
#else
#define PEERLIB_AUTOTEST_EXPORT
#endif
