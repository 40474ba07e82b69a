/*
 * Marks symbols as exported while LINKPROXY_LIBRARY is defined, and imported otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(LINKPROXY_LIBRARY)
#define LINKPROXY_EXPORT Q_DECL_EXPORT
#else
#define LINKPROXY_EXPORT Q_DECL_IMPORT
#endif
