/*
 * Turns the signals of one ClientObject into calls of the program's C handlers, and a host, port
 * and index into a link with one terminal selected. connectTo() closes an old link, opens the new
 * one, picks the terminal and, on the first success, wires the signals to the slots below. The
 * slots convert their values and go through notify(), which adds the context and holds back calls
 * on a destroyed handle. The pull slots also send back what the handler wrote. m_busy and
 * m_destroyed tie all this together: they let a handler destroy the very handle it is called for.
 */
#include "norviclient_p.h"

#include "clientobject.h"

#include <QSignalBlocker>
#include <QUrl>

namespace {

const QString serviceName = QStringLiteral("NorviService");

// The URL of the link carries the access password; the URL in reports never does.
QString linkUrl(const QString& host, uint port)
{
    QUrl url;
    url.setScheme(QStringLiteral("tcp"));
    // Set as a host, a text such as "user@other" cannot reach another host or bring credentials of its own.
    url.setHost(host);
    // Any other port is left out of the URL, while the report still shows the number as given.
    if (port >= 1 && port <= 65535)
        url.setPort(int(port));
    // The slash is needed: QUrl takes a relative path after a host as invalid and would return an
    // empty text.
    url.setPath(QLatin1Char('/') + serviceName);
    const QString password = qEnvironmentVariable("NORVI_ACCESS_PASSWORD");
    if (!password.isEmpty())
        url.setPassword(password);
    return url.toString(QUrl::FullyEncoded);
}

// Maps the int outs of a handler to byte fields: 5 stays 5, an out left at -1 becomes 255, and 300
// becomes 44.
quint8 low8(int value)
{
    return quint8(value & 0xff);
}

} // namespace

// Counts a handler call or connectTo() under way; when the last one ends on a destroyed handle, the handle goes.
class NorviClient::Busy
{
public:
    // A count and not a flag, because calls nest: a handler called from connectTo() runs at 2.
    explicit Busy(NorviClient* owner)
        : m_owner(owner)
    {
        ++m_owner->m_busy;
    }
    ~Busy()
    {
        // deleteLater() and not delete, since the slot and the signal emission that led here are
        // still on the stack. If the connected handler destroys the handle, its own guard goes
        // from 2 to 1 and does nothing; the guard of connectTo() reaches 0 and queues the
        // deletion.
        if (--m_owner->m_busy == 0 && m_owner->m_destroyed)
            m_owner->deleteLater();
    }

private:
    NorviClient* m_owner;
};

// The one client object serves every connectTo(). Its signals reach no handler until a first link
// with a valid index stands, because connectEvents() runs only then.
NorviClient::NorviClient(int context)
    : m_context(context)
    , m_client(new ClientObject(this))
{
}

NorviClient::~NorviClient() = default;

void NorviClient::destroy()
{
    // At 0 neither a handler nor connectTo() is on the stack, so the object can go at once, and no
    // member may be touched afterwards. Otherwise the flag alone is set and the last Busy does the
    // rest.
    if (m_busy == 0) {
        delete this;
        return;
    }
    m_destroyed = true;
}

// Returns whether the handle still stands, not whether a handler was called: with a null handler
// it returns true. Callers that go on afterwards, or that send an answer, depend on this
// difference.
template<class Handler, class... Args> bool NorviClient::notify(Handler handler, Args... args)
{
    if (m_destroyed)
        return false;
    if (handler) {
        Busy busy(this);
        handler(args..., m_context);
    }
    // The member can still be read after a handler has destroyed the handle, because Busy has only
    // queued the deletion for the event loop.
    return !m_destroyed;
}

// Carries success as well as failure: code 0 comes only from the end of connectTo(), the other
// callers pass 1. The handler may destroy the handle, so callers do nothing more with it after
// this call.
void NorviClient::report(int code, const QString& text)
{
    notify(m_handlers.error, code, text.toLatin1().constData());
}

