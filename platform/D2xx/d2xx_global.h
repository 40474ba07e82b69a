#pragma once

#include <QtGlobal>

#if defined(D2XX_LIBRARY)
#define D2XX_EXPORT Q_DECL_EXPORT
#else
#define D2XX_EXPORT Q_DECL_IMPORT
#endif

// Internal parts that the library's own tests reach.
#define D2XX_AUTOTEST_EXPORT D2XX_EXPORT
