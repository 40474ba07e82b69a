/*
 * Serves one client's connection: its calls are passed on as signals, and the notices that come
 * back are filtered and sent to the client. postConstruct() wires the object to the log, the
 * manager and the restart, auth() admits the client, and setIndex() wires the chosen terminal.
 * Requests with a private answer carry m_uuid, which accepts() compares on the way back. m_ownsJob
 * follows the start and finish notices of this connection's job and guards cancelling and upload
 * answers. m_user and m_clientID tie the connection to ClientLinks, through which the end of one
 * connection closes the others of the same remote client.
 */
#include "serviceobject.h"

#include "accesscheck_p.h"
#include "clientlinks_p.h"
#include "cmdeeprom.h"
#include "globalobject.h"
#include "logger.h"
#include "logrelay_p.h"
#include "manager.h"
#include "outsidetext.h"
#include "serviceconfigcheck.h"
#include "servicewiring_p.h"
#include "settingsini.h"
#include "terminal.h"

#include <QFile>
#include <QHostAddress>
#include <QMetaMethod>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

using QtRpc::ReturnValue;

namespace {

// Where the device-server datagrams go: the broadcast of the service's network, or the host:port of
// NORVI_TIBBO_TARGET (read at each send, so that a test can aim at a simulator).
struct TibboTarget
{
    QHostAddress host {QHostAddress::Broadcast};
    quint16 port = 65535;
};

// The text is split at its last colon, so an IPv6 address keeps its own. The host must be a
// literal address: a name gives a null host, and then, as with a missing colon or a bad port, the
// default broadcast target is used as a whole.
TibboTarget tibboTarget()
{
    const QString target = qEnvironmentVariable("NORVI_TIBBO_TARGET");
    const int colon = target.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const quint16 port = target.mid(colon + 1).toUShort(&ok);
    const QHostAddress host(target.left(colon));
    if (colon < 0 || !ok || host.isNull())
        return {};
    return {host, port};
}

// A sender of the dual-stack socket shows as ::ffff:a.b.c.d: the replies are keyed by the IPv4 text.
QString senderText(const QHostAddress& sender)
{
    bool ok = false;
    const quint32 ipv4 = sender.toIPv4Address(&ok);
    return ok ? QHostAddress(ipv4).toString() : sender.toString();
}

// A reply that grows beyond these can never become a device server's six fields.
constexpr int tibboFields = 6;
constexpr int tibboReplyLimit = 1024;

} // namespace

ServiceObject::ServiceObject(QObject* parent)
    : QtRpc::ServiceProxy(parent)
    , m_uuid(QUuid::createUuid())
    , m_prefix(QStringLiteral("ServiceObject %1: ").arg(m_uuid.toString().toUpper()))
    , m_tibboSocket(new QUdpSocket(this))
    , m_tibboTimer(new QTimer(this))
{
    // A coarse timer may end the search up to 5 % early.
    m_tibboTimer->setTimerType(Qt::PreciseTimer);
    m_tibboTimer->setInterval(5000);
    connect(m_tibboTimer, &QTimer::timeout, this, &ServiceObject::tibboTimeout);
    // Wiring waits for the event loop, when construction is complete. If auth() is called sooner
    // it runs postConstruct() itself, and this later call finds m_wired set.
    QTimer::singleShot(0, this, &ServiceObject::postConstruct);
}

// After disconnected() these steps find little left to do, as the job flag and the client ID are
// cleared. They matter for an object destroyed without it: its job is cancelled, its ID is
// released, and ClientLinks keeps no pointer to it.
ServiceObject::~ServiceObject()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Destroying ServiceObject."));
    cancelOwnJob();
    unregisterClient();
    if (!m_user.isEmpty())
        ClientLinks::instance().leave(m_user, this);
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("ServiceObject destroyed."));
}

void ServiceObject::postConstruct()
{
    // Runs from the constructor's timer and from auth(); a second pass would connect the relays
    // again.
    if (m_wired)
        return;
    m_wired = true;
    Journal::connectToLog(this);
    QStringList failed;
    if (LogInstance())
        failed += ServiceWiring::connect(this, LogRelay::forThisThread(LogInstance()), ServiceWiring::loggerTable());
    failed += ServiceWiring::connect(this, ManagerInstance(), ServiceWiring::managerTable());
    failed += ServiceWiring::connect(this, go, ServiceWiring::restartTable());
    // A relay that could not be connected is logged by name, and the object goes on with the
    // others.
    for (const QString& row : qAsConst(failed))
        LOG_WRITE(LogError, m_prefix, QStringLiteral("Service relay not connected: ") + row);
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("ServiceObject created."));
}

ReturnValue ServiceObject::auth(QString user, QString password)
{
    postConstruct();
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Client connected."));
    // Without a ready manager the client is turned away before its password is looked at, so this
    // costs its address no wait.
    if (!Manager::ready())
        return ReturnValue(false);
    // The result may only be a placeholder, when the verdict is deferred. The lambdas keep a bare
    // pointer to this object; the gate's callback has the object as its context and is dropped
    // when the object is destroyed first.
    return checkAccess(
        this, password, [this, user] { return admit(user); },
        [this](int level, const QString& client, const QString& text) { LOG_WRITE(level, m_prefix + client, text); });
}

