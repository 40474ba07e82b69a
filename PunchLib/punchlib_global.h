#pragma once

#include <QtGlobal>

#if defined(PUNCHLIB_LIBRARY)
#define PUNCHLIB_EXPORT Q_DECL_EXPORT
#else
#define PUNCHLIB_EXPORT Q_DECL_IMPORT
#endif
