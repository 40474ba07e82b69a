/*
 * Chooses whether the console library's symbols are exported, while the library itself is built,
 * or imported by its users.
 */
#pragma once

#include <QtGlobal>

#if defined(NORVICONSOLEUI_LIBRARY)
#define NORVICONSOLEUI_EXPORT Q_DECL_EXPORT
#else
#define NORVICONSOLEUI_EXPORT Q_DECL_IMPORT
#endif
