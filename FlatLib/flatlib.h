#ifndef FLATLIB_H
#define FLATLIB_H

/* The C client API of the Norvi service: drive one terminal of a service through plain C functions.

   A program creates a handle, sets its handlers, connects it to a service and one of its terminals, and calls
   the command functions; every result, error and notice comes back as a handler call. No function returns a
   status: only the two create functions return anything.

   Event loop. The library starts no thread and no event loop of its own. The thread that calls
   client_create() (or test_client_create()) must run a Qt event loop, begun before the create call (a thread
   not started by QThread gets its timers only once a loop exists there); the handle's events reach its
   handlers while that loop runs. Every handler call happens in that thread; connected and the report of
   client_connect() are called from inside client_connect(). The functions must be called from that thread:
   from any other thread they do nothing.

   Texts. Texts passed in are NUL-terminated UTF-8 (invalid sequences become U+FFFD), copied before the
   function returns; NULL reads as "". Texts passed to handlers are NUL-terminated Latin-1 copies (a character
   outside Latin-1 becomes '?'), never NULL, valid until the handler returns.

   Pull handlers (new_..._response). The service asks for the items of an upload one at a time; the handler
   writes the item into its outs and the handle sends it at once, the last one with the last flag set. Every
   out is set before the call: text NULL, the delete and wide-address flags 0, the last flag 1, every other
   number -1 (outside every field, so the service refuses an item that the handler left unwritten). The text
   written to the iButton out is copied when the handler returns and never freed: a literal, or a buffer the
   program keeps. Without a handler a request is not answered.

   Handlers may call the functions of this API, client_destroy() of their own handle too: that takes effect
   when the handler returns (no further handler call, no answer to the request), and the handle's memory is
   released once control is back in the thread's event loop.

   The access password of the service, when it has one, is read from the environment variable
   NORVI_ACCESS_PASSWORD at every client_connect(). */

#include "flatlib_global.h"

FLATLIB_BEGIN_DECLS

typedef struct NorviClientHandle NorviClientHandle;
typedef struct NorviTestClientHandle NorviTestClientHandle;

/* Handlers; the last argument of each is the context given to client_create(). int and unsigned int are 32
   bits wide, flags are 0 or 1. */
typedef void (*client_status_handler)(const char* version, const char* datetime, int buffer, int resets, int fatals,
    int dip, int dow, const char* dowText, int lang, const char* langText, int context);
typedef void (*client_error_handler)(int code, const char* text, int context);
typedef void (*client_idt_count_handler)(unsigned int count, int context);
typedef void (*client_busy_handler)(int busy, int context);
typedef void (*client_idt_elem_get_handler)(unsigned int index, const char* iButton, unsigned int actByte, int context);
typedef void (*client_idt_day_type_get_handler)(int id, int fromStartHour, int fromStartMinute, int fromEndHour,
    int fromEndMinute, int toStartHour, int toStartMinute, int toEndHour, int toEndMinute, int context);
typedef void (*client_idt_week_type_get_handler)(
    int id, int day0, int day1, int day2, int day3, int day4, int day5, int day6, int context);
typedef void (*client_eeprom_read_handler)(
    unsigned int addr, unsigned int value, const char* addrHex, const char* valueHex, int context);
typedef void (*client_aux_eeprom_read_handler)(unsigned int addrAux, unsigned int addrEeprom, unsigned int value,
    const char* addrAuxHex, const char* addrEepromHex, const char* valueHex, int context);
typedef void (*client_cmd_script_cmd_retry_handler)(
    const char* reason, unsigned int retry, unsigned int retryMax, int context);
typedef void (*client_cmd_script_finish_handler)(int error, const char* text, int context);
typedef void (*client_cmd_script_start_handler)(int context);
typedef void (*client_new_day_type_response_handler)(int* id, int* fromStartHour, int* fromStartMinute,
    int* fromEndHour, int* fromEndMinute, int* toStartHour, int* toStartMinute, int* toEndHour, int* toEndMinute,
    int* last, int context);