ReturnValue ServiceObject::admit(const QString& user)
{
    // Set only after the password is admitted. A refused connection so keeps an empty user, and
    // its end does not touch the links of the remote client it named.
    m_user = user;
    if (!m_user.isEmpty()) {
        ClientLinks::instance().join(m_user, this);
        if (ManagerInstance()->clientDelivering(m_user))
            setKeepAlive(DeliveryPingMs, DeliveryDeadMs);
        // Directly, within the relay that feeds the buffers: registering and unregistering run in this
        // thread too, so each batch goes to the ID's buffer or to this connection, never both or neither.
        connect(ManagerInstance(), &Manager::sigTermRegs, this, &ServiceObject::forwardRegs,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    }
    return ReturnValue(true);
}

// The order matters: endRemoteLink() looks up who holds the ID. If this connection holds it and
// unregistered first, no holder would be found and the remote client's other connections would
// stay open.
void ServiceObject::disconnected(const QString& reason)
{
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Disconnecting client."));
    cancelOwnJob();
    endRemoteLink();
    unregisterClient();
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Client disconnected. Reason: ") + reason);
}

Terminal* ServiceObject::terminal() const
{
    return m_terminal;
}

// Clients count terminals from 1: index 1 is the first list entry, and with three terminals 0 and
// 4 are both refused. The callers must handle the null that is returned then.
Terminal* ServiceObject::terminalAt(uint idx)
{
    const QList<Terminal*>& terminals = ManagerInstance()->terminals();
    if (idx < 1 || idx > uint(terminals.size())) {
        LOG_WRITE(LogError, m_prefix, QStringLiteral("Invalid terminal index ") + QString::number(idx));
        return nullptr;
    }
    return terminals.at(int(idx) - 1);
}

// Connections on the same terminal hear the same notices; the UUID sent with the request tells
// whose answer it is. Each private reply passes through here before it is emitted to the client.
bool ServiceObject::accepts(const QUuid& clientUuid)
{
    if (clientUuid == m_uuid) {
        LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Accepting client ") + clientUuid.toString());
        return true;
    }
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Ignoring client ") + clientUuid.toString());
    return false;
}

// The flag comes from the job's start notice, so a request whose job has not started yet does not
// count as owned. The text given is logged when the caller's action is dropped.
bool ServiceObject::ownsJob(const QString& ignored)
{
    if (m_ownsJob && m_terminal)
        return true;
    LOG_WRITE(LogWarning, m_prefix, ignored);
    return false;
}

// The cancel signal names no client, so it is emitted only while the running job is this
// connection's; otherwise it could end another client's job. The flag is cleared in either case.
void ServiceObject::cancelOwnJob()
{
    if (m_ownsJob && m_terminal)
        emit _sigCmdScriptCancel();
    m_ownsJob = false;
}

// Turns a check's error text into a refusal: an empty text means no error. The client hears of it
// through sigFail, as the calling method still answers true.
bool ServiceObject::eepromCellRefused(const QString& error)
{
    if (error.isEmpty())
        return false;
    LOG_WRITE(LogWarning, m_prefix, QStringLiteral("EEPROM request refused: ") + Journal::outsideText(error));
    emit sigFail(error);
    return true;
}

// Identity, selection and terminal data.

ReturnValue ServiceObject::clientUuid()
{
    return m_uuid.toString().toUpper();
}

ReturnValue ServiceObject::termCount()
{
    return ManagerInstance()->terminals().size();
}

ReturnValue ServiceObject::setIndex(uint idx)
{
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Setting terminal index to ") + QString::number(idx));
    // Looked up before anything changes, so a bad index leaves the old selection, its wiring and
    // its job in place.
    Terminal* term = terminalAt(idx);
    if (!term)
        return false;
    // Must come before the disconnects, because the cancel reaches the old terminal through that
    // wiring. Choosing the same terminal again also cancels a running job.
    cancelOwnJob();
    if (m_terminal) {
        // Both directions are cut: requests from here to the old terminal, and its notices to this
        // object. Otherwise two terminals would answer one client.
        disconnect(this, nullptr, m_terminal, nullptr);
        disconnect(m_terminal, nullptr, this, nullptr);
    }
    m_terminal = term;
    const QStringList failed = ServiceWiring::connect(this, term, ServiceWiring::terminalTable());
    for (const QString& row : failed)
        LOG_WRITE(LogError, m_prefix, QStringLiteral("Terminal relay not connected: ") + row);
    // A remote client ID's connection takes its terminal's batches from the manager's relay instead.
    if (!m_user.isEmpty())
        disconnect(
            term, QMetaMethod::fromSignal(&Terminal::sigRegs), this, QMetaMethod::fromSignal(&ServiceObject::sigRegs));
    return true;
}

void ServiceObject::forwardRegs(const Terminal* term, RegistrationList regList)
{
    // The manager's relay carries the batches of other terminals too, while this client sees only
    // the one it selected.
    if (term != m_terminal)
        return;
    // An ID with an acknowledged delivery gets every registration from its buffer; what goes live to its
    // remote terminals then only shows them.
    if (ManagerInstance()->clientBuffering(m_user) && !ManagerInstance()->clientDelivering(m_user)) {
        LOG_WRITE(LogDebug, m_prefix,
            QStringLiteral("%1 registrations kept in the buffer of remote client '%2'")
                .arg(regList.count())
                .arg(Journal::outsideText(m_user)));
        return;
    }
    emit sigRegs(regList);
}

// The forms without an index read the selected terminal and give a neutral value while none is
// selected; for the texts that is an empty string.
ReturnValue ServiceObject::termName()
{
    return m_terminal ? m_terminal->termName() : QString();
}

// The forms with an index count from 1 and leave the selection alone. A bad index is logged by
// terminalAt() and gives the same neutral value as no selection.
ReturnValue ServiceObject::termName(uint idx)
{
    const Terminal* term = terminalAt(idx);
    return term ? term->termName() : QString();
}

ReturnValue ServiceObject::termType()
{
    // The type is sent as a number; -1 stands for no terminal, so a caller must test for it before
    // converting back.
    return m_terminal ? int(m_terminal->type()) : -1;
}

ReturnValue ServiceObject::termType(uint idx)
{
    const Terminal* term = terminalAt(idx);
    return term ? int(term->type()) : -1;
}

ReturnValue ServiceObject::termHost()
{
    return m_terminal ? m_terminal->host() : QString();
}

ReturnValue ServiceObject::termHost(uint idx)
{
    const Terminal* term = terminalAt(idx);
    return term ? term->host() : QString();
}

ReturnValue ServiceObject::termPort()
{
    return m_terminal ? m_terminal->port() : QString();
}

ReturnValue ServiceObject::termPort(uint idx)
{
    const Terminal* term = terminalAt(idx);
    return term ? term->port() : QString();
}

ReturnValue ServiceObject::termPortInt()
{
    // Unsigned, so no terminal is told by port 0 rather than by a negative number.
    return m_terminal ? m_terminal->portInt() : 0u;
}

ReturnValue ServiceObject::termPortInt(uint idx)
{
    const Terminal* term = terminalAt(idx);
    return term ? term->portInt() : 0u;
}

ReturnValue ServiceObject::termUuid()
{
    return m_terminal ? m_terminal->uuidStr() : QString();
}

ReturnValue ServiceObject::termUuid(uint idx)
{
    const Terminal* term = terminalAt(idx);
    return term ? term->uuidStr() : QString();
}

ReturnValue ServiceObject::deviceName()
{
    return m_terminal ? m_terminal->deviceName() : QString();
}

ReturnValue ServiceObject::deviceOwner()
{
    return m_terminal ? m_terminal->deviceOwner() : QString();
}

ReturnValue ServiceObject::deviceOwnerName()
{
    return m_terminal ? m_terminal->deviceOwnerName() : QString();
}

bool ServiceObject::claimClient(const QString& clientID)
{
    // A connection keeps the first ID it registered: a later call answers true and leaves
    // m_clientID as it is. The callers read whether an ID was set before they call, to tell this
    // case from a new claim.
    if (!m_clientID.isEmpty()) {
        LOG_WRITE(LogInfo, m_prefix,
            QStringLiteral("Remote clinet '%1'' already registered.").arg(Journal::outsideText(m_clientID)));
        return true;
    }
    // The ID names a buffer file: one that could leave the program's folder or take another buffer's file
    // is refused before anything is written.
    const QString refusal = ManagerInstance()->clientIdRefusal(clientID);
    if (!refusal.isEmpty()) {
        LOG_WRITE(LogError, m_prefix,
            QStringLiteral("Remote client '%1' refused: %2").arg(Journal::outsideText(clientID), refusal));
        return false;
    }
    // A second connection would be handed the same buffered rows at the same time.
    if (!ClientLinks::instance().claim(clientID, this)) {
        LOG_WRITE(LogError, m_prefix,
            QStringLiteral("Remote client '%1' refused: another connection has registered it").arg(clientID));
        return false;
    }
    // Set only after both checks, so a non-empty m_clientID means that ClientLinks has this
    // connection as the ID's holder, until it is released.
    m_clientID = clientID;
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Registering remote client '%1'").arg(clientID));
    return true;
}

ReturnValue ServiceObject::registerClient(QString clientID)
{
    // Read before claimClient(), which sets m_clientID itself. Afterwards a first registration
    // would look like a repeated one, and the signal would never be emitted.
    const bool wasRegistered = !m_clientID.isEmpty();
    if (!claimClient(clientID))
        return false;
    if (!wasRegistered)
        emit sigRegisterClient(clientID);
    return true;
}

ReturnValue ServiceObject::openClientDelivery(QString clientID, int window)
{
    const bool wasRegistered = !m_clientID.isEmpty();
    if (!claimClient(clientID))
        return false;
    // A repeated call succeeds without opening the delivery again, so a different window in it has
    // no effect.
    if (wasRegistered)
        return true;
    // A stalled or half-open link is noticed within seconds at this end too; the taking service's links
    // run the same keep-alive, so an older peer, which pings far less often, is never held to it.
    for (ServiceObject* link : ClientLinks::instance().members(m_user))
        link->setKeepAlive(DeliveryPingMs, DeliveryDeadMs);
    // Set for this connection on its own, because members() lists connections by the user of their
    // URL, and this one need not be among them.
    setKeepAlive(DeliveryPingMs, DeliveryDeadMs);
    emit sigOpenClientDelivery(clientID, window);
    return true;
}

ReturnValue ServiceObject::ackClientBufferRegs(qint64 rowid)
{
    // An acknowledgement is tied to an ID, so without a registration there is no buffer it could
    // refer to; it is refused with false rather than passed on with an empty ID.
    if (m_clientID.isEmpty()) {
        LOG_WRITE(LogError, m_prefix,
            QStringLiteral("Acknowledgement of row %1 refused: no remote client registered").arg(rowid));
        return false;
    }
    emit sigAckClientBufferRegs(m_clientID, rowid);
    return true;
}

ReturnValue ServiceObject::unregisterClient()
{
    // Called by the client, on disconnect, from the destructor and by another connection in
    // endRemoteLink(), so a second call is normal and only logs.
    if (m_clientID.isEmpty()) {
        LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Remote client already unregistered, or never registered."));
        return true;
    }
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Unregistering remote client '%1'").arg(m_clientID));
    ClientLinks::instance().release(m_clientID, this);
    // The ID is emptied before the signal goes out. A slot that leads back here finds the
    // connection unregistered already, and the signal is not sent twice.
    emit sigUnregisterClient(std::exchange(m_clientID, QString()));
    return true;
}

// One ended connection ends the whole remote link. Say A, B and C share a user, B holds the ID and
// A ends: A leaves, B is unregistered, and B and C are marked and closed. When their own
// disconnected() runs, the mark stops them from doing this again.
void ServiceObject::endRemoteLink()
{
    if (m_user.isEmpty())
        return;
    ClientLinks& links = ClientLinks::instance();
    // Left first, so that the members read below do not include this connection, which is ending
    // already.
    links.leave(m_user, this);
    ServiceObject* holder = links.holder(m_user);
    // Nothing is delivered through a link that buffers, nor through one closed already: a new link of the
    // ID may have registered meanwhile.
    if (!holder || m_linkClosed)
        return;
    LOG_WRITE(LogInfo, m_prefix,
        QStringLiteral("A connection of remote client '%1' ended: buffering, and closing its other connections")
            .arg(Journal::outsideText(m_user)));
    QList<ServiceObject*> others = links.members(m_user);
    if (holder != this) {
        // Unregistered right away rather than when its connection has closed, so that rows
        // arriving in between are not handed to a link that is going down. When this object is the
        // holder, disconnected() does it after this method returns.
        holder->unregisterClient();
        // The holder registered the ID by a call and may have come with another user in its URL,
        // so it is not necessarily among the members.
        if (!others.contains(holder))
            others << holder;
    }
    for (ServiceObject* other : qAsConst(others)) {
        // Marked before the close, because closing may lead to that object's own endRemoteLink(),
        // which must then do nothing.
        other->m_linkClosed = true;
        other->closeConnection(QStringLiteral("Remote client link ended"));
    }
}

ReturnValue ServiceObject::closeClientBuffer()
{
    emit sigCloseClientBuffer(m_clientID);
    return true;
}

ReturnValue ServiceObject::deleteClientBufferReg(qint64 id)
{
    emit sigDeleteClientBufferReg(m_clientID, id);
    return true;
}

void ServiceObject::onBufferResponseClient(RegistrationList regList, QString clientID)
{
    LOG_WRITE(LogDebug, m_prefix,
        QStringLiteral("Buffered registrations arrived: remote client '%1', regs %2")
            .arg(clientID)
            .arg(regList.count()));
    // A batch for another ID is not this client's. While nothing is registered m_clientID is
    // empty, so a batch with a real ID is not taken either.
    if (clientID != m_clientID) {
        LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Ignoring remote client '%1'").arg(clientID));
        return;
    }
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Accepting remote client '%1'").arg(clientID));
    // The batch is split into one signal per registration, each with its row ID, so that the
    // client can tell the rows apart.
    for (const Registration& reg : regList.list()) {
        LOG_WRITE(LogDebug, m_prefix,
            QStringLiteral("Sending buffered registration %1 (rowid=%2) to remote client '%3'")
                .arg(Journal::outsideText(reg.raw()))
                .arg(reg.rowid())
                .arg(clientID));
        emit sigBufferResponseClient(reg.raw(), reg.rowid());
    }
}

void ServiceObject::onClientRows(RegistrationList rows, QString clientID)
{
    // The acknowledged delivery's counterpart of onBufferResponseClient(): each row also carries
    // its sequence number, and the client confirms by row ID through ackClientBufferRegs().
    if (clientID != m_clientID)
        return;
    for (const Registration& reg : rows.list())
        emit sigBufferRowClient(reg.raw(), reg.rowid(), reg.seq());
}

void ServiceObject::onClientRowsForgotten(QString clientID, qint64 rowid)
{
    // Sends the row ID only; the client already knows which ID it registered.
    if (clientID == m_clientID)
        emit sigBufferForgottenClient(rowid);
}

void ServiceObject::onBufferEmptyClient(QString clientID)
{
    if (clientID != m_clientID) {
        LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Ignoring remote client '%1'").arg(clientID));
        return;
    }
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Accepting temote client '%1'").arg(clientID));
    emit sigBufferEmptyClient();
}

ReturnValue ServiceObject::onRemoteTermDisconnected(QString uuid)
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Remote terminal %1 disconnected").arg(Journal::outsideText(uuid)));
    emit sigRemoteTermDisconnected(uuid);
    return true;
}

