#pragma once

#include <QtGlobal>

#if defined(TYPISTLIB_LIBRARY)
#define TYPISTLIB_EXPORT Q_DECL_EXPORT
#else
#define TYPISTLIB_EXPORT Q_DECL_IMPORT
#endif

// Internal parts that the library's own tests reach.
#define TYPISTLIB_AUTOTEST_EXPORT TYPISTLIB_EXPORT
