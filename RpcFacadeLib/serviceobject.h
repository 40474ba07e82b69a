#pragma once

// The object that the service publishes to each client connection: the RPC server makes one per
// connection, in the manager's thread, and deletes it when the connection ends. Its public slots that
// return QtRpc::ReturnValue are the RPC functions, its signals that return Event the RPC events; both are
// the rows of rpcsurface.h of the families this object serves. A function starts work with a request
// signal and returns at once; the answers come back as events:
//     private replies   carry the connection's QUuid; only this connection passes them on
//     terminal notices  every connection that selected the terminal passes them on
//     broadcasts        the manager's and the logger's, passed on by every connection
//     direct events     emitted while a function of this connection runs
//
// A client is admitted once the manager has loaded its configuration and, when [Service] AccessPassword
// is set, only with the password of that hash in its URL. A terminal job belongs to the connection that
// started it: another connection's upload answers and cancels do not reach it, and the owner's
// disconnect or new terminal selection cancels it.
//
// Another service that takes this one's terminals registers as a remote client (registerClient) and is
// handed what its buffer kept while it was away, row by row (client-buffer messages, passed on only by
// the connection that registered that ID). Such a service connects with its ID as the user of its URL,
// for the registering link and for each of its remote terminals. Each registration then reaches it once:
// the manager's relay hands each of the terminal's batches to the client buffers and to such a connection
// in one step, and the connection drops it while the ID buffers; registering and unregistering switch the buffer inside
// the call; one connection at a time registers an ID; and when any connection of an ID being delivered to
// ends, the ID buffers at once and its other connections are closed after what they were sent, so that the
// other service builds its whole link again. A connection without a user is served as before.
//
// A taking service of this version opens an acknowledged delivery instead (openClientDelivery, which
// registers the ID the same way): its buffer then takes every registration, also while it is connected,
// and sends each committed row (sigBufferRowClient) until the client acknowledges it (ackClientBufferRegs,
// cumulative; sigBufferForgottenClient once the deletion is committed). The live batches still go to its
// remote terminals, which only show them. Its links get a keep-alive of a few seconds at this end too.

#include "rpcfacadelib_global.h"

#include "rpcsurface.h"

#include <serviceproxy.h>

#include <QMap>
#include <QPointer>
#include <QUuid>

class QTimer;
class QUdpSocket;
class Terminal;

// The families this object serves pass their rows through (moc expands these macros, token pasting
// included).
#define SVC_SERVED_FUNCTION(name, params) QtRpc::ReturnValue name params;
#define SVC_SERVED_EVENT(name, params) Event name params;
#define SVC_FUNCTION_connection SVC_SERVED_FUNCTION
#define SVC_FUNCTION_terminal SVC_SERVED_FUNCTION
#define SVC_FUNCTION_data SVC_SERVED_FUNCTION
#define SVC_FUNCTION_service SVC_SERVED_FUNCTION
#define SVC_FUNCTION_buffer SVC_SERVED_FUNCTION
#define SVC_EVENT_connection SVC_SERVED_EVENT
#define SVC_EVENT_terminal SVC_SERVED_EVENT
#define SVC_EVENT_data SVC_SERVED_EVENT
#define SVC_EVENT_service SVC_SERVED_EVENT
#define SVC_EVENT_buffer SVC_SERVED_EVENT
#define SVC_FUNCTION(family, name, params, args) SVC_FUNCTION_##family(name, params)
#define SVC_EVENT(family, name, params, args) SVC_EVENT_##family(name, params)
#define SVC_SKIP(family, name, params, args)