// Single commands of the selected terminal.

ReturnValue ServiceObject::lastPing()
{
    // As in the other single commands, true says that the request was emitted, not that a terminal
    // has carried it out. What comes of it arrives later as a signal.
    emit _sigLastPing();
    return true;
}

ReturnValue ServiceObject::ignoreRegs(bool val)
{
    emit _sigIgnoreRegs(val);
    return true;
}

ReturnValue ServiceObject::ignoreRegs()
{
    emit _sigIgnoreRegs();
    return true;
}

ReturnValue ServiceObject::status()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Status"));
    // The UUID comes back with the reply and lets onStatus() pass it to this client alone; debug()
    // works the same way.
    emit _sigStatus(m_uuid);
    return true;
}

ReturnValue ServiceObject::ping()
{
    emit _sigPing();
    return true;
}

ReturnValue ServiceObject::send()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Send"));
    emit _sigSend();
    return true;
}

ReturnValue ServiceObject::pack()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Pack"));
    emit _sigPack();
    return true;
}

ReturnValue ServiceObject::time()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Time"));
    emit _sigTime();
    return true;
}

ReturnValue ServiceObject::reset()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Reset"));
    emit _sigReset();
    return true;
}

ReturnValue ServiceObject::debug()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Debug"));
    emit _sigDebug(m_uuid);
    return true;
}

