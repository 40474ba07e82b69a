#pragma once

#include <QtGlobal>

#if defined(REPLYLIB_LIBRARY)
#define REPLYLIB_EXPORT Q_DECL_EXPORT
#else
#define REPLYLIB_EXPORT Q_DECL_IMPORT
#endif
