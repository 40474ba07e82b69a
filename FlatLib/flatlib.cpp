// The 55 C functions: each finds the handle's object, in the calling thread only, and hands on to it.

#include "flatlib.h"

#include "clientobject.h"
#include "norviclient_p.h"
#include "testclient_p.h"

#include <QThread>

static_assert(sizeof(int) == 4 && sizeof(unsigned int) == 4, "the C functions pass 32-bit integers");

namespace {

// A handle is served only in the thread that created it: its link and its handlers live there. A null handle,
// a handle from another thread and one destroyed inside its own handler are left alone.
NorviClient* own(NorviClientHandle* handle)
{
    auto* client = reinterpret_cast<NorviClient*>(handle);
    if (!client || client->thread() != QThread::currentThread() || client->isDestroyed())
        return nullptr;
    return client;
}

TestClient* own(NorviTestClientHandle* handle)
{
    auto* client = reinterpret_cast<TestClient*>(handle);
    return client && client->thread() == QThread::currentThread() ? client : nullptr;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8 ? utf8 : "");
}

} // namespace

extern "C" {

NorviClientHandle* client_create(int context)
{
    return reinterpret_cast<NorviClientHandle*>(new NorviClient(context));
}

void client_destroy(NorviClientHandle* handle)
{
    if (NorviClient* client = own(handle))
        client->destroy();
}

void client_connect(NorviClientHandle* handle, const char* host, int port, int index)
{
    if (NorviClient* client = own(handle))
        client->connectTo(text(host), uint(port), uint(index));
}

#define FLATLIB_SETTER(name)                                                                                           \
    void client_set_handler_##name(NorviClientHandle* handle, client_##name##_handler handler)                         \
    {                                                                                                                  \
        if (NorviClient* client = own(handle))                                                                         \
            client->handlers().name = handler;                                                                         \
    }
FLATLIB_HANDLERS(FLATLIB_SETTER)
#undef FLATLIB_SETTER

// The commands without arguments: one ClientObject call each, whose answer arrives through the handlers.
#define FLATLIB_COMMAND(exported, call)                                                                                \
    void exported(NorviClientHandle* handle)                                                                           \
    {                                                                                                                  \
        if (NorviClient* client = own(handle))                                                                         \
            client->client()->call();                                                                                  \
    }
FLATLIB_COMMAND(client_status, status)
FLATLIB_COMMAND(client_set_time, time)
FLATLIB_COMMAND(client_idt_count, idtCount)
FLATLIB_COMMAND(client_idt_clear, idtClear)
FLATLIB_COMMAND(client_idt_reset, idtReset)
FLATLIB_COMMAND(client_idt_elem_get, idtElemGet)
FLATLIB_COMMAND(client_idt_elem_get_all, idtElemGetAll)
FLATLIB_COMMAND(client_idt_day_type_get, idtDayTypeGet)
FLATLIB_COMMAND(client_idt_day_type_get_all, idtDayTypeGetAll)
FLATLIB_COMMAND(client_idt_day_type_set_all, idtDayTypeSetAll)
FLATLIB_COMMAND(client_idt_week_type_get, idtWeekTypeGet)
FLATLIB_COMMAND(client_idt_week_type_get_all, idtWeekTypeGetAll)
FLATLIB_COMMAND(client_idt_week_type_set_all, idtWeekTypeSetAll)
FLATLIB_COMMAND(client_aux_eeprom_write_all, auxEepromWriteAll)
FLATLIB_COMMAND(client_cmd_script_cancel, scriptCancel)
#undef FLATLIB_COMMAND

void client_idt_elem_add(NorviClientHandle* handle, const char* iButton, unsigned int actByte)
{
    if (NorviClient* client = own(handle))
        client->client()->idtElemAdd(text(iButton), actByte);
}

void client_idt_elem_del(NorviClientHandle* handle, const char* iButton, unsigned int actByte)
{
    if (NorviClient* client = own(handle))
        client->client()->idtElemDel(text(iButton), actByte);
}

void client_idt_elem_set_all(NorviClientHandle* handle, int clear)
{
    if (NorviClient* client = own(handle))
        client->client()->idtElemSetAll(clear != 0);
}

void client_eeprom_read_all(NorviClientHandle* handle, unsigned int addrBegin, unsigned int addrEnd)
{
    if (NorviClient* client = own(handle))
        client->client()->eepromReadAll(addrBegin, addrEnd, false);
}

void client_eeprom_read_all_hex(NorviClientHandle* handle, const char* addrBeginHex, const char* addrEndHex)
{
    if (NorviClient* client = own(handle))
        client->client()->eepromReadAll(text(addrBeginHex), text(addrEndHex), false);
}

void client_eeprom_write_all(NorviClientHandle* handle)
{
    if (NorviClient* client = own(handle))
        client->client()->eepromWriteAll(false);
}

void client_aux_eeprom_read_all(
    NorviClientHandle* handle, unsigned int addrAux, unsigned int addrBegin, unsigned int addrEnd, int addrWide)
{
    if (NorviClient* client = own(handle))
        client->client()->auxEepromReadAll(addrAux, addrBegin, addrEnd, addrWide != 0);
}

void client_aux_eeprom_read_all_2(NorviClientHandle* handle, unsigned int addrAux, unsigned int eepromSize)
{
    if (NorviClient* client = own(handle))
        client->client()->auxEepromReadAll(addrAux, eepromSize);
}

void client_aux_eeprom_read_all_hex(
    NorviClientHandle* handle, const char* addrAuxHex, const char* addrBeginHex, const char* addrEndHex, int addrWide)
{
    if (NorviClient* client = own(handle))
        client->client()->auxEepromReadAll(text(addrAuxHex), text(addrBeginHex), text(addrEndHex), addrWide != 0);
}

void client_aux_eeprom_read_all_hex_2(NorviClientHandle* handle, const char* addrAuxHex, const char* eepromSizeHex)
{
    if (NorviClient* client = own(handle))
        client->client()->auxEepromReadAll(text(addrAuxHex), text(eepromSizeHex));
}

void client_aux_reboot(NorviClientHandle* handle, unsigned int addrAux)
{
    if (NorviClient* client = own(handle))
        client->client()->auxReboot(addrAux);
}

void client_direct_command(NorviClientHandle* handle, unsigned int index)
{
    if (NorviClient* client = own(handle))
        client->client()->directCommand(index);
}

NorviTestClientHandle* test_client_create(int context)
{
    return reinterpret_cast<NorviTestClientHandle*>(new TestClient(context));
}

void test_client_destroy(NorviTestClientHandle* handle)
{
    if (TestClient* client = own(handle))
        client->destroy();
}

void test_client_set_handler_timer(NorviTestClientHandle* handle, test_client_timer_handler handler)
{
    if (TestClient* client = own(handle))
        client->setTimerHandler(handler);
}

void test_client_start(NorviTestClientHandle* handle)
{
    if (TestClient* client = own(handle))
        client->start();
}

void test_client_stop(NorviTestClientHandle* handle)
{
    if (TestClient* client = own(handle))
        client->stop();
}

} // extern "C"
