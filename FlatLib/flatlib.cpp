// The 55 C functions: each finds the handle's object, in the calling thread only, and hands on to it.

#include "flatlib.h"

#include "clientobject.h"
#include "norviclient_p.h"
#include "testclient_p.h"

#include <QHash>
#include <QMutex>
#include <QThread>

// The exported functions and the handlers carry every number as int or unsigned int, and the
// header promises 32 bits for both. A platform with other sizes stops here at build time instead
// of passing values that differ in width.
static_assert(sizeof(int) == 4 && sizeof(unsigned int) == 4, "the C functions pass 32-bit integers");

namespace {

// The handles of one kind that are alive, each with the thread that created it. A handle is looked up here
// before its object is touched: a program may pass one it has destroyed, one of the other kind or any pointer.
template<class Object> class LiveHandles
{
public:
    // An address that is already a key gets its thread replaced, so a create that is given the
    // address of an earlier object ends up with the new owner.
    void add(Object* object)
    {
        // Threads that create handles of one kind share this table, and QHash does not stand a
        // write beside another access.
        const QMutexLocker lock(&m_mutex);
        m_threads.insert(object, QThread::currentThread());
    }

    // To be called before the object is destroyed, while its address cannot yet belong to a new
    // object.
    void remove(Object* object)
    {
        const QMutexLocker lock(&m_mutex);
        m_threads.remove(object);
    }

    // The object of a live handle of the calling thread, or null. Only that thread destroys it, so it stays
    // alive after the lock is gone.
    Object* find(const void* handle) const
    {
        const QMutexLocker lock(&m_mutex);
        // The pointer is only hashed and compared, never followed, so a freed or arbitrary address
        // is just not found.
        const auto it = m_threads.constFind(handle);
        // Found is not enough: a handle created in thread A and passed in thread B is in the
        // table, yet B gets null.
        if (it == m_threads.constEnd() || it.value() != QThread::currentThread())
            return nullptr;
        // The cast back from void* holds because add() takes nothing but Object*, and the handle
        // is that same address under another type.
        return static_cast<Object*>(const_cast<void*>(it.key()));
    }

private:
    mutable QMutex m_mutex;
    // The thread pointer serves for comparison only and is never followed. The key is untyped so
    // that find() can look up a handle without first treating it as an Object.
    QHash<const void*, QThread*> m_threads;
};

// One table for each kind: a test client handle passed as a client handle is searched for in the
// wrong table and therefore not found. Q_GLOBAL_STATIC builds a table on its first use, also when
// two threads come at once.
Q_GLOBAL_STATIC(LiveHandles<NorviClient>, liveClients)
Q_GLOBAL_STATIC(LiveHandles<TestClient>, liveTestClients)

// A handle is served only in the thread that created it: its link and its handlers live there. A null handle,
// one destroyed (also inside its own handler), one of the other kind and one from another thread are left alone.
NorviClient* own(NorviClientHandle* handle)
{
    // exists() does not build the table. It is false before the first create and again after the
    // table has been torn down at exit, so a call at either time gets null instead of reaching a
    // table that is not there.
    return liveClients.exists() ? liveClients->find(handle) : nullptr;
}

// The compiler picks the overload, and with it the table, by the handle type; the two handle
// structs are distinct types for this reason.
TestClient* own(NorviTestClientHandle* handle)
{
    return liveTestClients.exists() ? liveTestClients->find(handle) : nullptr;
}

// NULL and "" both give an empty string that is not a null QString, so the code behind sees no
// difference between them.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8 ? utf8 : "");
}

} // namespace

extern "C" {

// The handle is the object's address under a struct that the header declares without a body, so C
// code can pass it but not look inside. The entry is made before the handle is returned, so that
// the first call on it already finds it.
NorviClientHandle* client_create(int context)
{
    auto* client = new NorviClient(context);
    liveClients->add(client);
    return reinterpret_cast<NorviClientHandle*>(client);
}

void client_destroy(NorviClientHandle* handle)
{
    if (NorviClient* client = own(handle)) {
        // The entry must go first. destroy() may free the object at once, and another thread's
        // create could then get the same address; removing afterwards would take out that new
        // entry. When destroy() has to wait for a running handler, a second client_destroy() from
        // that handler finds nothing.
        liveClients->remove(client);
        client->destroy();
    }
}

// Negative numbers turn into large unsigned ones: port -1 arrives as 4294967295, which is above
// 65535 and so stays out of the link's URL.
void client_connect(NorviClientHandle* handle, const char* host, int port, int index)
{
    if (NorviClient* client = own(handle))
        client->connectTo(text(host), uint(port), uint(index));
}

// One name has to fit three places: status makes client_set_handler_status(), which takes a
// client_status_handler and stores it in handlers().status. The field is read anew at each event,
// so a new handler counts from the next event on.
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
    // actByte goes on at full width: 256 is passed as 256 and not cut to a byte.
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
    // C has no bool in this interface, so any number other than 0, such as 2 or -1, counts as set.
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
    // No number is parsed here; the QString arguments select the overload that takes the addresses
    // as text.
    if (NorviClient* client = own(handle))
        client->client()->eepromReadAll(text(addrBeginHex), text(addrEndHex), false);
}

void client_eeprom_write_all(NorviClientHandle* handle)
{
    if (NorviClient* client = own(handle))
        client->client()->eepromWriteAll(false);
}

// C has no overloading, so each form of auxEepromReadAll() has a name of its own: _hex passes
// texts, and _2 passes a size in place of the range and the width flag.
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
    auto* client = new TestClient(context);
    liveTestClients->add(client);
    return reinterpret_cast<NorviTestClientHandle*>(client);
}

void test_client_destroy(NorviTestClientHandle* handle)
{
    // The same order as in client_destroy(): once the entry is gone, no later call reaches the
    // object, whenever destroy() ends it.
    if (TestClient* client = own(handle)) {
        liveTestClients->remove(client);
        client->destroy();
    }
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