void NorviClient::connectTo(const QString& host, uint port, uint index)
{
    // Held to the end of the function, so that a client_destroy() from a handler called on the way
    // queues the deletion only when this code no longer uses its members.
    Busy busy(this);
    const QString shown = QStringLiteral("tcp://%1:%2/%3").arg(host).arg(port).arg(serviceName);

    if (m_client->state() != QtRpc::ClientProxy::Disconnected)
        m_client->disconnect(); // the program hears of the old link's end first
    // The disconnected handler may have destroyed the handle; no new link is opened for it then.
    if (m_destroyed)
        return;
    // The result is kept and m_destroyed tested first, so a handle destroyed in the meantime takes
    // neither the failure path nor the success path.
    const bool linked = !m_client->connect(linkUrl(host, port)).isError();
    if (m_destroyed)
        return;
    if (!linked) {
        report(1, QStringLiteral("Failed to connect to ") + shown);
        return;
    }
    // Terminals count from 1: with a count of 3 the indexes 1 to 3 pass, and with a count of 0
    // none does.
    const uint count = m_client->termCount().toUInt();
    if (index == 0 || index > count) {
        // The program was never told of this link, so it is not told of its end either.
        const QSignalBlocker quiet(m_client);
        m_client->disconnect();
        report(1, QStringLiteral("Invalid terminal index"));
        return;
    }
    // Set before any handler hears of the link, so a command called inside the connected handler
    // already goes to this terminal.
    m_client->setIndex(index);
    // Once per handle: connecting the events again would call every handler once more per event.
    if (!m_eventsConnected) {
        // The connections outlast a disconnect, since m_client stays the same object; a later link
        // uses them again.
        connectEvents();
        m_eventsConnected = true;
    }
    // A missing connected handler still lets the report through, but one that destroys the handle
    // suppresses it.
    if (notify(m_handlers.connected))
        report(0, QStringLiteral("Connected to ") + shown);
}

void NorviClient::connectEvents()
{
    // With this as the receiver, Qt drops the connections when the handle is deleted. Both objects
    // belong to the creating thread, so a signal emitted there runs its slot inside the emission.
    QObject::connect(m_client, &ClientObject::sigStatus, this, &NorviClient::onStatus);
    QObject::connect(m_client, &ClientObject::sigTimeout, this, &NorviClient::onTimeout);
    QObject::connect(m_client, &ClientObject::sigFail, this, &NorviClient::onFail);
    QObject::connect(m_client, &ClientObject::sigIdTableCount, this, &NorviClient::onIdTableCount);
    QObject::connect(m_client, &ClientObject::sigTermWorking, this, &NorviClient::onTermWorking);
    QObject::connect(m_client, &ClientObject::sigIdElem, this, &NorviClient::onIdtElemGet);
    QObject::connect(m_client, &ClientObject::sigDayType, this, &NorviClient::onDayTypeGet);
    QObject::connect(m_client, &ClientObject::sigWeekType, this, &NorviClient::onWeekTypeGet);
    QObject::connect(m_client, &ClientObject::sigEepromRead, this, &NorviClient::onEepromRead);
    QObject::connect(m_client, &ClientObject::sigAuxEepromRead, this, &NorviClient::onAuxEepromRead);
    QObject::connect(m_client, &ClientObject::sigRegs, this, &NorviClient::onRegs);
    QObject::connect(m_client, &ClientObject::sigNewDayTypeRequest, this, &NorviClient::onNewDayTypeRequest);
    QObject::connect(m_client, &ClientObject::sigNewWeekTypeRequest, this, &NorviClient::onNewWeekTypeRequest);
    QObject::connect(m_client, &ClientObject::sigNewIdElemRequest, this, &NorviClient::onNewIdElemRequest);
    QObject::connect(m_client, &ClientObject::sigNewEepromValueRequest, this, &NorviClient::onNewEepromValueRequest);
    QObject::connect(
        m_client, &ClientObject::sigNewAuxEepromValueRequest, this, &NorviClient::onNewAuxEepromValueRequest);
    QObject::connect(m_client, &ClientObject::sigCmdScriptCmdFail, this, &NorviClient::onCmdScriptCmdFail);
    QObject::connect(m_client, &ClientObject::sigCmdScriptCmdRetry, this, &NorviClient::onCmdScriptCmdRetry);
    QObject::connect(m_client, &ClientObject::sigCmdScriptCmdTimeout, this, &NorviClient::onCmdScriptCmdTimeout);
    QObject::connect(m_client, &ClientObject::sigCmdScriptFinished, this, &NorviClient::onCmdScriptFinished);
    QObject::connect(m_client, &ClientObject::sigCmdScriptStart, this, &NorviClient::onCmdScriptStart);
    QObject::connect(m_client, &QtRpc::ClientProxy::disconnected, this, &NorviClient::onDisconnected);
}