typedef void (*client_new_week_type_response_handler)(
    int* id, int* day0, int* day1, int* day2, int* day3, int* day4, int* day5, int* day6, int* last, int context);
typedef void (*client_new_id_elem_response_handler)(
    const char** iButton, int* actByte, int* del, int* last, int context);
typedef void (*client_new_eeprom_value_response_handler)(int* addr, int* value, int* last, int context);
typedef void (*client_new_aux_eeprom_value_response_handler)(
    int* addrAux, int* addrEeprom, int* value, int* addrWide, int* last, int context);
typedef void (*client_connected_handler)(int context);
typedef void (*client_disconnected_handler)(int context);
typedef void (*client_registration_handler)(
    const char* media, const char* datetime, int code, unsigned int termId, int live, int context);

/* The handle: create, destroy, connect. Every function ignores a handle that is not a live one of its kind: NULL,
   a destroyed handle (until a later create happens to be given the same address), a test client handle passed
   as a client handle or the other way round, any other pointer. client_connect() reports
   through error: code 0 with "Connected to <url>" after connected, code 1 with "Failed to connect to <url>" or
   "Invalid terminal index". Connecting a connected handle closes its link first. */
FLATLIB_EXPORT NorviClientHandle* client_create(int context);
FLATLIB_EXPORT void client_destroy(NorviClientHandle* handle);
FLATLIB_EXPORT void client_connect(NorviClientHandle* handle, const char* host, int port, int index);

/* Handler setters; NULL removes the handler, and an event without a handler is dropped. */
FLATLIB_EXPORT void client_set_handler_status(NorviClientHandle* handle, client_status_handler handler);
FLATLIB_EXPORT void client_set_handler_error(NorviClientHandle* handle, client_error_handler handler);
FLATLIB_EXPORT void client_set_handler_idt_count(NorviClientHandle* handle, client_idt_count_handler handler);
FLATLIB_EXPORT void client_set_handler_busy(NorviClientHandle* handle, client_busy_handler handler);
FLATLIB_EXPORT void client_set_handler_idt_elem_get(NorviClientHandle* handle, client_idt_elem_get_handler handler);
FLATLIB_EXPORT void client_set_handler_idt_day_type_get(
    NorviClientHandle* handle, client_idt_day_type_get_handler handler);
FLATLIB_EXPORT void client_set_handler_idt_week_type_get(
    NorviClientHandle* handle, client_idt_week_type_get_handler handler);
FLATLIB_EXPORT void client_set_handler_eeprom_read(NorviClientHandle* handle, client_eeprom_read_handler handler);
FLATLIB_EXPORT void client_set_handler_aux_eeprom_read(
    NorviClientHandle* handle, client_aux_eeprom_read_handler handler);
FLATLIB_EXPORT void client_set_handler_cmd_script_cmd_retry(
    NorviClientHandle* handle, client_cmd_script_cmd_retry_handler handler);
FLATLIB_EXPORT void client_set_handler_cmd_script_finish(
    NorviClientHandle* handle, client_cmd_script_finish_handler handler);
FLATLIB_EXPORT void client_set_handler_cmd_script_start(
    NorviClientHandle* handle, client_cmd_script_start_handler handler);
FLATLIB_EXPORT void client_set_handler_new_day_type_response(
    NorviClientHandle* handle, client_new_day_type_response_handler handler);
FLATLIB_EXPORT void client_set_handler_new_week_type_response(
    NorviClientHandle* handle, client_new_week_type_response_handler handler);
FLATLIB_EXPORT void client_set_handler_new_id_elem_response(
    NorviClientHandle* handle, client_new_id_elem_response_handler handler);
FLATLIB_EXPORT void client_set_handler_new_eeprom_value_response(
    NorviClientHandle* handle, client_new_eeprom_value_response_handler handler);
FLATLIB_EXPORT void client_set_handler_new_aux_eeprom_value_response(
    NorviClientHandle* handle, client_new_aux_eeprom_value_response_handler handler);