ReturnValue ServiceObject::directCommand(uint idx)
{
    emit _sigDirectCommand(idx);
    return true;
}

ReturnValue ServiceObject::UARequest()
{
    emit _sigUARequest();
    return true;
}

ReturnValue ServiceObject::idtCount()
{
    emit _sigIdtCount();
    return true;
}

ReturnValue ServiceObject::idtReset()
{
    emit _sigIdtReset();
    return true;
}

ReturnValue ServiceObject::idtClear()
{
    emit _sigIdtClear();
    return true;
}

ReturnValue ServiceObject::idtDayTypeGet()
{
    emit _sigDayTypeGet();
    return true;
}

ReturnValue ServiceObject::idtWeekTypeGet()
{
    emit _sigWeekTypeGet();
    return true;
}

ReturnValue ServiceObject::idtDayTypeSet(DayType dt)
{
    emit _sigDayTypeSet(dt);
    return true;
}

ReturnValue ServiceObject::idtWeekTypeSet(WeekType wt)
{
    emit _sigWeekTypeSet(wt);
    return true;
}

ReturnValue ServiceObject::idtElemAdd(QString iButton, uint actByte)
{
    emit _sigIdElemAdd(iButton, actByte);
    return true;
}

ReturnValue ServiceObject::idtElemDel(QString iButton, uint actByte)
{
    emit _sigIdElemDel(iButton, actByte);
    return true;
}

ReturnValue ServiceObject::idtElemGet()
{
    emit _sigIdElemGet();
    return true;
}

ReturnValue ServiceObject::eepromRead(uint addr, bool isVexa87)
{
    emit _sigEepromRead(addr, isVexa87);
    return true;
}