// The private replies of the databases, pictures, registration import and USB readers, one row each: the
// filter slot with its parameters (the connection's QUuid always named clientUuid), and the event it sends
// with its arguments. The rows give both the slots' declarations and their one body.
// clang-format off
#define SVC_DATA_REPLIES(REPLY) \
    REPLY(onDbDetailsResponse, (QUuid clientUuid, int dbindex, int dbtype, QString dbname, QString dbdetails, \
        int buffered), sigDbDetails, (dbindex, dbtype, dbname, dbdetails, buffered)) \
    REPLY(onDbEmployesResponse, (QUuid clientUuid, int idx, QString lastName, QString firstName, QString mediaID), \
        sigDbEmployees, (idx, lastName, firstName, mediaID)) \
    REPLY(onDbEmployesResponseBegin, (QUuid clientUuid, int idx), sigDbEmployeesBegin, (idx)) \
    REPLY(onDbEmployesResponseEnd, (QUuid clientUuid, int idx), sigDbEmployeesEnd, (idx)) \
    REPLY(onDbActivitiesResponse, (QUuid clientUuid, int idx, QString actID, QString actDesc), sigDbActivities, \
        (idx, actID, actDesc)) \
    REPLY(onDbActivitiesResponseBegin, (QUuid clientUuid, int idx), sigDbActivitiesBegin, (idx)) \
    REPLY(onDbActivitiesResponseEnd, (QUuid clientUuid, int idx), sigDbActivitiesEnd, (idx)) \
    REPLY(onDbLoginResponse, (bool succ, QUuid clientUuid), dbLoginResponse, (succ)) \
    REPLY(onDbPresenceResponseBegin, (QUuid clientUuid), dbPresenceResponseBegin, ()) \
    REPLY(onDbPresenceResponse, (QUuid clientUuid, QString idEmp, QString lastName, QString firstName, \
        QDateTime lastActDT, bool old, QString lastActDesc, QString department, QByteArray picture, \
        QString presence, int actColor), dbPresenceResponse, (idEmp, lastName, firstName, lastActDT, old, \
        lastActDesc, department, picture, presence, actColor)) \
    REPLY(onDbPresenceResponseEnd, (QUuid clientUuid), dbPresenceResponseEnd, ()) \
    REPLY(onDbCalendarListResponseBegin, (QUuid clientUuid), dbCalendarListResponseBegin, ()) \
    REPLY(onDbCalendarListResponse, (QUuid clientUuid, int calID, QString calName), dbCalendarListResponse, \
        (calID, calName)) \
    REPLY(onDbCalendarListResponseEnd, (QUuid clientUuid), dbCalendarListResponseEnd, ()) \
    REPLY(onDbWorkDayListResponseBegin, (QUuid clientUuid), dbWorkDayListResponseBegin, ()) \
    REPLY(onDbWorkDayListResponse, (QUuid clientUuid, int workDayID, QString workDayName), dbWorkDayListResponse, \
        (workDayID, workDayName)) \
    REPLY(onDbWorkDayListResponseEnd, (QUuid clientUuid), dbWorkDayListResponseEnd, ()) \
    REPLY(onDbCalendarSetResponse, (QUuid clientUuid, bool succ, QString err), dbCalendarSetResponse, (succ, err)) \
    REPLY(onDbWorkDaySetResponse, (QUuid clientUuid, bool succ, QString err), dbWorkDaySetResponse, (succ, err)) \
    REPLY(onDbCalEmpHistResponseBegin, (QUuid clientUuid), dbCalEmpHistResponseBegin, ()) \
    REPLY(onDbCalEmpHistResponse, (QUuid clientUuid, QString calName, int calColor, QDateTime validBegin, \
        QDateTime validEnd), dbCalEmpHistResponse, (calName, calColor, validBegin, validEnd)) \
    REPLY(onDbCalEmpHistResponseEnd, (QUuid clientUuid), dbCalEmpHistResponseEnd, ()) \
    REPLY(onDbExceptionEmpHistResponseBegin, (QUuid clientUuid), dbExceptionEmpHistResponseBegin, ()) \
    REPLY(onDbExceptionEmpHistResponse, (QUuid clientUuid, QString dayName, int dayColor, QDateTime validDay), \
        dbExceptionEmpHistResponse, (dayName, dayColor, validDay)) \
    REPLY(onDbExceptionEmpHistResponseEnd, (QUuid clientUuid), dbExceptionEmpHistResponseEnd, ()) \
    REPLY(onDbConnParamsResponse, (QUuid clientUuid, QString connString, QString userName, QString pass), \
        dbConnParamsResponse, (connString, userName, pass)) \
    REPLY(onDbReservationsResponse, (QUuid clientUuid, QStringList lastNames, QStringList firstNames), \
        dbReservationsResponse, (lastNames, firstNames)) \
    REPLY(onImageResponseCam, (QUuid clientUuid, Registration reg, QByteArray img), sigImageAvailable, \
        (-1, img, reg)) \
    REPLY(onEmpData, (QUuid clientUuid, QByteArray img, Registration reg, QString id, QString lastName, \
        QString firstName), sigEmpData, (img, reg, id, lastName, firstName, true)) \
    REPLY(onRegImport, (QUuid clientUuid, bool succ), sigNewRegImportRequest, (succ)) \
    REPLY(onUAResponseAll, (QUuid clientUuid, QString strSerial, QString strName), sigUAResponseAll, \
        (strSerial, strName))