FLATLIB_EXPORT void client_set_handler_connected(NorviClientHandle* handle, client_connected_handler handler);
FLATLIB_EXPORT void client_set_handler_disconnected(NorviClientHandle* handle, client_disconnected_handler handler);
FLATLIB_EXPORT void client_set_handler_registration(NorviClientHandle* handle, client_registration_handler handler);

/* Commands to the selected terminal. Nothing is checked here: the service refuses values that do not fit their
   field (an unsigned argument given a negative number passes as its 32-bit pattern). Before a successful
   client_connect() they do nothing. */
FLATLIB_EXPORT void client_status(NorviClientHandle* handle);
FLATLIB_EXPORT void client_set_time(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_count(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_clear(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_reset(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_elem_get(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_elem_get_all(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_elem_add(NorviClientHandle* handle, const char* iButton, unsigned int actByte);
FLATLIB_EXPORT void client_idt_elem_del(NorviClientHandle* handle, const char* iButton, unsigned int actByte);
FLATLIB_EXPORT void client_idt_elem_set_all(NorviClientHandle* handle, int clear);
FLATLIB_EXPORT void client_idt_day_type_get(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_day_type_get_all(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_day_type_set_all(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_week_type_get(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_week_type_get_all(NorviClientHandle* handle);
FLATLIB_EXPORT void client_idt_week_type_set_all(NorviClientHandle* handle);
FLATLIB_EXPORT void client_eeprom_read_all(NorviClientHandle* handle, unsigned int addrBegin, unsigned int addrEnd);
FLATLIB_EXPORT void client_eeprom_read_all_hex(
    NorviClientHandle* handle, const char* addrBeginHex, const char* addrEndHex);
FLATLIB_EXPORT void client_eeprom_write_all(NorviClientHandle* handle);
FLATLIB_EXPORT void client_aux_eeprom_read_all(
    NorviClientHandle* handle, unsigned int addrAux, unsigned int addrBegin, unsigned int addrEnd, int addrWide);
FLATLIB_EXPORT void client_aux_eeprom_read_all_2(
    NorviClientHandle* handle, unsigned int addrAux, unsigned int eepromSize);
FLATLIB_EXPORT void client_aux_eeprom_read_all_hex(
    NorviClientHandle* handle, const char* addrAuxHex, const char* addrBeginHex, const char* addrEndHex, int addrWide);
FLATLIB_EXPORT void client_aux_eeprom_read_all_hex_2(
    NorviClientHandle* handle, const char* addrAuxHex, const char* eepromSizeHex);
FLATLIB_EXPORT void client_aux_eeprom_write_all(NorviClientHandle* handle);
FLATLIB_EXPORT void client_aux_reboot(NorviClientHandle* handle, unsigned int addrAux);
/* Runs the terminal's direct command number index (one command, not a list). */
FLATLIB_EXPORT void client_direct_command(NorviClientHandle* handle, unsigned int index);
/* Cancels the job that this handle started on the terminal; cmd_script_finish follows. A job belongs to the
   client that started it: the service ignores (and logs) a cancel from a handle that has no job running, and
   another client's job runs on. */
FLATLIB_EXPORT void client_cmd_script_cancel(NorviClientHandle* handle);

/* The test client: calls its timer handler every 2000 ms with a rising count (1, 2, ...) once started. A tick
   without a handler does not count; stopping and starting again continues the count. */
typedef void (*test_client_timer_handler)(int counter, int context);

FLATLIB_EXPORT NorviTestClientHandle* test_client_create(int context);
FLATLIB_EXPORT void test_client_destroy(NorviTestClientHandle* handle);
FLATLIB_EXPORT void test_client_set_handler_timer(NorviTestClientHandle* handle, test_client_timer_handler handler);
FLATLIB_EXPORT void test_client_start(NorviTestClientHandle* handle);
FLATLIB_EXPORT void test_client_stop(NorviTestClientHandle* handle);

FLATLIB_END_DECLS

#endif /* FLATLIB_H */