ReturnValue ServiceObject::eepromRead(QString addrHex, bool isVexa87)
{
    // Without a terminal there is nothing to read from: the text is not examined, and the client
    // gets no sigFail.
    if (!m_terminal)
        return true;
    quint64 addr = 0;
    quint64 value = 0;
    // Turns the text into numbers through the two references. The false tells that no value is
    // given; the write passes true with its value text.
    QString error = CmdEeprom::textError(addrHex, QString(), false, addr, value);
    // The cell is checked only when the text could be read; otherwise the first error would be
    // overwritten and addr would not be meaningful.
    if (error.isEmpty())
        error = CmdEeprom::cellError(addr, 0, isVexa87);
    // The check sees the address in 64 bits, before it is narrowed. Hexadecimal 100000001 cut to
    // 32 bits first would have become 1, the address of a different cell.
    if (!eepromCellRefused(error))
        emit _sigEepromRead(uint(addr), isVexa87);
    return true;
}

ReturnValue ServiceObject::eepromWrite(uint addr, uint value, bool isVexa87)
{
    emit _sigEepromWrite(addr, value, isVexa87);
    return true;
}

ReturnValue ServiceObject::eepromWrite(QString addrHex, QString valueHex, bool isVexa87)
{
    if (!m_terminal)
        return true;
    quint64 addr = 0;
    quint64 value = 0;
    // Reads both texts in one call, so the client gets a single error even when address and value
    // are both bad.
    QString error = CmdEeprom::textError(addrHex, valueHex, true, addr, value);
    if (error.isEmpty())
        error = CmdEeprom::cellError(addr, value, isVexa87);
    // Address and value are narrowed only after the cell check has seen them in full width, as in
    // eepromRead().
    if (!eepromCellRefused(error))
        emit _sigEepromWrite(uint(addr), uint(value), isVexa87);
    return true;
}

ReturnValue ServiceObject::auxEepromWrite(uint addrAux, uint addrEeprom, uint valueEeprom, bool addrWide)
{
    emit _sigAuxEepromWrite(addrAux, addrEeprom, valueEeprom, addrWide);
    return true;
}

ReturnValue ServiceObject::auxEepromRead(uint addrAux, uint addrEeprom, bool addrWide)
{
    emit _sigAuxEepromRead(addrAux, addrEeprom, addrWide);
    return true;
}

ReturnValue ServiceObject::auxReboot(uint addrAux)
{
    emit _sigAuxReboot(addrAux);
    return true;
}

ReturnValue ServiceObject::auxReadQt(uint addrAux, uint block)
{
    emit _sigAuxReadQt(addrAux, block);
    return true;
}

// Jobs, owned by this connection.

ReturnValue ServiceObject::idtElemGetAll()
{
    // A job request carries the UUID, and the job's notices bring it back. Ownership begins only
    // with onCmdScriptStart(), not with this call, so a cancel sent before the start notice is
    // ignored.
    emit _sigIdElemGetAll(m_uuid);
    return true;
}

ReturnValue ServiceObject::idtDayTypeGetAll()
{
    emit _sigDayTypeGetAll(m_uuid);
    return true;
}

ReturnValue ServiceObject::idtWeekTypeGetAll()
{
    emit _sigWeekTypeGetAll(m_uuid);
    return true;
}

ReturnValue ServiceObject::eepromReadAll(uint addrBegin, uint addrEnd, bool isVexa87)
{
    emit _sigEepromReadAll(m_uuid, addrBegin, addrEnd, isVexa87);
    return true;
}

ReturnValue ServiceObject::eepromReadAll(QString addrBeginHex, QString addrEndHex, bool isVexa87)
{
    // Unlike the single-cell read, the texts are passed on as they came, and nothing is checked
    // here.
    emit _sigEepromReadAll(m_uuid, addrBeginHex, addrEndHex, isVexa87);
    return true;
}

ReturnValue ServiceObject::auxEepromReadAll(uint addrAux, uint addrBegin, uint addrEnd, bool addrWide)
{
    emit _sigAuxEepromReadAll(m_uuid, addrAux, addrBegin, addrEnd, addrWide);
    return true;
}

ReturnValue ServiceObject::auxEepromReadAll(QString addrAuxHex, QString addrBeginHex, QString addrEndHex, bool addrWide)
{
    emit _sigAuxEepromReadAll(m_uuid, addrAuxHex, addrBeginHex, addrEndHex, addrWide);
    return true;
}

ReturnValue ServiceObject::auxEepromReadAll(uint addrAux, uint eepromSize)
{
    emit _sigAuxEepromReadAll(m_uuid, addrAux, eepromSize);
    return true;
}

ReturnValue ServiceObject::auxEepromReadAll(QString addrAuxHex, QString eepromSizeHex)
{
    emit _sigAuxEepromReadAll(m_uuid, addrAuxHex, eepromSizeHex);
    return true;
}

ReturnValue ServiceObject::auxReadQtAll(uint addrAux)
{
    emit _sigAuxReadQtAll(m_uuid, addrAux);
    return true;
}

ReturnValue ServiceObject::idtDayTypeSetAll()
{
    // The call carries no day types: the client supplies them through newDayTypeResponse(), when
    // it is asked by sigNewDayTypeRequest. The other uploads are fed in the same way through their
    // own answers.
    emit _sigDayTypeSetAll(m_uuid);
    return true;
}

ReturnValue ServiceObject::idtWeekTypeSetAll()
{
    emit _sigWeekTypeSetAll(m_uuid);
    return true;
}

ReturnValue ServiceObject::idtElemSetAll(bool clear)
{
    emit _sigIdElemSetAll(m_uuid, clear);
    return true;
}

ReturnValue ServiceObject::eepromWriteAll(bool isVexa87)
{
    emit _sigEepromWriteAll(m_uuid, isVexa87);
    return true;
}

ReturnValue ServiceObject::auxEepromWriteAll()
{
    emit _sigAuxEepromWriteAll(m_uuid);
    return true;
}

ReturnValue ServiceObject::scriptCancel()
{
    // A client that watches another's job cannot stop it. The call answers true in either case; an
    // ignored cancel shows only in the log.
    if (ownsJob(QStringLiteral("Cancel ignored: this client owns no running job.")))
        emit _sigCmdScriptCancel();
    return true;
}