// clang-format on
#define SVC_FILTER_SLOT(slot, params, event, args) void slot params;

class RPCFACADELIB_EXPORT ServiceObject : public QtRpc::ServiceProxy
{
    Q_OBJECT

public:
    explicit ServiceObject(QObject* parent = nullptr);
    ~ServiceObject() override;

    QtRpc::ReturnValue auth(QString user, QString password) override;
    void disconnected(const QString& reason) override;

    // The keep-alive of the links of a taking service that acknowledges what it is delivered.
    static constexpr int DeliveryPingMs = 1000;
    static constexpr int DeliveryDeadMs = 5000;

    // "ServiceObject {CONNECTION-UUID}: ", the prefix of every log line of the object.
    QString fmtOutput() const { return m_prefix; }
    // The selected terminal while it exists.
    Terminal* terminal() const;

public slots:
    NORVI_RPC_SURFACE(SVC_FUNCTION, SVC_SKIP)
    QtRpc::ReturnValue unregisterClient();
    QtRpc::ReturnValue onRemoteTermDisconnected(QString uuid);

signals:
    NORVI_RPC_SURFACE(SVC_SKIP, SVC_EVENT)

    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigRegisterClient(QString clientID);
    void sigUnregisterClient(QString clientID);
    void sigCloseClientBuffer(QString clientID);
    void sigDeleteClientBufferReg(QString clientID, qint64 id);
    void sigOpenClientDelivery(QString clientID, int window);
    void sigAckClientBufferRegs(QString clientID, qint64 rowid);

