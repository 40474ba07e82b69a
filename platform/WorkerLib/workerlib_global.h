#pragma once

#include <QtGlobal>

#if defined(WORKERLIB_LIBRARY)
#define WORKERLIB_EXPORT Q_DECL_EXPORT
#else
#define WORKERLIB_EXPORT Q_DECL_IMPORT
#endif