// Upload answers, to this connection's own running job.

namespace {
const QString uploadIgnored = QStringLiteral("Upload answer ignored: this client owns no running job.");
}

ReturnValue ServiceObject::newDayTypeResponse(DayType dt, bool last)
{
    // An answer that comes after the job has finished, or from a client that did not start it, is
    // logged and dropped. Passed on, it could end up in another client's upload, as the signal
    // does not name its sender.
    if (ownsJob(uploadIgnored))
        emit _sigNewDayTypeResponse(dt, last);
    return true;
}

ReturnValue ServiceObject::newWeekTypeResponse(WeekType wt, bool last)
{
    if (ownsJob(uploadIgnored))
        emit _sigNewWeekTypeResponse(wt, last);
    return true;
}

ReturnValue ServiceObject::newIdElemResponse(QString iButton, uint actByte, bool del, bool last)
{
    if (ownsJob(uploadIgnored))
        emit _sigNewIdElemResponse(iButton, actByte, del, last);
    return true;
}

ReturnValue ServiceObject::newEepromValueResponse(uint addr, uint value, bool last)
{
    if (ownsJob(uploadIgnored))
        emit _sigNewEepromValueResponse(addr, value, last);
    return true;
}

ReturnValue ServiceObject::newEepromValueResponse(QString addrHex, QString valueHex, bool last)
{
    // The texts go on unparsed, under the same ownership rule as the numeric form.
    if (ownsJob(uploadIgnored))
        emit _sigNewEepromValueResponse(addrHex, valueHex, last);
    return true;
}

ReturnValue ServiceObject::newAuxEepromValueResponse(
    uint addrAux, uint addrEeprom, uint value, bool addrWide, bool last)
{
    if (ownsJob(uploadIgnored))
        emit _sigNewAuxEepromValueResponse(addrAux, addrEeprom, value, addrWide, last);
    return true;
}

ReturnValue ServiceObject::newAuxEepromValueResponse(
    QString addrAuxHex, QString addrEepromHex, QString valueHex, bool addrWide, bool last)
{
    if (ownsJob(uploadIgnored))
        emit _sigNewAuxEepromValueResponse(addrAuxHex, addrEepromHex, valueHex, addrWide, last);
    return true;
}

// Replies and notices.

void ServiceObject::onStatusRemote(Status status)
{
    // This notice has no UUID to compare, so each connection wired to it passes it to its client.
    emit sigStatus(status);
}

void ServiceObject::onStatus(Status status, QUuid clientUuid)
{
    if (accepts(clientUuid))
        emit sigStatus(status);
}

void ServiceObject::onDebug(QString txt, QUuid clientUuid)
{
    if (accepts(clientUuid))
        emit sigDebug(txt);
}

void ServiceObject::onCmdScriptStart(QUuid clientUuid)
{
    // Other clients' jobs are announced here too; taking one as ours would let this client cancel
    // it or answer its uploads.
    if (!accepts(clientUuid))
        return;
    // Set before the client is told, so that its first answer or cancel already finds the job
    // owned.
    m_ownsJob = true;
    emit sigCmdScriptStart();
}

void ServiceObject::onCmdScriptFinished(QUuid clientUuid, bool err, QString errStr)
{
    if (!accepts(clientUuid))
        return;
    // Cleared before the client is told. From here on a late upload answer is ignored, and a
    // disconnect no longer cancels whatever job runs next.
    m_ownsJob = false;
    emit sigCmdScriptFinished(err, errStr);
}

void ServiceObject::onCmdScriptCmdFail(QUuid clientUuid, QString errStr)
{
    // A failed, timed-out or repeated command is only reported: the job stays owned until
    // onCmdScriptFinished().
    if (accepts(clientUuid))
        emit sigCmdScriptCmdFail(errStr);
}

void ServiceObject::onCmdScriptCmdTimeout(QUuid clientUuid)
{
    if (accepts(clientUuid))
        emit sigCmdScriptCmdTimeout();
}

void ServiceObject::onCmdScriptCmdRetry(QUuid clientUuid, QString reason, uint retryCount, uint retryCountMax)
{
    if (accepts(clientUuid))
        emit sigCmdScriptCmdRetry(reason, retryCount, retryCountMax);
}

void ServiceObject::onIdTableCount(QUuid clientUuid, uint count)
{
    if (accepts(clientUuid))
        emit sigIdTableCount(count);
}

void ServiceObject::onIdElemGet(QUuid clientUuid, uint idx, QString iButton, uint actByte)
{
    if (accepts(clientUuid))
        emit sigIdElem(idx, iButton, actByte);
}

void ServiceObject::onDayType(QUuid clientUuid, DayType dt)
{
    if (accepts(clientUuid))
        emit sigDayType(dt);
}

void ServiceObject::onWeekType(QUuid clientUuid, WeekType wt)
{
    if (accepts(clientUuid))
        emit sigWeekType(wt);
}

void ServiceObject::onEepromRead(QUuid clientUuid, uint addr, uint val, QString addrHex, QString valHex)
{
    if (accepts(clientUuid))
        emit sigEepromRead(addr, val, addrHex, valHex);
}

void ServiceObject::onAuxEepromRead(QUuid clientUuid, uint addrAux, uint addrEeprom, uint val, QString addrAuxStr,
    QString addrEepromStr, QString valStr)
{
    if (accepts(clientUuid))
        emit sigAuxEepromRead(addrAux, addrEeprom, val, addrAuxStr, addrEepromStr, valStr);
}

void ServiceObject::onAuxReadQt(
    QUuid clientUuid, uint addrAux, QString addrAuxStr, uint block, QString blockStr, QByteArray arr, QString arrStr)
{
    if (accepts(clientUuid))
        emit sigAuxReadQt(addrAux, addrAuxStr, block, blockStr, arr, arrStr);
}

void ServiceObject::onNewDayTypeRequest(QUuid clientUuid)
{
    // Asks the client for the next item of its upload. Only the owner of the job may be asked,
    // since newDayTypeResponse() drops an answer from any other.
    if (accepts(clientUuid))
        emit sigNewDayTypeRequest();
}