    // Requests to the selected terminal.
    void _sigLastPing();
    void _sigIgnoreRegs();
    void _sigIgnoreRegs(bool val);
    void _sigStatus(QUuid clientUuid);
    void _sigPing();
    void _sigSend();
    void _sigPack();
    void _sigTime();
    void _sigReset();
    void _sigDebug(QUuid clientUuid);
    void _sigDirectCommand(uint idx);
    void _sigUARequest();
    void _sigIdtCount();
    void _sigIdtReset();
    void _sigIdtClear();
    void _sigDayTypeGet();
    void _sigWeekTypeGet();
    void _sigDayTypeSet(DayType dt);
    void _sigWeekTypeSet(WeekType wt);
    void _sigIdElemAdd(QString iButton, uint actByte);
    void _sigIdElemDel(QString iButton, uint actByte);
    void _sigIdElemGet();
    void _sigEepromRead(uint addr, bool isVexa87);
    void _sigEepromWrite(uint addr, uint value, bool isVexa87);
    void _sigAuxEepromRead(uint addrAux, uint addrEeprom, bool addrWide);
    void _sigAuxEepromWrite(uint addrAux, uint addrEeprom, uint valueEeprom, bool addrWide);
    void _sigAuxReadQt(uint addrAux, uint block);
    void _sigAuxReboot(uint addrAux);
    void _sigIdElemGetAll(QUuid clientUuid);
    void _sigDayTypeGetAll(QUuid clientUuid);
    void _sigWeekTypeGetAll(QUuid clientUuid);
    void _sigEepromReadAll(QUuid clientUuid, uint addrBegin, uint addrEnd, bool isVexa87);
    void _sigEepromReadAll(QUuid clientUuid, QString addrBeginHex, QString addrEndHex, bool isVexa87);
    void _sigAuxEepromReadAll(QUuid clientUuid, uint addrAux, uint addrBegin, uint addrEnd, bool addrWide);
    void _sigAuxEepromReadAll(
        QUuid clientUuid, QString addrAuxHex, QString addrBeginHex, QString addrEndHex, bool addrWide);
    void _sigAuxEepromReadAll(QUuid clientUuid, uint addrAux, uint eepromSize);
    void _sigAuxEepromReadAll(QUuid clientUuid, QString addrAuxHex, QString eepromSizeHex);
    void _sigAuxReadQtAll(QUuid clientUuid, uint addrAux);
    void _sigDayTypeSetAll(QUuid clientUuid);
    void _sigWeekTypeSetAll(QUuid clientUuid);
    void _sigIdElemSetAll(QUuid clientUuid, bool clear);
    void _sigEepromWriteAll(QUuid clientUuid, bool isVexa87);
    void _sigAuxEepromWriteAll(QUuid clientUuid);
    void _sigCmdScriptCancel();
    void _sigNewDayTypeResponse(DayType dt, bool last);
    void _sigNewWeekTypeResponse(WeekType wt, bool last);
    void _sigNewIdElemResponse(QString iButton, uint actByte, bool del, bool last);
    void _sigNewEepromValueResponse(uint addr, uint value, bool last);
    void _sigNewEepromValueResponse(QString addrHex, QString valueHex, bool last);
    void _sigNewAuxEepromValueResponse(uint addrAux, uint addrEeprom, uint value, bool addrWide, bool last);
    void _sigNewAuxEepromValueResponse(
        QString addrAuxHex, QString addrEepromHex, QString valueHex, bool addrWide, bool last);

    // Requests to the manager, to its databases, cameras and USB readers, and to the restart.
    void _sigDbDetailsRequest(QUuid clientUuid);
    void _sigDbEmployeesRequest(QUuid clientUuid, int idx);
    void _sigDbActivitiesRequest(QUuid clientUuid, int idx);
    void _sigRegManual(int idx, QString mediaID, QString logAct);
    void _sigEmpDataTest();
    void _sigDbLoginRequest(QString username, QString password, QUuid clientUuid);
    void _sigDbPresenceRequest(QUuid clientUuid, QString userName, QDateTime dt);
    void _sigDbCalendarListRequest(QUuid clientUuid);
    void _sigDbWorkDayListRequest(QUuid clientUuid);
    void _sigDbCalendarSetRequest(QUuid clientUuid, int calID, QString empID, QDateTime validFrom);
    void _sigDbWorkDaySetRequest(QUuid clientUuid, int workDayID, QString empID, QDateTime validFrom);
    void _sigDbCalEmpHistRequest(QUuid clientUuid, QString empID, int month, int year);
    void _sigDbExceptionEmpHistRequest(QUuid clientUuid, QString empID, int month, int year);
    void _sigDbConnParamsRequest(QUuid clientUuid);
    void _sigDbReservationsRequest(QUuid clientUuid);
    void _sigImageRequestCam(QUuid clientUuid, Registration reg);
    void _sigImageRequestEmp(QUuid clientUuid, Registration reg);
    void _sigRegImport(QUuid clientUuid, QString line);
    void _sigUARequestAll(QUuid clientUuid);
    void _sigSetServiceConfigFile(QString str);
    void _sigRestart();

protected slots:
    // The wiring with the logger and the manager, run once from the event loop, or by auth() when the
    // client's handshake comes first.
    void postConstruct();

    void onStatusRemote(Status status);