void NorviClient::onStatus(Status st)
{
    // The toLatin1() temporaries live until the whole notify() call is finished, which keeps the
    // pointers valid while the handler runs. Storing constData() in a variable first would leave
    // it dangling. The hours run from 00 to 23, as the format has no AM/PM mark.
    notify(m_handlers.status, st.version().toLatin1().constData(),
        st.datetime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1().constData(), int(st.buffer()),
        int(st.reset()), int(st.fatal()), int(st.dip()), int(st.dow()), st.dowString().toLatin1().constData(),
        int(st.lang()), st.langString().toLatin1().constData());
}

void NorviClient::onTimeout()
{
    report(1, QStringLiteral("Timeout"));
}

void NorviClient::onFail(QString msg)
{
    report(1, msg);
}

void NorviClient::onIdTableCount(uint count)
{
    notify(m_handlers.idt_count, count);
}

void NorviClient::onTermWorking(bool working)
{
    notify(m_handlers.busy, working ? 1 : 0);
}

void NorviClient::onIdtElemGet(uint idx, QString iButton, uint actByte)
{
    notify(m_handlers.idt_elem_get, idx, iButton.toLatin1().constData(), actByte);
}

void NorviClient::onDayTypeGet(DayType dt)
{
    // In the order of the handler's arguments: start and end of the first span, then of the
    // second. An invalid QTime gives -1 for hour and minute.
    const QTime times[] = {dt.from().from(), dt.from().to(), dt.to().from(), dt.to().to()};
    notify(m_handlers.idt_day_type_get, int(dt.id()), times[0].hour(), times[0].minute(), times[1].hour(),
        times[1].minute(), times[2].hour(), times[2].minute(), times[3].hour(), times[3].minute());
}

void NorviClient::onWeekTypeGet(WeekType wt)
{
    notify(m_handlers.idt_week_type_get, int(wt.id()), int(wt.dayType(0)), int(wt.dayType(1)), int(wt.dayType(2)),
        int(wt.dayType(3)), int(wt.dayType(4)), int(wt.dayType(5)), int(wt.dayType(6)));
}

void NorviClient::onEepromRead(uint addr, uint value, QString addrHex, QString valueHex)
{
    notify(m_handlers.eeprom_read, addr, value, addrHex.toLatin1().constData(), valueHex.toLatin1().constData());
}

void NorviClient::onAuxEepromRead(
    uint addrAux, uint addrEeprom, uint value, QString addrAuxHex, QString addrEepromHex, QString valueHex)
{
    notify(m_handlers.aux_eeprom_read, addrAux, addrEeprom, value, addrAuxHex.toLatin1().constData(),
        addrEepromHex.toLatin1().constData(), valueHex.toLatin1().constData());
}

void NorviClient::onRegs(RegistrationList regList)
{
    // The flag belongs to the whole list, so each registration in it is passed with the same live
    // value.
    const int live = regList.block() ? 0 : 1;
    for (const Registration& reg : regList.list()) {
        // Each call may destroy the handle; the rest of the list is then dropped.
        if (!notify(m_handlers.registration, reg.media().toLatin1().constData(),
                reg.datetimeStr().toLatin1().constData(), int(reg.code()), uint(reg.id()), live))
            return;
    }
}

// The pull requests: every out holds a value before the handler runs, one that the service refuses unless the
// handler wrote its own; the answer goes out only when the handle still stands after the handler.

