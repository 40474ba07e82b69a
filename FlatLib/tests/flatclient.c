/* A C program that drives the C client API the way a program of a site does, and prints a transcript: every
   handler call with its arguments, its context and the thread it ran in, and a line before each step.

   Its command line is a list of steps, run in order:
     create CONTEXT              client_create, then every handler set
     unset HANDLER               that handler set to NULL
     connect HOST PORT INDEX     client_connect (transcript "> connect ..." and "< connect" around it)
     COMMAND ARGS...             one of the 27 commands, by its name without "client_"
     wait HANDLER COUNT          runs the event loop until HANDLER was called COUNT times in all (20 s at most)
     sleep MS                    runs the event loop for MS milliseconds
     destroy                     client_destroy
     answer KIND VALUES...|none  the next pull answer of KIND (id_elem, day_type, week_type, eeprom, aux_eeprom):
                                 the values of its outs in their order, or none to write nothing
     on HANDLER N destroy        client_destroy from inside the Nth call of HANDLER
     foreign COMMAND|destroy     the export called from another thread
     nullhandle                  every function that takes a handle called with NULL
     deadhandles                 every function called with the client handle of the last destroy and with a
                                 destroyed test client handle, twice
     crossedhandles              every client function called with a test client handle and with a pointer to
                                 the program's own memory, every test client function with the client handle
     thread                      the steps after it run in a second thread, which begins its own loop
     dlsym LIBRARY               looks up each of the 55 names in LIBRARY and prints those it misses
   Texts take \xHH escapes for raw bytes, and NULL for a null pointer; numbers are read as 64-bit and cut to
   32 bits, so -1 gives an unsigned argument its 32-bit pattern. */

#define _POSIX_C_SOURCE 200809L

#include "flatlib.h"
#include "flatshim.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The values index handlerNames, calls and destroyAt, and callEveryExport casts a plain loop
   counter back to this type. They must therefore run from 0 without gaps, with H_COUNT last. A new
   handler needs an entry here, a name at the same position in handlerNames and a case in
   setHandler. */
enum Handler {
    H_STATUS,
    H_ERROR,
    H_IDT_COUNT,
    H_BUSY,
    H_IDT_ELEM_GET,
    H_IDT_DAY_TYPE_GET,
    H_IDT_WEEK_TYPE_GET,
    H_EEPROM_READ,
    H_AUX_EEPROM_READ,
    H_CMD_SCRIPT_CMD_RETRY,
    H_CMD_SCRIPT_FINISH,
    H_CMD_SCRIPT_START,
    H_NEW_DAY_TYPE_RESPONSE,
    H_NEW_WEEK_TYPE_RESPONSE,
    H_NEW_ID_ELEM_RESPONSE,
    H_NEW_EEPROM_VALUE_RESPONSE,
    H_NEW_AUX_EEPROM_VALUE_RESPONSE,
    H_CONNECTED,
    H_DISCONNECTED,
    H_REGISTRATION,
    H_COUNT
};

/* The order must match enum Handler, because begin() prints a name by index and handlerIndex()
   turns a name back into an index. Swapping two entries would mislabel transcript lines and make a
   wait step count the wrong handler. */
static const char* const handlerNames[H_COUNT] = {"status", "error", "idt_count", "busy", "idt_elem_get",
    "idt_day_type_get", "idt_week_type_get", "eeprom_read", "aux_eeprom_read", "cmd_script_cmd_retry",
    "cmd_script_finish", "cmd_script_start", "new_day_type_response", "new_week_type_response", "new_id_elem_response",
    "new_eeprom_value_response", "new_aux_eeprom_value_response", "connected", "disconnected", "registration"};

/* NULL while no client exists. The handlers reach it through end(), which can clear it in the
   middle of a step, so its value may change while an event loop or a connect is running. */
static NorviClientHandle* handle = NULL;
/* Kept only as a pointer value for the deadhandles step; nothing here reads through it. It stays
   NULL until the first destroy made by a step or from inside a handler. */
static NorviClientHandle* dead = NULL; /* the handle that the last destroy ended */
static pthread_t mainThread;
static pthread_t secondThread;
/* Set before the second thread is created and never cleared. It keeps threadName() from comparing
   against secondThread while that holds no thread. */
static int secondRunning = 0;
/* Calls per handler since the program started. They are not reset when a new client is created, so
   the counts given to wait and on run across all clients of one run. */
static int calls[H_COUNT];
/* The call number at which end() destroys the client, per handler. 0 means not at all: calls is
   raised before the comparison and so is at least 1 by then. */
static int destroyAt[H_COUNT];

/* ---- the transcript ---- */

static int firstArg;

/* A null pointer prints as a bare NULL while text is quoted, so the text "NULL" and no text at all
   look different. Quotes and backslashes get a backslash, and bytes outside printable ASCII become
   \xHH, which keeps each text on one line of the transcript whatever its encoding. */
static void putText(const char* text)
{
    /* Read as unsigned, since a plain char may be signed: byte 0xC3 would then be negative and
       print as a sign-extended number instead of \xC3. */
    const unsigned char* p;
    if (!text) {
        fputs("NULL", stdout);
        return;
    }
    putchar('"');
    for (p = (const unsigned char*)text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            printf("\\%c", *p);
        else if (*p < 0x20 || *p >= 0x7f)
            printf("\\x%02X", *p);
        else
            putchar(*p);
    }
    putchar('"');
}

