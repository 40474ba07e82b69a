#pragma once

// The object behind a C client handle: one RPC client of its own, whose events it turns into calls of the
// program's C handlers. It lives in the thread that created it; see flatlib.h for the rules the program sees.

#include "daytype.h"
#include "flatlib.h"
#include "registrationlist.h"
#include "status.h"
#include "weektype.h"

#include <QObject>
#include <QString>

class ClientObject;

// The 20 handlers, by the name their setter carries after client_set_handler_.
#define FLATLIB_HANDLERS(X)                                                                                            \
    X(status)                                                                                                          \
    X(error)                                                                                                           \
    X(idt_count)                                                                                                       \
    X(busy)                                                                                                            \
    X(idt_elem_get)                                                                                                    \
    X(idt_day_type_get)                                                                                                \
    X(idt_week_type_get)                                                                                               \
    X(eeprom_read)                                                                                                     \
    X(aux_eeprom_read)                                                                                                 \
    X(cmd_script_cmd_retry)                                                                                            \
    X(cmd_script_finish)                                                                                               \
    X(cmd_script_start)                                                                                                \
    X(new_day_type_response)                                                                                           \
    X(new_week_type_response)                                                                                          \
    X(new_id_elem_response)                                                                                            \
    X(new_eeprom_value_response)                                                                                       \
    X(new_aux_eeprom_value_response)                                                                                   \
    X(connected)                                                                                                       \
    X(disconnected)                                                                                                    \
    X(registration)

struct NorviClientHandlers
{
#define FLATLIB_HANDLER_FIELD(name) client_##name##_handler name = nullptr;
    FLATLIB_HANDLERS(FLATLIB_HANDLER_FIELD)
#undef FLATLIB_HANDLER_FIELD
};

class NorviClient : public QObject
{
    Q_OBJECT

public:
    explicit NorviClient(int context);
    ~NorviClient() override;

    ClientObject* client() const { return m_client; }
    NorviClientHandlers& handlers() { return m_handlers; }

    // Connects to the service on host:port and selects terminal number index there; reports through the
    // handlers before it returns.
    void connectTo(const QString& host, uint port, uint index);
    // Deletes the handle, or, inside one of its handlers or its connectTo(), ends its handler calls and deletes
    // it from the event loop once they have returned: the link's socket may be on the stack below.
    void destroy();

protected slots:
    void onStatus(Status st);
    void onTimeout();
    void onFail(QString msg);
    void onIdTableCount(uint count);
    void onTermWorking(bool working);
    void onIdtElemGet(uint idx, QString iButton, uint actByte);
    void onDayTypeGet(DayType dt);
    void onWeekTypeGet(WeekType wt);
    void onEepromRead(uint addr, uint value, QString addrHex, QString valueHex);
    void onAuxEepromRead(
        uint addrAux, uint addrEeprom, uint value, QString addrAuxHex, QString addrEepromHex, QString valueHex);
    void onRegs(RegistrationList regList);
    void onNewDayTypeRequest();
    void onNewWeekTypeRequest();
    void onNewIdElemRequest();
    void onNewEepromValueRequest();
    void onNewAuxEepromValueRequest();
    void onCmdScriptCmdFail(QString msg);
    void onCmdScriptCmdRetry(QString msg, uint retryCurrent, uint retryMax);
    void onCmdScriptCmdTimeout();
    void onCmdScriptFinished(bool err, QString msg);
    void onCmdScriptStart();
    void onDisconnected();

private:
    class Busy;

    void connectEvents();
    void report(int code, const QString& text);
    // Calls the handler with these arguments and the context, unless it is null or the handle is being
    // destroyed; false when the handle is (now) being destroyed.
    template<class Handler, class... Args> bool notify(Handler handler, Args... args);

    const int m_context;
    ClientObject* m_client;
    NorviClientHandlers m_handlers;
    bool m_eventsConnected = false;
    int m_busy = 0; // handler calls and connectTo() of this handle under way
    bool m_destroyed = false;
};