void ServiceObject::onNewWeekTypeRequest(QUuid clientUuid)
{
    if (accepts(clientUuid))
        emit sigNewWeekTypeRequest();
}

void ServiceObject::onNewIdElemRequest(QUuid clientUuid)
{
    if (accepts(clientUuid))
        emit sigNewIdElemRequest();
}

void ServiceObject::onNewEepromValueRequest(QUuid clientUuid)
{
    if (accepts(clientUuid))
        emit sigNewEepromValueRequest();
}

void ServiceObject::onNewAuxEepromValueRequest(QUuid clientUuid)
{
    if (accepts(clientUuid))
        emit sigNewAuxEepromValueRequest();
}

// The filter of the private replies: each passes its reply on when the QUuid is this connection's.
#define SVC_FILTER_BODY(slot, params, event, args)                                                                     \
    void ServiceObject::slot params                                                                                    \
    {                                                                                                                  \
        if (accepts(clientUuid))                                                                                       \
            emit event args;                                                                                           \
    }
// Expands to one slot for each row of the table. The body uses the name clientUuid, so a row's
// parameter list must contain a parameter of that name or the slot does not compile.
SVC_DATA_REPLIES(SVC_FILTER_BODY)
#undef SVC_FILTER_BODY

// Databases, pictures, registration import and USB readers.

ReturnValue ServiceObject::dbDetails()
{
    // The database requests that expect a private answer send the UUID along; the reply is matched
    // by it in accepts(). A request without it could not have its answer led back to this client.
    emit _sigDbDetailsRequest(m_uuid);
    return true;
}

ReturnValue ServiceObject::dbEmployes(int idx)
{
    emit _sigDbEmployeesRequest(m_uuid, idx);
    return true;
}

ReturnValue ServiceObject::dbActivities(int idx)
{
    emit _sigDbActivitiesRequest(m_uuid, idx);
    return true;
}

ReturnValue ServiceObject::regManual(int idx, QString mediaID, QString logAct)
{
    // Sent without the UUID, so no reply to it can be matched to this connection.
    emit _sigRegManual(idx, mediaID, logAct);
    return true;
}

ReturnValue ServiceObject::empDataTest()
{
    emit _sigEmpDataTest();
    return true;
}

ReturnValue ServiceObject::dbLoginRequest(QString username, QString password)
{
    // The password goes straight into the signal; only the UUID is needed to bring the verdict
    // back to the right client.
    emit _sigDbLoginRequest(username, password, m_uuid);
    return true;
}

ReturnValue ServiceObject::dbPresenceRequest(QString userName, QDateTime dt)
{
    emit _sigDbPresenceRequest(m_uuid, userName, dt);
    return true;
}

ReturnValue ServiceObject::dbCalendarListRequest()
{
    emit _sigDbCalendarListRequest(m_uuid);
    return true;
}

ReturnValue ServiceObject::dbWorkDayListRequest()
{
    emit _sigDbWorkDayListRequest(m_uuid);
    return true;
}

ReturnValue ServiceObject::dbCalendarSetRequest(int calID, QString empID, QDateTime validFrom)
{
    emit _sigDbCalendarSetRequest(m_uuid, calID, empID, validFrom);
    return true;
}

ReturnValue ServiceObject::dbWorkDaySetRequest(int workDayID, QString empID, QDateTime validFrom)
{
    emit _sigDbWorkDaySetRequest(m_uuid, workDayID, empID, validFrom);
    return true;
}

ReturnValue ServiceObject::dbCalEmpHistRequest(QString empID, int month, int year)
{
    emit _sigDbCalEmpHistRequest(m_uuid, empID, month, year);
    return true;
}

ReturnValue ServiceObject::dbExceptionEmpHistRequest(QString empID, int month, int year)
{
    emit _sigDbExceptionEmpHistRequest(m_uuid, empID, month, year);
    return true;
}

ReturnValue ServiceObject::dbConnParamsRequest()
{
    emit _sigDbConnParamsRequest(m_uuid);
    return true;
}

ReturnValue ServiceObject::dbReservationsRequest()
{
    emit _sigDbReservationsRequest(m_uuid);
    return true;
}

ReturnValue ServiceObject::camEnabled()
{
    // Answered directly from the manager, so the call's result is the value itself and no signal
    // follows.
    return ManagerInstance()->camEnabled();
}

ReturnValue ServiceObject::imageCam(Registration reg)
{
    emit _sigImageRequestCam(m_uuid, reg);
    return true;
}

ReturnValue ServiceObject::imageEmp(Registration reg)
{
    emit _sigImageRequestEmp(m_uuid, reg);
    return true;
}

ReturnValue ServiceObject::regImport()
{
    LOG_WRITE(LogDebug, m_prefix, QStringLiteral("Requested registration import."));
    // Emitted while the call runs: the client has it before the call's result.
    emit sigNewRegImportRequest(true);
    return true;
}

ReturnValue ServiceObject::newRegImportResponse(QString line)
{
    LOG_WRITE(
        LogDebug, m_prefix, QStringLiteral("Sending registration line to manager: ") + Journal::outsideText(line));
    // The client sends the lines one by one in calls of their own, and the UUID marks each as
    // belonging to this connection.
    emit _sigRegImport(m_uuid, line);
    return true;
}

ReturnValue ServiceObject::UARequestAll()
{
    // Carries the UUID, unlike UARequest(), so that replies can be matched to this connection.
    emit _sigUARequestAll(m_uuid);
    return true;
}

// Service information and configuration.

ReturnValue ServiceObject::serviceName()
{
    return SettingsIniInstance()->valueServiceName();
}

ReturnValue ServiceObject::maintenance()
{
    return SettingsIniInstance()->valueServiceMaintenance();
}

// Nothing in the service acts on this request: the call only answers.
ReturnValue ServiceObject::serviceConfig()
{
    return true;
}