/* Puts the comma before each argument but the first. It relies on begin() having set firstArg for
   this line. */
static void separate(void)
{
    if (!firstArg)
        fputs(", ", stdout);
    firstArg = 0;
}

/* Opens a transcript line that end() must close. The arg functions go between the two, and nothing
   else may print there, since the line and firstArg are shared by all handlers. */
static void begin(enum Handler h)
{
    printf("%s(", handlerNames[h]);
    firstArg = 1;
}

static void argText(const char* text)
{
    separate();
    putText(text);
}

static void argInt(int value)
{
    separate();
    printf("%d", value);
}

static void argUInt(unsigned int value)
{
    separate();
    printf("%u", value);
}

/* Tells in which thread a handler ran. A handler called in the short-lived thread of a foreign
   step would show as "other". */
static const char* threadName(void)
{
    if (pthread_equal(pthread_self(), mainThread))
        return "main";
    if (secondRunning && pthread_equal(pthread_self(), secondThread))
        return "second";
    return "other";
}

/* Ends the line, counts the call and destroys the handle when the steps asked for it in this call. */
static void end(enum Handler h, int context)
{
    printf(") ctx=%d %s\n", context, threadName());
    /* Flushed for every line, because stdout is fully buffered when it goes to a file or pipe: if
       the process died in a later call, the lines leading up to it would be lost. */
    fflush(stdout);
    ++calls[h];
    /* An exact match, so the destroy happens in one call only. With "on busy 2 destroy", the first
       busy call leaves calls at 1 and goes on; the second makes it 2 and destroys. A number that
       the count has already passed has no effect. */
    if (destroyAt[h] == calls[h] && handle) {
        client_destroy(handle);
        /* The pointer moves to dead so that later steps can try it, and handle becomes NULL so
           that neither a second destroy here nor the one at the end of runSteps() acts on it. */
        dead = handle;
        handle = NULL;
        printf("destroyed in %s\n", handlerNames[h]);
        fflush(stdout);
    }
}

/* ---- pull answers ---- */

enum Kind { K_ID_ELEM, K_DAY_TYPE, K_WEEK_TYPE, K_EEPROM, K_AUX_EEPROM, K_COUNT };
/* These are the words the answer step takes, in the order of enum Kind. */
static const char* const kindNames[K_COUNT] = {"id_elem", "day_type", "week_type", "eeprom", "aux_eeprom"};
/* How many values an answer of each kind has, which is also how many words the answer step
   consumes. Each must equal the number of outs of its handler, the closing last flag included: a
   day type is an id, eight values and last, which makes 10. */
static const int kindOuts[K_COUNT] = {4, 10, 9, 3, 5};

/* Slots for each kind over the whole run: answerCount only rises, so a consumed answer does not
   free its slot. */
#define MAX_ANSWERS 16
struct Answer
{
    /* Nonzero for an answer that leaves the outs untouched. It still takes its turn in the queue. */
    int none;
    /* One value for each out, in the order of the handler's parameters. Ten is the largest count
       in kindOuts. For id_elem, slot 0 stays unused because its first out is the text. */
    int values[10];
    /* The text of an id_elem answer, cut to 63 bytes. The word NULL in it stands for a null
       pointer. */
    char text[64];
};
/* A queue for each kind: the answer step appends at answerCount and nextAnswer() takes from
   answerNext. Static storage starts zeroed, which also gives each text its terminator. */
static struct Answer answers[K_COUNT][MAX_ANSWERS];
static int answerCount[K_COUNT];
static int answerNext[K_COUNT];

/* The next answer of that kind, or NULL when the handler is to write nothing. */
static const struct Answer* nextAnswer(enum Kind kind)
{
    const struct Answer* answer;
    /* With the queue used up, each further pull gets NULL, so the handler leaves the preset outs
       as they are. The same result comes from a "none" answer, but that one is consumed first. */
    if (answerNext[kind] >= answerCount[kind])
        return NULL;
    answer = &answers[kind][answerNext[kind]++];
    return answer->none ? NULL : answer;
}

/* The outs as the handle preset them, then the answer written into them. */
static void pullInts(enum Handler h, enum Kind kind, int* outs[], int count, int context)
{
    /* The presets are printed and the call is closed before anything is written, so the transcript
       shows what the handle put into the outs. end() may destroy the client, and the outs are
       still written after that; they have to stay valid until the handler returns. */
    const struct Answer* answer;
    int i;
    /* An example: with "answer eeprom 5 7 1" queued, the line shows the three preset values, and
       afterwards addr becomes 5, value 7 and last 1. */
    begin(h);
    for (i = 0; i < count; ++i)
        argInt(*outs[i]);
    end(h, context);
    answer = nextAnswer(kind);
    for (i = 0; answer && i < count; ++i)
        *outs[i] = answer->values[i];
}

/* ---- handlers ---- */

static void onStatus(const char* version, const char* datetime, int buffer, int resets, int fatals, int dip, int dow,
    const char* dowText, int lang, const char* langText, int context)
{
    /* This handler and the other plain ones below print their arguments in parameter order between
       begin() and end(). Both must be given the same enum value, or the name printed and the
       counter raised would belong to different handlers. */
    begin(H_STATUS);
    argText(version);
    argText(datetime);
    argInt(buffer);
    argInt(resets);
    argInt(fatals);
    argInt(dip);
    argInt(dow);
    argText(dowText);
    argInt(lang);
    argText(langText);
    end(H_STATUS, context);
}

