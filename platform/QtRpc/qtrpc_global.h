#pragma once

#include <QtGlobal>

#if defined(QTRPC_LIBRARY)
#define QTRPC_EXPORT Q_DECL_EXPORT
#else
#define QTRPC_EXPORT Q_DECL_IMPORT
#endif
