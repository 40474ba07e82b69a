#pragma once

#include <QtGlobal>

#if defined(RPCFACADELIB_LIBRARY)
#define RPCFACADELIB_EXPORT Q_DECL_EXPORT
#else
#define RPCFACADELIB_EXPORT Q_DECL_IMPORT
#endif

// The library's insides (the _p.h headers) are exported for its own tests only.
#define RPCFACADELIB_AUTOTEST_EXPORT RPCFACADELIB_EXPORT