static void onError(int code, const char* text, int context)
{
    begin(H_ERROR);
    argInt(code);
    argText(text);
    end(H_ERROR, context);
}

static void onIdtCount(unsigned int count, int context)
{
    begin(H_IDT_COUNT);
    /* Printed as unsigned, so a count with the top bit set does not turn negative in the
       transcript. */
    argUInt(count);
    end(H_IDT_COUNT, context);
}

static void onBusy(int busy, int context)
{
    begin(H_BUSY);
    argInt(busy);
    end(H_BUSY, context);
}

static void onIdtElemGet(unsigned int index, const char* iButton, unsigned int actByte, int context)
{
    begin(H_IDT_ELEM_GET);
    argUInt(index);
    argText(iButton);
    argUInt(actByte);
    end(H_IDT_ELEM_GET, context);
}

static void onDayTypeGet(int id, int a, int b, int c, int d, int e, int f, int g, int h, int context)
{
    begin(H_IDT_DAY_TYPE_GET);
    argInt(id);
    argInt(a);
    argInt(b);
    argInt(c);
    argInt(d);
    argInt(e);
    argInt(f);
    argInt(g);
    argInt(h);
    end(H_IDT_DAY_TYPE_GET, context);
}

static void onWeekTypeGet(int id, int d0, int d1, int d2, int d3, int d4, int d5, int d6, int context)
{
    begin(H_IDT_WEEK_TYPE_GET);
    argInt(id);
    argInt(d0);
    argInt(d1);
    argInt(d2);
    argInt(d3);
    argInt(d4);
    argInt(d5);
    argInt(d6);
    end(H_IDT_WEEK_TYPE_GET, context);
}

static void onEepromRead(unsigned int addr, unsigned int value, const char* addrHex, const char* valueHex, int context)
{
    begin(H_EEPROM_READ);
    argUInt(addr);
    argUInt(value);
    argText(addrHex);
    argText(valueHex);
    end(H_EEPROM_READ, context);
}

static void onAuxEepromRead(unsigned int addrAux, unsigned int addrEeprom, unsigned int value, const char* addrAuxHex,
    const char* addrEepromHex, const char* valueHex, int context)
{
    begin(H_AUX_EEPROM_READ);
    argUInt(addrAux);
    argUInt(addrEeprom);
    argUInt(value);
    argText(addrAuxHex);
    argText(addrEepromHex);
    argText(valueHex);
    end(H_AUX_EEPROM_READ, context);
}

static void onRetry(const char* reason, unsigned int retry, unsigned int retryMax, int context)
{
    begin(H_CMD_SCRIPT_CMD_RETRY);
    argText(reason);
    argUInt(retry);
    argUInt(retryMax);
    end(H_CMD_SCRIPT_CMD_RETRY, context);
}

static void onFinish(int error, const char* text, int context)
{
    begin(H_CMD_SCRIPT_FINISH);
    argInt(error);
    argText(text);
    end(H_CMD_SCRIPT_FINISH, context);
}

static void onStart(int context)
{
    begin(H_CMD_SCRIPT_START);
    end(H_CMD_SCRIPT_START, context);
}

static void onNewDayType(
    int* id, int* a, int* b, int* c, int* d, int* e, int* f, int* g, int* h, int* last, int context)
{
    /* The pointers are gathered in parameter order, because values[i] of the answer goes to
       outs[i]. The size, the count passed on and the kindOuts entry for this kind must agree. */
    int* outs[10];
    outs[0] = id, outs[1] = a, outs[2] = b, outs[3] = c, outs[4] = d;
    outs[5] = e, outs[6] = f, outs[7] = g, outs[8] = h, outs[9] = last;
    pullInts(H_NEW_DAY_TYPE_RESPONSE, K_DAY_TYPE, outs, 10, context);
}

static void onNewWeekType(
    int* id, int* d0, int* d1, int* d2, int* d3, int* d4, int* d5, int* d6, int* last, int context)
{
    int* outs[9];
    outs[0] = id, outs[1] = d0, outs[2] = d1, outs[3] = d2, outs[4] = d3;
    outs[5] = d4, outs[6] = d5, outs[7] = d6, outs[8] = last;
    pullInts(H_NEW_WEEK_TYPE_RESPONSE, K_WEEK_TYPE, outs, 9, context);
}

/* The text goes out of one buffer that every answer rewrites: the handle must have copied the last one. */
static void onNewIdElem(const char** iButton, int* actByte, int* del, int* last, int context)
{
    /* Static, so that the pointer handed out through iButton is still valid after the handler
       returns. The next answer overwrites the same bytes. */
    static char buffer[64];
    const struct Answer* answer;
    begin(H_NEW_ID_ELEM_RESPONSE);
    /* The outs are printed before the answer is fetched, as in pullInts(). This handler cannot use
       that function because its first out is a text and not an int. */
    argText(*iButton);
    argInt(*actByte);
    argInt(*del);
    argInt(*last);
    end(H_NEW_ID_ELEM_RESPONSE, context);
    answer = nextAnswer(K_ID_ELEM);
    if (!answer)
        return;
    /* Copying the full array is fine, since text and buffer are both 64 bytes and text ends with a
       zero byte. The stored word NULL is then handed out as a null pointer. */
    memcpy(buffer, answer->text, sizeof buffer);
    *iButton = strcmp(buffer, "NULL") == 0 ? NULL : buffer;
    *actByte = answer->values[1];
    *del = answer->values[2];
    *last = answer->values[3];
}

