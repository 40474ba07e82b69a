#pragma once

#include <QtGlobal>

#if defined(LINKLIB_LIBRARY)
#define LINKLIB_EXPORT Q_DECL_EXPORT
#else
#define LINKLIB_EXPORT Q_DECL_IMPORT
#endif
