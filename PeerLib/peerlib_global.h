#pragma once

#include <QtGlobal>

#if defined(PEERLIB_LIBRARY)
#define PEERLIB_EXPORT Q_DECL_EXPORT
#else
#define PEERLIB_EXPORT Q_DECL_IMPORT
#endif