static void onNewEepromValue(int* addr, int* value, int* last, int context)
{
    /* Three outs with last at the end, matching kindOuts for eeprom. */
    int* outs[3];
    outs[0] = addr, outs[1] = value, outs[2] = last;
    pullInts(H_NEW_EEPROM_VALUE_RESPONSE, K_EEPROM, outs, 3, context);
}

static void onNewAuxEepromValue(int* addrAux, int* addrEeprom, int* value, int* addrWide, int* last, int context)
{
    int* outs[5];
    outs[0] = addrAux, outs[1] = addrEeprom, outs[2] = value, outs[3] = addrWide, outs[4] = last;
    pullInts(H_NEW_AUX_EEPROM_VALUE_RESPONSE, K_AUX_EEPROM, outs, 5, context);
}

static void onConnected(int context)
{
    begin(H_CONNECTED);
    end(H_CONNECTED, context);
}

static void onDisconnected(int context)
{
    begin(H_DISCONNECTED);
    end(H_DISCONNECTED, context);
}

static void onRegistration(
    const char* media, const char* datetime, int code, unsigned int termId, int live, int context)
{
    begin(H_REGISTRATION);
    argText(media);
    argText(datetime);
    argInt(code);
    argUInt(termId);
    argInt(live);
    end(H_REGISTRATION, context);
}

/* Sets one handler, or sets it to NULL when on is 0. A switch is needed instead of a table of
   setters because each setter takes a function pointer of its own type, which lets the compiler
   check every handler's signature against the header. */
static void setHandler(NorviClientHandle* h, enum Handler which, int on)
{
    switch (which) {
    case H_STATUS:
        client_set_handler_status(h, on ? onStatus : NULL);
        break;
    case H_ERROR:
        client_set_handler_error(h, on ? onError : NULL);
        break;
    case H_IDT_COUNT:
        client_set_handler_idt_count(h, on ? onIdtCount : NULL);
        break;
    case H_BUSY:
        client_set_handler_busy(h, on ? onBusy : NULL);
        break;
    case H_IDT_ELEM_GET:
        client_set_handler_idt_elem_get(h, on ? onIdtElemGet : NULL);
        break;
    case H_IDT_DAY_TYPE_GET:
        client_set_handler_idt_day_type_get(h, on ? onDayTypeGet : NULL);
        break;
    case H_IDT_WEEK_TYPE_GET:
        client_set_handler_idt_week_type_get(h, on ? onWeekTypeGet : NULL);
        break;
    case H_EEPROM_READ:
        client_set_handler_eeprom_read(h, on ? onEepromRead : NULL);
        break;
    case H_AUX_EEPROM_READ:
        client_set_handler_aux_eeprom_read(h, on ? onAuxEepromRead : NULL);
        break;
    case H_CMD_SCRIPT_CMD_RETRY:
        client_set_handler_cmd_script_cmd_retry(h, on ? onRetry : NULL);
        break;
    case H_CMD_SCRIPT_FINISH:
        client_set_handler_cmd_script_finish(h, on ? onFinish : NULL);
        break;
    case H_CMD_SCRIPT_START:
        client_set_handler_cmd_script_start(h, on ? onStart : NULL);
        break;
    case H_NEW_DAY_TYPE_RESPONSE:
        client_set_handler_new_day_type_response(h, on ? onNewDayType : NULL);
        break;
    case H_NEW_WEEK_TYPE_RESPONSE:
        client_set_handler_new_week_type_response(h, on ? onNewWeekType : NULL);
        break;
    case H_NEW_ID_ELEM_RESPONSE:
        client_set_handler_new_id_elem_response(h, on ? onNewIdElem : NULL);
        break;
    case H_NEW_EEPROM_VALUE_RESPONSE:
        client_set_handler_new_eeprom_value_response(h, on ? onNewEepromValue : NULL);
        break;
    case H_NEW_AUX_EEPROM_VALUE_RESPONSE:
        client_set_handler_new_aux_eeprom_value_response(h, on ? onNewAuxEepromValue : NULL);
        break;
    case H_CONNECTED:
        client_set_handler_connected(h, on ? onConnected : NULL);
        break;
    case H_DISCONNECTED:
        client_set_handler_disconnected(h, on ? onDisconnected : NULL);
        break;
    case H_REGISTRATION:
        client_set_handler_registration(h, on ? onRegistration : NULL);
        break;
    case H_COUNT:
        break;
    }
}

/* ---- the commands ---- */

typedef void (*AnyFunction)(void);
/* The real signatures of the commands. The table stores them all as AnyFunction, and C only allows
   a call through the function's own type, so runCommand() has to cast back to exactly the right
   one of these before calling. */
