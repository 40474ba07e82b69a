#pragma once

#include <QtGlobal>

#if defined(SNAPLIB_LIBRARY)
#define SNAPLIB_EXPORT Q_DECL_EXPORT
#else
#define SNAPLIB_EXPORT Q_DECL_IMPORT
#endif