    // The client-id filter: a client buffer's row or its end goes on when the ID is this connection's.
    void onBufferResponseClient(RegistrationList regList, QString clientID);
    void onBufferEmptyClient(QString clientID);
    // The rows of a client buffer's delivery, and the end of those acknowledged: only the connection that
    // opened the delivery of that ID passes them on.
    void onClientRows(RegistrationList rows, QString clientID);
    void onClientRowsForgotten(QString clientID, qint64 rowid);

    // The client filter: each passes its reply on when the QUuid is this connection's.
    void onStatus(Status status, QUuid clientUuid);
    void onDebug(QString txt, QUuid clientUuid);
    void onCmdScriptStart(QUuid clientUuid);
    void onCmdScriptFinished(QUuid clientUuid, bool err, QString errStr);
    void onCmdScriptCmdFail(QUuid clientUuid, QString errStr);
    void onCmdScriptCmdTimeout(QUuid clientUuid);
    void onCmdScriptCmdRetry(QUuid clientUuid, QString reason, uint retryCount, uint retryCountMax);
    void onIdTableCount(QUuid clientUuid, uint count);
    void onIdElemGet(QUuid clientUuid, uint idx, QString iButton, uint actByte);
    void onDayType(QUuid clientUuid, DayType dt);
    void onWeekType(QUuid clientUuid, WeekType wt);
    void onEepromRead(QUuid clientUuid, uint addr, uint val, QString addrHex, QString valHex);
    void onAuxEepromRead(QUuid clientUuid, uint addrAux, uint addrEeprom, uint val, QString addrAuxStr,
        QString addrEepromStr, QString valStr);
    void onAuxReadQt(QUuid clientUuid, uint addrAux, QString addrAuxStr, uint block, QString blockStr, QByteArray arr,
        QString arrStr);
    void onNewDayTypeRequest(QUuid clientUuid);
    void onNewWeekTypeRequest(QUuid clientUuid);
    void onNewIdElemRequest(QUuid clientUuid);
    void onNewEepromValueRequest(QUuid clientUuid);
    void onNewAuxEepromValueRequest(QUuid clientUuid);
    SVC_DATA_REPLIES(SVC_FILTER_SLOT)

    // The device-server search: the replies that reached this connection's socket, and its end.
    void tibboReadyRead();
    void tibboTimeout();

private:
    // Makes this connection the one that registered the ID; false when refused (logged).
    bool claimClient(const QString& clientID);
    // What auth() does once the password is admitted: the client joins its ID's links.
    QtRpc::ReturnValue admit(const QString& user);
    // Terminal number idx (1-based) of the manager's list; null and a log line when there is none.
    Terminal* terminalAt(uint idx);
    // Logs whether the reply is this connection's; true when it is.
    bool accepts(const QUuid& clientUuid);
    // An upload answer or a cancel goes on only from the connection whose job runs.
    bool ownsJob(const QString& ignored);
    // Cancels the job this connection owns, before the connection or its selection ends.
    void cancelOwnJob();
    // Refuses a client's hex texts or numbers that give no EEPROM cell, to this client alone.
    bool eepromCellRefused(const QString& error);
    // The selected terminal's registrations to a connection of a remote client ID, unless the ID buffers.
    void forwardRegs(const Terminal* term, RegistrationList regList);
    // This connection of a remote client ID ends: when the ID was being delivered to, it buffers from now on
    // and its other connections are closed.
    void endRemoteLink();

    QString m_clientID;
    QString m_user; // the user of the client's URL: the remote client ID of a taking service's links
    bool m_linkClosed = false; // closed as part of its ID's link, which has ended already
    const QUuid m_uuid;
    const QString m_prefix;
    QPointer<Terminal> m_terminal; // the selected terminal, by pointer: a removal shifts the list's numbers
    bool m_wired = false;
    bool m_ownsJob = false;
    QUdpSocket* m_tibboSocket = nullptr; // bound by its first search to a free port, where the replies come
    QTimer* m_tibboTimer = nullptr; // active exactly while a search runs
    QMap<QString, QByteArray> m_tibboReplies; // the part of a reply received so far, by the sender's address
};