typedef void (*Plain)(NorviClientHandle*);
typedef void (*TextUInt)(NorviClientHandle*, const char*, unsigned int);
typedef void (*Int)(NorviClientHandle*, int);
typedef void (*UInt)(NorviClientHandle*, unsigned int);
typedef void (*UIntUInt)(NorviClientHandle*, unsigned int, unsigned int);
typedef void (*TextText)(NorviClientHandle*, const char*, const char*);
typedef void (*UInt3Int)(NorviClientHandle*, unsigned int, unsigned int, unsigned int, int);
typedef void (*Text3Int)(NorviClientHandle*, const char*, const char*, const char*, int);

/* Argument letters: s text, u unsigned int, i int. */
struct Command
{
    const char* name;
    /* Chooses the cast in runCommand(), and its length is the number of words that follow the
       command on the command line. */
    const char* args;
    AnyFunction function;
};

/* The args text of an entry must match the function's real parameters: the cast to AnyFunction
   hides a mismatch from the compiler. An args pattern not used so far also needs a branch in
   runCommand(), which otherwise calls nothing. */
static const struct Command commands[] = {
    {"status", "", (AnyFunction)client_status},
    {"set_time", "", (AnyFunction)client_set_time},
    {"idt_count", "", (AnyFunction)client_idt_count},
    {"idt_clear", "", (AnyFunction)client_idt_clear},
    {"idt_reset", "", (AnyFunction)client_idt_reset},
    {"idt_elem_get", "", (AnyFunction)client_idt_elem_get},
    {"idt_elem_get_all", "", (AnyFunction)client_idt_elem_get_all},
    {"idt_elem_add", "su", (AnyFunction)client_idt_elem_add},
    {"idt_elem_del", "su", (AnyFunction)client_idt_elem_del},
    {"idt_elem_set_all", "i", (AnyFunction)client_idt_elem_set_all},
    {"idt_day_type_get", "", (AnyFunction)client_idt_day_type_get},
    {"idt_day_type_get_all", "", (AnyFunction)client_idt_day_type_get_all},
    {"idt_day_type_set_all", "", (AnyFunction)client_idt_day_type_set_all},
    {"idt_week_type_get", "", (AnyFunction)client_idt_week_type_get},
    {"idt_week_type_get_all", "", (AnyFunction)client_idt_week_type_get_all},
    {"idt_week_type_set_all", "", (AnyFunction)client_idt_week_type_set_all},
    {"eeprom_read_all", "uu", (AnyFunction)client_eeprom_read_all},
    {"eeprom_read_all_hex", "ss", (AnyFunction)client_eeprom_read_all_hex},
    {"eeprom_write_all", "", (AnyFunction)client_eeprom_write_all},
    {"aux_eeprom_read_all", "uuui", (AnyFunction)client_aux_eeprom_read_all},
    {"aux_eeprom_read_all_2", "uu", (AnyFunction)client_aux_eeprom_read_all_2},
    {"aux_eeprom_read_all_hex", "sssi", (AnyFunction)client_aux_eeprom_read_all_hex},
    {"aux_eeprom_read_all_hex_2", "ss", (AnyFunction)client_aux_eeprom_read_all_hex_2},
    {"aux_eeprom_write_all", "", (AnyFunction)client_aux_eeprom_write_all},
    {"aux_reboot", "u", (AnyFunction)client_aux_reboot},
    {"direct_command", "u", (AnyFunction)client_direct_command},
    {"cmd_script_cancel", "", (AnyFunction)client_cmd_script_cancel},
};
#define COMMAND_COUNT ((int)(sizeof commands / sizeof commands[0]))

/* Returns NULL for an unknown name. steps() uses that to tell commands from other steps, and the
   foreign step uses it to choose between a command and client_destroy. */
static const struct Command* findCommand(const char* name)
{
    int i;
    for (i = 0; i < COMMAND_COUNT; ++i) {
        if (strcmp(commands[i].name, name) == 0)
            return &commands[i];
    }
    return NULL;
}

