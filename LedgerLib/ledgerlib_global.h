#pragma once

#include <QtGlobal>

#if defined(LEDGERLIB_LIBRARY)
#define LEDGERLIB_EXPORT Q_DECL_EXPORT
#else
#define LEDGERLIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (the _p.h headers) are exported for its own tests only.
#define LEDGERLIB_AUTOTEST_EXPORT LEDGERLIB_EXPORT
