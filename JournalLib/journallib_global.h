#pragma once

#include <QtGlobal>

#if defined(JOURNALLIB_LIBRARY)
#define JOURNALLIB_EXPORT Q_DECL_EXPORT
#else
#define JOURNALLIB_EXPORT Q_DECL_IMPORT
#endif