/* A text argument: \xHH escapes become bytes, NULL a null pointer. Decoded in place. */
static char* decodeText(char* arg)
{
    /* Writing over the input works because an escape of four characters yields one byte, so out
       never gets ahead of in. The text \x41b becomes Ab. The argument must be writable, and a step
       must be echoed before it is decoded, or the transcript would show the decoded bytes. */
    char* out = arg;
    const char* in = arg;
    if (strcmp(arg, "NULL") == 0)
        return NULL;
    while (*in) {
        /* The checks run from left to right and stop at the terminator, so a cut-off escape such
           as \x4 at the end is copied as it stands. The escape \x00 writes a zero byte, which ends
           the text there. */
        if (in[0] == '\\' && in[1] == 'x' && in[2] && in[3]) {
            char hex[3];
            hex[0] = in[2], hex[1] = in[3], hex[2] = '\0';
            *out++ = (char)strtol(hex, NULL, 16);
            in += 4;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return arg;
}

static long long number(const char* arg)
{
    /* Base 0 accepts decimal, 0x hex and octal with a leading 0, so 0x10 is 16 and 010 is 8. Going
       through 64 bits lets both -1 and 4294967295 reach an unsigned argument as the same 32-bit
       pattern; strtoul or strtol could clamp one of them where long has 32 bits. */
    return strtoll(arg, NULL, 0);
}

static void runCommand(NorviClientHandle* h, const struct Command* command, char** a)
{
    /* Only as many words of a are read as args has letters, so a command without arguments may be
       given a pointer to the end of the list. */
    const char* args = command->args;
    if (strcmp(args, "") == 0)
        ((Plain)command->function)(h);
    else if (strcmp(args, "su") == 0)
        ((TextUInt)command->function)(h, decodeText(a[0]), (unsigned int)number(a[1]));
    else if (strcmp(args, "i") == 0)
        ((Int)command->function)(h, (int)number(a[0]));
    else if (strcmp(args, "u") == 0)
        ((UInt)command->function)(h, (unsigned int)number(a[0]));
    else if (strcmp(args, "uu") == 0)
        ((UIntUInt)command->function)(h, (unsigned int)number(a[0]), (unsigned int)number(a[1]));
    else if (strcmp(args, "ss") == 0)
        ((TextText)command->function)(h, decodeText(a[0]), decodeText(a[1]));
    else if (strcmp(args, "uuui") == 0)
        ((UInt3Int)command->function)(
            h, (unsigned int)number(a[0]), (unsigned int)number(a[1]), (unsigned int)number(a[2]), (int)number(a[3]));
    else if (strcmp(args, "sssi") == 0)
        ((Text3Int)command->function)(h, decodeText(a[0]), decodeText(a[1]), decodeText(a[2]), (int)number(a[3]));
}

/* ---- steps ---- */

static int handlerIndex(const char* name)
{
    /* An unknown name ends the program with exit code 2, so callers can use the result as an array
       index without a check. */
    int i;
    for (i = 0; i < H_COUNT; ++i) {
        if (strcmp(handlerNames[i], name) == 0)
            return i;
    }
    fprintf(stderr, "unknown handler %s\n", name);
    exit(2);
    return -1;
}

static int kindIndex(const char* name)
{
    /* Ends the program for an unknown kind, as handlerIndex() does for handlers. */
    int i;
    for (i = 0; i < K_COUNT; ++i) {
        if (strcmp(kindNames[i], name) == 0)
            return i;
    }
    fprintf(stderr, "unknown answer kind %s\n", name);
    exit(2);
    return -1;
}

struct Target
{
    /* An index of enum Handler. */
    int handler;
    /* The total since the program started, not the number of further calls to wait for. */
    int count;
};

static int reached(void* arg)
{
    const struct Target* target = (const struct Target*)arg;
    /* At least, not exactly: several calls may arrive before the condition is looked at. If an
       earlier step already saw one status call, "wait status 1" is met at once, and waiting for
       another one takes "wait status 2". */
    return calls[target->handler] >= target->count;
}

struct Foreign
{
    /* NULL makes foreignCall() call client_destroy instead. */
    const struct Command* command;
    char** args;
};

static void* foreignCall(void* arg)
{
    const struct Foreign* call = (const struct Foreign*)arg;
    /* Uses the current client handle from a thread that did not create it. The destroy branch
       leaves handle set, unlike the destroy step, so the following steps go on using it. */
    if (call->command)
        runCommand(handle, call->command, call->args);
    else
        client_destroy(handle);
    return NULL;
}

/* The handler for test clients. Its calls have no entry in enum Handler, so a wait step cannot
   count them. */
static void onTimer(int counter, int context)
{
    printf("timer(%d) ctx=%d %s\n", counter, context, threadName());
    fflush(stdout);
}

/* Every function that takes a handle, called with these; the destroy functions last. */
static void callEveryExport(NorviClientHandle* client, NorviTestClientHandle* testClient)
{
    int i;
    /* An array and not a literal, since decodeText() writes into its argument. All four arguments
       can share it: decoding "0" gives "0" again. */
    char zero[] = "0";
    char* args[4];
    args[0] = args[1] = args[2] = args[3] = zero;
    client_connect(client, "127.0.0.1", 1, 1);
    /* The setters come before the commands, so a handle that was wrongly accepted would have its
       handlers in place and show their calls in the transcript. */
    for (i = 0; i < H_COUNT; ++i)
        setHandler(client, (enum Handler)i, 1);
    for (i = 0; i < COMMAND_COUNT; ++i)
        runCommand(client, &commands[i], args);
    client_destroy(client);
    test_client_set_handler_timer(testClient, onTimer);
    test_client_start(testClient);
    test_client_stop(testClient);
    test_client_destroy(testClient);
}

/* Handles that are no longer, or never were, handles of their kind: every function is called with each, each
   destroy function twice. */
static void callWithDeadHandles(void)
{
    /* Created and destroyed at once to get a test client handle that is no longer valid. The
       client half uses dead, which is NULL if no destroy came before this step. */
    NorviTestClientHandle* testClient = test_client_create(8);
    test_client_destroy(testClient);
    /* Each round ends with both destroy functions. The second round therefore repeats every call,
       the destroys included, on handles that have already been through one. */
    callEveryExport(dead, testClient);
    callEveryExport(dead, testClient);
}

static void callWithCrossedHandles(void)
{
    /* Static memory of the program that no create function returned, given to both kinds of
       functions as a handle. */
    static double notAHandle[64];
    NorviTestClientHandle* testClient = test_client_create(8);
    /* Both handles are real but swapped, so each function gets an object of the other kind. The
       client handle stays in handle for the steps that follow. */
    callEveryExport((NorviClientHandle*)testClient, (NorviTestClientHandle*)handle);
    callEveryExport((NorviClientHandle*)notAHandle, (NorviTestClientHandle*)notAHandle);
    /* The only call here that passes the test client to a function of its own kind, which ends it
       after the crossed calls. */
    test_client_destroy(testClient);
}

static const char* const exportNames[] = {"client_create", "client_destroy", "client_connect",
    "client_set_handler_status", "client_set_handler_error", "client_set_handler_idt_count", "client_set_handler_busy",
    "client_set_handler_idt_elem_get", "client_set_handler_idt_day_type_get", "client_set_handler_idt_week_type_get",
    "client_set_handler_eeprom_read", "client_set_handler_aux_eeprom_read", "client_set_handler_cmd_script_cmd_retry",
    "client_set_handler_cmd_script_finish", "client_set_handler_cmd_script_start",
    "client_set_handler_new_day_type_response", "client_set_handler_new_week_type_response",
    "client_set_handler_new_id_elem_response", "client_set_handler_new_eeprom_value_response",
    "client_set_handler_new_aux_eeprom_value_response", "client_set_handler_connected",
    "client_set_handler_disconnected", "client_set_handler_registration", "client_status", "client_set_time",
    "client_idt_count", "client_idt_clear", "client_idt_reset", "client_idt_elem_get", "client_idt_elem_get_all",
    "client_idt_elem_add", "client_idt_elem_del", "client_idt_elem_set_all", "client_idt_day_type_get",
    "client_idt_day_type_get_all", "client_idt_day_type_set_all", "client_idt_week_type_get",
    "client_idt_week_type_get_all", "client_idt_week_type_set_all", "client_eeprom_read_all",
    "client_eeprom_read_all_hex", "client_eeprom_write_all", "client_aux_eeprom_read_all",
    "client_aux_eeprom_read_all_2", "client_aux_eeprom_read_all_hex", "client_aux_eeprom_read_all_hex_2",
    "client_aux_eeprom_write_all", "client_aux_reboot", "client_direct_command", "client_cmd_script_cancel",
    "test_client_create", "test_client_destroy", "test_client_set_handler_timer", "test_client_start",
    "test_client_stop"};

static void lookUpExports(const char* library)
{
    const int count = (int)(sizeof exportNames / sizeof exportNames[0]);
    int i, found = 0;
    /* RTLD_NOW resolves all symbols at once, so an unresolved reference shows as a failed dlopen
       instead of a failure at a later call. The lookup goes through the returned handle, not
       through the names this program is itself linked with. */
    void* opened = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
        printf("dlopen failed: %s\n", dlerror());
        return;
    }
    for (i = 0; i < count; ++i) {
        if (dlsym(opened, exportNames[i]))
            ++found;
        else
            printf("missing %s\n", exportNames[i]);
    }
    /* The total comes from the size of exportNames, so a new name needs no other change here. */
    printf("found %d of %d\n", found, count);
    dlclose(opened);
}

/* Prints count words of the command line from index from, stopping at argc. It runs before the
   step, so the handler lines that a step causes come after the line that names it. The answer, on
   and dlsym steps are not echoed. */
static void echo(int argc, char** argv, int from, int count)
{
    int i;
    fputs(">", stdout);
    for (i = from; i < from + count && i < argc; ++i)
        printf(" %s", argv[i]);
    putchar('\n');
    fflush(stdout);
}

struct Steps
{
    int argc;
    char** argv;
    /* Index in argv of the first step to run. */
    int from;
};

/* Declared ahead because the two call each other: runSteps() calls steps(), and a thread step
   starts runSteps() in a new thread. */
static void* runSteps(void* arg);

/* Runs the steps from argv[from]; returns when they are done. */
static void steps(int argc, char** argv, int i)
{
    /* Each branch moves i past its own words. A wrong amount would make the loop read an argument
       as the name of the next step. */
    while (i < argc) {
        const char* step = argv[i];
        const struct Command* command = findCommand(step);
        if (strcmp(step, "create") == 0) {
            int h;
            echo(argc, argv, i, 2);
            handle = client_create((int)number(argv[i + 1]));
            /* Every handler is set right after creation, so a test that wants one missing removes
               it with an unset step. */
            for (h = 0; h < H_COUNT; ++h)
                setHandler(handle, (enum Handler)h, 1);
            i += 2;
        } else if (strcmp(step, "unset") == 0) {
            echo(argc, argv, i, 2);
            setHandler(handle, (enum Handler)handlerIndex(argv[i + 1]), 0);
            i += 2;
        } else if (strcmp(step, "connect") == 0) {
            echo(argc, argv, i, 4);
            client_connect(handle, decodeText(argv[i + 1]), (int)number(argv[i + 2]), (int)number(argv[i + 3]));
            /* Handler lines between "> connect" and this one were called from inside
               client_connect, before it returned; lines after it came from an event loop or a
               later call. */
            puts("< connect");
            fflush(stdout);
            i += 4;
        } else if (strcmp(step, "wait") == 0) {
            struct Target target;
            echo(argc, argv, i, 3);
            target.handler = handlerIndex(argv[i + 1]);
            target.count = (int)number(argv[i + 2]);
            /* A timeout is only reported in the transcript; the steps go on after it. */
            if (!flatshim_loop_run(reached, &target, 20000))
                printf("timeout waiting for %s\n", argv[i + 1]);
            i += 3;
        } else if (strcmp(step, "sleep") == 0) {
            echo(argc, argv, i, 2);
            flatshim_loop_run(NULL, NULL, (int)number(argv[i + 1]));
            i += 2;
        } else if (strcmp(step, "destroy") == 0) {
            echo(argc, argv, i, 1);
            client_destroy(handle);
            /* The same handover as in end(): deadhandles needs the old pointer, and later steps
               must not see it in handle. */
            dead = handle;
            handle = NULL;
            i += 1;
        } else if (strcmp(step, "answer") == 0) {
            const int kind = kindIndex(argv[i + 1]);
            /* Answers are queued in the order of the steps and used up by later pulls, so they
               have to stand before the step whose loop asks for them. */
            struct Answer* answer = &answers[kind][answerCount[kind]++];
            const int none = strcmp(argv[i + 2], "none") == 0;
            int v;
            answer->none = none;
            for (v = 0; !none && v < kindOuts[kind]; ++v) {
                if (kind == K_ID_ELEM && v == 0) {
                    const char* text = decodeText(argv[i + 2]);
                    /* A null text is stored as the word NULL, because the slot holds characters
                       and not a pointer; onNewIdElem() turns it back. Copying one byte less than
                       the size keeps the final zero byte. */
                    strncpy(answer->text, text ? text : "NULL", sizeof answer->text - 1);
                } else {
                    answer->values[v] = (int)number(argv[i + 2 + v]);
                }
            }
            /* "answer eeprom none" takes 3 words and "answer eeprom 5 7 1" takes 5. */
            i += 2 + (none ? 1 : kindOuts[kind]);
        } else if (strcmp(step, "on") == 0) {
            destroyAt[handlerIndex(argv[i + 1])] = (int)number(argv[i + 2]);
            /* Skips four words: on, the handler, the number and the word destroy, which is not
               looked at. */
            i += 4;
        } else if (strcmp(step, "foreign") == 0) {
            struct Foreign call;
            pthread_t thread;
            echo(argc, argv, i, 2);
            call.command = findCommand(argv[i + 1]);
            call.args = argv + i + 2;
            pthread_create(&thread, NULL, foreignCall, &call);
            /* Joined at once, so call can live on this stack and the two threads do not print at
               the same time. This thread runs no event loop while it waits. */
            pthread_join(thread, NULL);
            /* The arguments of the command are counted from its args text; destroy has none.
               "foreign idt_elem_add X 1" takes 4 words. */
            i += 2 + (call.command ? (int)strlen(call.command->args) : 0);
        } else if (strcmp(step, "nullhandle") == 0) {
            echo(argc, argv, i, 1);
            callEveryExport(NULL, NULL);
            i += 1;
        } else if (strcmp(step, "deadhandles") == 0) {
            echo(argc, argv, i, 1);
            callWithDeadHandles();
            i += 1;
        } else if (strcmp(step, "crossedhandles") == 0) {
            echo(argc, argv, i, 1);
            callWithCrossedHandles();
            i += 1;
        } else if (strcmp(step, "thread") == 0) {
            struct Steps rest;
            echo(argc, argv, i, 1);
            rest.argc = argc, rest.argv = argv, rest.from = i + 1;
            secondRunning = 1;
            pthread_create(&secondThread, NULL, runSteps, &rest);
            pthread_join(secondThread, NULL);
            /* The second thread has run all remaining steps by now, so going on here would run
               them again. The join also keeps rest valid for as long as that thread reads it. */
            return;
        } else if (strcmp(step, "dlsym") == 0) {
            lookUpExports(argv[i + 1]);
            i += 2;
        } else if (command) {
            /* One word for the name plus one for each letter of args: idt_elem_add has "su" and so
               takes 3. This branch comes last, so a step name would win over a command of the same
               name. */
            echo(argc, argv, i, 1 + (int)strlen(command->args));
            runCommand(handle, command, argv + i + 1);
            i += 1 + (int)strlen(command->args);
        } else {
            fprintf(stderr, "unknown step %s\n", step);
            exit(2);
        }
    }
}

/* A thread's own steps, between the begin and the end of its event loop; the handle goes before the loop. */
static void* runSteps(void* arg)
{
    const struct Steps* rest = (const struct Steps*)arg;
    /* Begun before any step, since a client belongs to the thread that created it and gets its
       events from that thread's loop. */
    flatshim_loop_begin();
    steps(rest->argc, rest->argv, rest->from);
    /* Skipped when a step or a handler has already destroyed the client. After a thread step the
       second thread has cleared handle too, so the first thread does not destroy that client
       again. */
    if (handle)
        client_destroy(handle);
    handle = NULL;
    flatshim_loop_end();
    return NULL;
}

int main(int argc, char** argv)
{
    struct Steps all;
    /* Recorded before any handler can run, because threadName() compares against it. */
    mainThread = pthread_self();
    flatshim_app_create(&argc, argv);
    /* Copied after flatshim_app_create(), which takes argc by address and may change it. Index 1
       skips the program name. */
    all.argc = argc, all.argv = argv, all.from = 1;
    runSteps(&all);
    flatshim_app_destroy();
    return 0;
}
