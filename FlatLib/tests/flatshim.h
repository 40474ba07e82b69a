#ifndef FLATSHIM_H
#define FLATSHIM_H

/* Test-only glue for C programs: the Qt application object and the event loops that a C program cannot make
   itself. Each thread that holds handles begins its loop before it creates them and ends it after it has
   destroyed them. */

#ifdef __cplusplus
extern "C" {
#endif

/* The application object, in the main thread. flatshim_app_destroy() delivers pending deletions first. */
void flatshim_app_create(int* argc, char** argv);
void flatshim_app_destroy(void);

/* This thread's event loop: made before the thread's first handle, ended (pending deletions delivered) after
   its last one is destroyed. The main thread uses them too. */
void flatshim_loop_begin(void);
void flatshim_loop_end(void);

/* Runs this thread's loop until done(arg) returns non-zero or timeoutMs have passed; 1 when done. A null done
   runs the loop for the whole time. */
int flatshim_loop_run(int (*done)(void*), void* arg, int timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* FLATSHIM_H */
