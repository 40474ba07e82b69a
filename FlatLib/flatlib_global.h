#ifndef FLATLIB_GLOBAL_H
#define FLATLIB_GLOBAL_H

/* Read by C and C++ compilers alike. The library is built with hidden visibility: only the functions marked
   FLATLIB_EXPORT leave it, with C linkage and the platform's own C calling convention. */

#if defined(FLATLIB_LIBRARY)
#define FLATLIB_EXPORT __attribute__((visibility("default")))
#else
#define FLATLIB_EXPORT
#endif

#ifdef __cplusplus
#define FLATLIB_BEGIN_DECLS extern "C" {
#define FLATLIB_END_DECLS }
#else
#define FLATLIB_BEGIN_DECLS
#define FLATLIB_END_DECLS
#endif

#endif /* FLATLIB_GLOBAL_H */