ReturnValue ServiceObject::serviceConfigFile()
{
    // Opened without text mode, so the client gets the bytes as stored, line ends included. On
    // failure the result is the code -1 with the system's reason, not an empty file that could be
    // mistaken for the content.
    QFile file(SettingsIniInstance()->fileName());
    if (!file.open(QIODevice::ReadOnly))
        return ReturnValue(-1, file.errorString());
    return file.readAll();
}

// A text the service would not start on, or not start usable, is refused before it may replace the INI file.
ReturnValue ServiceObject::setServiceConfigFile(QString str)
{
    const QString refusal = serviceConfigRefusal(str);
    if (!refusal.isEmpty()) {
        // The log names the client's address, as the UUID in the prefix does not tell where the
        // text came from. The client receives the same reasons as the answer.
        LOG_WRITE(LogWarning, m_prefix + QStringLiteral("client %1: ").arg(peer().toString()),
            QStringLiteral("New service configuration refused: ") + refusal);
        return ReturnValue(-1, refusal);
    }
    // The file is not written here: true says that the text passed the check and was handed on.
    emit _sigSetServiceConfigFile(str);
    return true;
}

ReturnValue ServiceObject::restart()
{
    emit _sigRestart();
    return true;
}

// Device-server discovery.

ReturnValue ServiceObject::tibboSearch()
{
    // Ends a search still running, so the client gets the end of the old one before the beginning
    // of the new.
    tibboTimeout();
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Tibbo search begin."));
    // Needed besides the call above, which returns early and clears nothing when no search is
    // running.
    m_tibboReplies.clear();
    // Replies to an earlier search that came in after its end are not this search's.
    while (m_tibboSocket->state() == QAbstractSocket::BoundState && m_tibboSocket->hasPendingDatagrams())
        m_tibboSocket->receiveDatagram(0);
    // Connected only while a search runs; tibboTimeout() takes the connection away again.
    connect(m_tibboSocket, &QUdpSocket::readyRead, this, &ServiceObject::tibboReadyRead, Qt::UniqueConnection);
    const TibboTarget target = tibboTarget();
    // The first datagram also binds the socket, to a port of the system's choice, and the device
    // servers reply to that port. Before it the socket is unbound, which is why the loop above
    // tests the state.
    m_tibboSocket->writeDatagram(QByteArrayLiteral("X"), target.host, target.port);
    m_tibboTimer->start();
    emit sigTibboSearchBegin();
    return true;
}

ReturnValue ServiceObject::tibboSearchStop()
{
    // Stopping early is the same as running out of time: the client gets sigTibboSearchEnd, or
    // nothing when no search is running.
    tibboTimeout();
    return true;
}

ReturnValue ServiceObject::tibboSetIP(QString mac, QString ip)
{
    // A running search is ended first, as its results would still show the device server under the
    // old address.
    tibboTimeout();
    LOG_WRITE(LogInfo, m_prefix,
        QStringLiteral("Sending IP address ") + Journal::outsideText(ip) + QStringLiteral(" to MAC address ")
            + Journal::outsideText(mac));
    const TibboTarget target = tibboTarget();
    // A socket of its own, so an answer to this command does not arrive among the search replies.
    QUdpSocket socket;
    // The datagram is the letter A, the MAC address, two slashes and the IP address. Both texts
    // are filled in by one arg() call, so a percent sign and digit in the first are not taken for
    // a place to put the second.
    socket.writeDatagram(QStringLiteral("A%1//%2").arg(mac, ip).toLatin1(), target.host, target.port);
    // A fresh search shows the device server under its new address.
    QTimer::singleShot(1000, this, [this] { tibboSearch(); });
    return true;
}

void ServiceObject::tibboReadyRead()
{
    // Read until nothing is pending: readyRead is not emitted again for datagrams left unread.
    while (m_tibboSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_tibboSocket->receiveDatagram();
        const QString key = senderText(datagram.senderAddress());
        // A reply may come in several datagrams, so the new piece is joined to what this sender
        // has sent so far. Pieces from different senders stay apart by their key.
        const QByteArray reply = m_tibboReplies.value(key) + datagram.data();
        const QString text = QString::fromLatin1(reply);
        const QStringList fields = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        // Six fields mean five slashes, and empty fields count. "A1/b/c/d/e/f" is complete: the
        // client gets 1 without its leading A, the sender's address, b, e and f. The fields c and
        // d are not passed on.
        if (fields.size() == tibboFields) {
            m_tibboReplies.remove(key);
            // Text with six fields but another first letter is not a search reply; it is dropped
            // silently, and its pieces are gone already.
            if (!fields.first().startsWith(QLatin1Char('A')))
                continue;
            LOG_WRITE(LogInfo, m_prefix,
                QStringLiteral("Tibbo response from ") + key + QStringLiteral(": ") + Journal::outsideText(text));
            emit sigTibboSearchResult(fields.at(0).mid(1), key, fields.at(1), fields.at(4), fields.at(5));
        } else if (fields.size() > tibboFields || reply.size() > tibboReplyLimit) {
            // Forgotten as a whole, so a sender that never completes a reply cannot make the table
            // grow, and its next datagram starts afresh.
            m_tibboReplies.remove(key);
            LOG_WRITE(LogWarning, m_prefix,
                QStringLiteral("Tibbo response from ") + key + QStringLiteral(" dropped: ")
                    + Journal::outsideText(text));
        } else {
            // Still short of six fields, as "A1/b/c" with its three: kept for the next piece until
            // the search ends.
            m_tibboReplies.insert(key, reply);
        }
    }
}

void ServiceObject::tibboTimeout()
{
    // A search counts as running while its timer is active, so this method may be called at any
    // time, and each sigTibboSearchBegin is followed by one end.
    if (!m_tibboTimer->isActive())
        return;
    LOG_WRITE(LogInfo, m_prefix, QStringLiteral("Tibbo search end."));
    m_tibboReplies.clear();
    m_tibboTimer->stop();
    // Replies that arrive later stay unread in the socket, and the next tibboSearch() throws them
    // away before it starts.
    disconnect(m_tibboSocket, &QUdpSocket::readyRead, this, &ServiceObject::tibboReadyRead);
    emit sigTibboSearchEnd();
}