void NorviClient::onNewDayTypeRequest()
{
    // v[0] is the id, v[1] to v[4] the first span, v[5] to v[8] the second and v[9] the last flag.
    // That flag starts at 1, so a handler that writes nothing ends the upload instead of being
    // asked on and on.
    int v[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 1};
    // The handler is tested here as well because notify() returns true without one, and the preset
    // values would then be sent as an answer.
    if (!m_handlers.new_day_type_response
        || !notify(
            m_handlers.new_day_type_response, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]))
        return;
    const DayType dt(low8(v[0]), DayTypeSpan(low8(v[1]), low8(v[2]), low8(v[3]), low8(v[4])),
        DayTypeSpan(low8(v[5]), low8(v[6]), low8(v[7]), low8(v[8])));
    m_client->newDayTypeResponse(dt, v[9] != 0);
}

void NorviClient::onNewWeekTypeRequest()
{
    // v[0] is the id, v[1] to v[7] are the seven days and v[8] is the last flag.
    int v[9] = {-1, -1, -1, -1, -1, -1, -1, -1, 1};
    if (!m_handlers.new_week_type_response
        || !notify(m_handlers.new_week_type_response, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]))
        return;
    const WeekType wt(low8(v[0]), low8(v[1]), low8(v[2]), low8(v[3]), low8(v[4]), low8(v[5]), low8(v[6]), low8(v[7]));
    m_client->newWeekTypeResponse(wt, v[8] != 0);
}

void NorviClient::onNewIdElemRequest()
{
    const char* iButton = nullptr;
    int actByte = -1;
    int del = 0;
    int last = 1;
    if (!m_handlers.new_id_elem_response || !notify(m_handlers.new_id_elem_response, &iButton, &actByte, &del, &last))
        return;
    // The text is copied here, after the handler has returned, so a buffer local to the handler
    // would be gone by now. An actByte left at -1 goes out as 4294967295.
    m_client->newIdElemResponse(QString::fromUtf8(iButton ? iButton : ""), uint(actByte), del != 0, last != 0);
}

void NorviClient::onNewEepromValueRequest()
{
    int addr = -1;
    int value = -1;
    int last = 1;
    if (!m_handlers.new_eeprom_value_response || !notify(m_handlers.new_eeprom_value_response, &addr, &value, &last))
        return;
    // Address and value keep all 32 bits, unlike the day and week fields that pass through low8().
    m_client->newEepromValueResponse(uint(addr), uint(value), last != 0);
}

void NorviClient::onNewAuxEepromValueRequest()
{
    int addrAux = -1;
    int addrEeprom = -1;
    int value = -1;
    int addrWide = 0;
    int last = 1;
    if (!m_handlers.new_aux_eeprom_value_response
        || !notify(m_handlers.new_aux_eeprom_value_response, &addrAux, &addrEeprom, &value, &addrWide, &last))
        return;
    m_client->newAuxEepromValueResponse(uint(addrAux), uint(addrEeprom), uint(value), addrWide != 0, last != 0);
}

void NorviClient::onCmdScriptCmdFail(QString msg)
{
    report(1, msg);
}

void NorviClient::onCmdScriptCmdRetry(QString msg, uint retryCurrent, uint retryMax)
{
    notify(m_handlers.cmd_script_cmd_retry, msg.toLatin1().constData(), retryCurrent, retryMax);
}

void NorviClient::onCmdScriptCmdTimeout()
{
    // The same code and text as in onTimeout(), so a program cannot tell from the error handler
    // which of the two timeouts it was.
    report(1, QStringLiteral("Timeout"));
}

void NorviClient::onCmdScriptFinished(bool err, QString msg)
{
    notify(m_handlers.cmd_script_finish, err ? 1 : 0, msg.toLatin1().constData());
}

void NorviClient::onCmdScriptStart()
{
    notify(m_handlers.cmd_script_start);
}

// Also runs inside connectTo() when that closes an old link, but not for a link refused over its
// index, whose signals are blocked.
void NorviClient::onDisconnected()
{
    notify(m_handlers.disconnected);
}
