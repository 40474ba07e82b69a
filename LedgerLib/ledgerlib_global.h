#pragma once

#include <QtGlobal>

#if defined(LEDGERLIB_LIBRARY)
#define LEDGERLIB_EXPORT Q_DECL_EXPORT
#else
#define LEDGERLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (its _p.h headers) are exported for its own tests only, in a build with tests.
#if defined(NORVI_AUTOTEST)
#define LEDGERLIB_AUTOTEST_EXPORT LEDGERLIB_EXPORT
#else
#define LEDGERLIB_AUTOTEST_EXPORT
#endif
