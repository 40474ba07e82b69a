/*
 * Joins a service object to the object behind it by walking a table of signatures written as text
 * and looking each one up in the meta-objects at run time. A row names the emitting side, its
 * signal and the receiving member; resolve() turns it into two QMetaMethods, which unresolved()
 * merely checks and connect() joins. The compiler cannot see a misspelt or renamed signature, so
 * the returned list of failed rows is the sole report of it. The tables are constant and no state
 * is kept between calls.
 */
#include "servicewiring_p.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

namespace ServiceWiring {

namespace {

// The direction tells who emits. From: the service emits and the other object receives. To: the
// other object emits and the service receives. The signal always stands in the second column,
// whichever side owns it.
constexpr Direction From = Direction::FromService;
constexpr Direction To = Direction::ToService;

// A null third column means that the receiver has the same signature as the signal. Here the
// service itself must therefore declare sigLog with these five argument types, or the row is
// reported as failed.
const Row loggerRows[] = {
    {To, "sigLog(QDateTime,qulonglong,qulonglong,QString,QString)", nullptr},
};

// Signatures are in Qt's normalized form: no argument names, no spaces, and a const QString&
// written as QString. The argument list is part of the key. Of the two sigEmpData rows, the one
// that starts with QByteArray is received under its own name, and the one that starts with QUuid
// goes to onEmpData. Likewise onRegImport(QUuid,QString) is looked up on the manager, but
// onRegImport(QUuid,bool) on the service. When a signal or slot changes its arguments, its row
// must change with it.
const Row managerRows[] = {
    // Broadcasts.
    {To, "sigTermAdded(uint)", nullptr},
    {To, "sigRegsDispatch(RegistrationList)", nullptr},
    {To, "sigBufferCountChange(int,int)", nullptr},
    {To, "dbRestaurantStatus(bool,QString,QString,QDateTime,int,int)", nullptr},
    {To, "dbStatus(bool)", nullptr},
    {To, "sigRemoteTermDisconnected(QString)", "onRemoteTermDisconnected(QString)"},
    {To, "sigImageAvailable(int,QByteArray,Registration)", nullptr},
    // The event's short form, whose forced is false: a live registration's employee.
    {To, "sigEmpData(QByteArray,Registration,QString,QString,QString)", nullptr},
    // Requests.
    {From, "_sigDbDetailsRequest(QUuid)", "sigDbDetailsRequest(QUuid)"},
    {From, "_sigDbEmployeesRequest(QUuid,int)", "sigDbEmployeesRequest(QUuid,int)"},
    {From, "_sigDbActivitiesRequest(QUuid,int)", "sigDbActivitiesRequest(QUuid,int)"},
    {From, "_sigRegManual(int,QString,QString)", "sigRegManual(int,QString,QString)"},
    {From, "_sigEmpDataTest()", "sigEmpDataTest()"},
    {From, "_sigDbLoginRequest(QString,QString,QUuid)", "dbLoginRequest(QString,QString,QUuid)"},
    {From, "_sigDbPresenceRequest(QUuid,QString,QDateTime)", "dbPresenceRequest(QUuid,QString,QDateTime)"},
    {From, "_sigDbCalendarListRequest(QUuid)", "dbCalendarListRequest(QUuid)"},
    {From, "_sigDbWorkDayListRequest(QUuid)", "dbWorkDayListRequest(QUuid)"},
    {From, "_sigDbCalendarSetRequest(QUuid,int,QString,QDateTime)",
        "dbCalendarSetRequest(QUuid,int,QString,QDateTime)"},
    {From, "_sigDbWorkDaySetRequest(QUuid,int,QString,QDateTime)", "dbWorkDaySetRequest(QUuid,int,QString,QDateTime)"},
    {From, "_sigDbCalEmpHistRequest(QUuid,QString,int,int)", "dbCalEmpHistRequest(QUuid,QString,int,int)"},
    {From, "_sigDbExceptionEmpHistRequest(QUuid,QString,int,int)", "dbExceptionEmpHistRequest(QUuid,QString,int,int)"},
    {From, "_sigDbConnParamsRequest(QUuid)", "dbConnParamsRequest(QUuid)"},
    {From, "_sigDbReservationsRequest(QUuid)", "dbReservationsRequest(QUuid)"},
    {From, "_sigImageRequestCam(QUuid,Registration)", "onImageRequestCam(QUuid,Registration)"},
    {From, "_sigImageRequestEmp(QUuid,Registration)", "sigEmpDataRequest(QUuid,Registration)"},
    {From, "_sigRegImport(QUuid,QString)", "onRegImport(QUuid,QString)"},
    {From, "_sigUARequestAll(QUuid)", "sigUARequestAll(QUuid)"},
    {From, "_sigSetServiceConfigFile(QString)", "onServiceConfigFile(QString)"},
    // Remote clients and their buffers: plain signals, as the manager's slots name them.
    {From, "sigRegisterClient(QString)", "registerClient(QString)"},
    {From, "sigUnregisterClient(QString)", "unregisterClient(QString)"},
    {From, "sigCloseClientBuffer(QString)", "onCloseClientBuffer(QString)"},
    {From, "sigDeleteClientBufferReg(QString,qint64)", "onDeleteClientBufferReg(QString,qint64)"},
    {To, "sigBufferResponseClient(RegistrationList,QString)", "onBufferResponseClient(RegistrationList,QString)"},
    {To, "sigBufferEmptyClient(QString)", "onBufferEmptyClient(QString)"},
    {From, "sigOpenClientDelivery(QString,int)", "openClientDelivery(QString,int)"},
    {From, "sigAckClientBufferRegs(QString,qint64)", "onAckClientBufferRegs(QString,qint64)"},
    {To, "sigClientRows(RegistrationList,QString)", "onClientRows(RegistrationList,QString)"},
    {To, "sigBufferForgottenClient(QString,qint64)", "onClientRowsForgotten(QString,qlonglong)"},
    // Private replies, through the client filter.
    {To, "sigDbDetailsResponse(QUuid,int,int,QString,QString,int)",
        "onDbDetailsResponse(QUuid,int,int,QString,QString,int)"},
    {To, "sigDbEmployeesResponse(QUuid,int,QString,QString,QString)",
        "onDbEmployesResponse(QUuid,int,QString,QString,QString)"},
    {To, "sigDbEmployesResponseBegin(QUuid,int)", "onDbEmployesResponseBegin(QUuid,int)"},
    {To, "sigDbEmployesResponseEnd(QUuid,int)", "onDbEmployesResponseEnd(QUuid,int)"},
    {To, "sigDbActivitiesResponse(QUuid,int,QString,QString)", "onDbActivitiesResponse(QUuid,int,QString,QString)"},
    {To, "sigDbActivitiesResponseBegin(QUuid,int)", "onDbActivitiesResponseBegin(QUuid,int)"},
    {To, "sigDbActivitiesResponseEnd(QUuid,int)", "onDbActivitiesResponseEnd(QUuid,int)"},
    {To, "dbLoginResponse(bool,QUuid)", "onDbLoginResponse(bool,QUuid)"},
    {To, "dbPresenceResponseBegin(QUuid)", "onDbPresenceResponseBegin(QUuid)"},
    {To, "dbPresenceResponse(QUuid,QString,QString,QString,QDateTime,bool,QString,QString,QByteArray,QString,int)",
        "onDbPresenceResponse(QUuid,QString,QString,QString,QDateTime,bool,QString,QString,QByteArray,QString,int)"},
    {To, "dbPresenceResponseEnd(QUuid)", "onDbPresenceResponseEnd(QUuid)"},
    {To, "dbCalendarListResponseBegin(QUuid)", "onDbCalendarListResponseBegin(QUuid)"},
    {To, "dbCalendarListResponse(QUuid,int,QString)", "onDbCalendarListResponse(QUuid,int,QString)"},
    {To, "dbCalendarListResponseEnd(QUuid)", "onDbCalendarListResponseEnd(QUuid)"},
    {To, "dbWorkDayListResponseBegin(QUuid)", "onDbWorkDayListResponseBegin(QUuid)"},
    {To, "dbWorkDayListResponse(QUuid,int,QString)", "onDbWorkDayListResponse(QUuid,int,QString)"},
    {To, "dbWorkDayListResponseEnd(QUuid)", "onDbWorkDayListResponseEnd(QUuid)"},
    {To, "dbCalendarSetResponse(QUuid,bool,QString)", "onDbCalendarSetResponse(QUuid,bool,QString)"},
    {To, "dbWorkDaySetResponse(QUuid,bool,QString)", "onDbWorkDaySetResponse(QUuid,bool,QString)"},
    {To, "dbCalEmpHistResponseBegin(QUuid)", "onDbCalEmpHistResponseBegin(QUuid)"},
    {To, "dbCalEmpHistResponse(QUuid,QString,int,QDateTime,QDateTime)",
        "onDbCalEmpHistResponse(QUuid,QString,int,QDateTime,QDateTime)"},
    {To, "dbCalEmpHistResponseEnd(QUuid)", "onDbCalEmpHistResponseEnd(QUuid)"},
    {To, "dbExceptionEmpHistResponseBegin(QUuid)", "onDbExceptionEmpHistResponseBegin(QUuid)"},
    {To, "dbExceptionEmpHistResponse(QUuid,QString,int,QDateTime)",
        "onDbExceptionEmpHistResponse(QUuid,QString,int,QDateTime)"},
    {To, "dbExceptionEmpHistResponseEnd(QUuid)", "onDbExceptionEmpHistResponseEnd(QUuid)"},
    {To, "dbConnParamsResponse(QUuid,QString,QString,QString)",
        "onDbConnParamsResponse(QUuid,QString,QString,QString)"},
    {To, "dbReservationsResponse(QUuid,QStringList,QStringList)",
        "onDbReservationsResponse(QUuid,QStringList,QStringList)"},
    {To, "sigImageResponseCam(QUuid,Registration,QByteArray)", "onImageResponseCam(QUuid,Registration,QByteArray)"},
    {To, "sigEmpData(QUuid,QByteArray,Registration,QString,QString,QString)",
        "onEmpData(QUuid,QByteArray,Registration,QString,QString,QString)"},
    {To, "sigNewRegImportRequest(QUuid,bool)", "onRegImport(QUuid,bool)"},
    {To, "sigUAResponseAll(QUuid,QString,QString)", "onUAResponseAll(QUuid,QString,QString)"},
};

// A table of its own because every row of a table is looked up on the same pair of objects: among
// the manager's rows, this one would demand a restart() of the manager too.
const Row restartRows[] = {
    {From, "_sigRestart()", "restart()"},
};

// Receiver names follow no rule that could be applied blindly: _sigIdElemGet() goes to
// idElemGet(), but _sigIdElemGetAll(QUuid) to idtElemGetAll(QUuid). Overloads need a row each, as
// with the four forms of _sigAuxEepromReadAll. A notice and a reply may share a name, too:
// sigDayType(DayType) arrives at the service as sigDayType, while sigDayType(QUuid,DayType)
// arrives at onDayType. Dropping the QUuid from such a row would still resolve if the slot had a
// matching form, but would pick the other signal.
const Row terminalRows[] = {
    // Single commands.
    {From, "_sigLastPing()", "lastPing()"},
    {From, "_sigIgnoreRegs()", "ignoreRegs()"},
    {From, "_sigIgnoreRegs(bool)", "ignoreRegs(bool)"},
    {From, "_sigStatus(QUuid)", "status(QUuid)"},
    {From, "_sigPing()", "ping()"},
    {From, "_sigSend()", "send()"},
    {From, "_sigPack()", "pack()"},
    {From, "_sigTime()", "time()"},
    {From, "_sigReset()", "reset()"},
    {From, "_sigDebug(QUuid)", "debug(QUuid)"},
    {From, "_sigDirectCommand(uint)", "directCommand(uint)"},
    {From, "_sigUARequest()", "UARequest()"},
    {From, "_sigIdtCount()", "idtCount()"},
    {From, "_sigIdtReset()", "idtReset()"},
    {From, "_sigIdtClear()", "idtClear()"},
    {From, "_sigDayTypeGet()", "idtDayTypeGet()"},
    {From, "_sigWeekTypeGet()", "idtWeekTypeGet()"},
    {From, "_sigDayTypeSet(DayType)", "idtDayTypeSet(DayType)"},
    {From, "_sigWeekTypeSet(WeekType)", "idtWeekTypeSet(WeekType)"},
    {From, "_sigIdElemAdd(QString,uint)", "idElemAdd(QString,uint)"},
    {From, "_sigIdElemDel(QString,uint)", "idElemDel(QString,uint)"},
    {From, "_sigIdElemGet()", "idElemGet()"},
    {From, "_sigEepromRead(uint,bool)", "eepromRead(uint,bool)"},
    {From, "_sigEepromWrite(uint,uint,bool)", "eepromWrite(uint,uint,bool)"},
    {From, "_sigAuxEepromRead(uint,uint,bool)", "auxEepromRead(uint,uint,bool)"},
    {From, "_sigAuxEepromWrite(uint,uint,uint,bool)", "auxEepromWrite(uint,uint,uint,bool)"},
    {From, "_sigAuxReadQt(uint,uint)", "auxReadQt(uint,uint)"},
    {From, "_sigAuxReboot(uint)", "auxReboot(uint)"},
    // Jobs, each for the asking connection.
    {From, "_sigIdElemGetAll(QUuid)", "idtElemGetAll(QUuid)"},
    {From, "_sigDayTypeGetAll(QUuid)", "idtDayTypeGetAll(QUuid)"},
    {From, "_sigWeekTypeGetAll(QUuid)", "idtWeekTypeGetAll(QUuid)"},
    {From, "_sigEepromReadAll(QUuid,uint,uint,bool)", "eepromReadAll(QUuid,uint,uint,bool)"},
    {From, "_sigEepromReadAll(QUuid,QString,QString,bool)", "eepromReadAll(QUuid,QString,QString,bool)"},
    {From, "_sigAuxEepromReadAll(QUuid,uint,uint,uint,bool)", "auxEepromReadAll(QUuid,uint,uint,uint,bool)"},
    {From, "_sigAuxEepromReadAll(QUuid,QString,QString,QString,bool)",
        "auxEepromReadAll(QUuid,QString,QString,QString,bool)"},
    {From, "_sigAuxEepromReadAll(QUuid,uint,uint)", "auxEepromReadAll(QUuid,uint,uint)"},
    {From, "_sigAuxEepromReadAll(QUuid,QString,QString)", "auxEepromReadAll(QUuid,QString,QString)"},
    {From, "_sigAuxReadQtAll(QUuid,uint)", "auxReadQtAll(QUuid,uint)"},
    {From, "_sigDayTypeSetAll(QUuid)", "idtDayTypeSetAll(QUuid)"},
    {From, "_sigWeekTypeSetAll(QUuid)", "idtWeekTypeSetAll(QUuid)"},
    {From, "_sigIdElemSetAll(QUuid,bool)", "idtElemSetAll(QUuid,bool)"},
    {From, "_sigEepromWriteAll(QUuid,bool)", "eepromWriteAll(QUuid,bool)"},
    {From, "_sigAuxEepromWriteAll(QUuid)", "auxEepromWriteAll(QUuid)"},
    {From, "_sigCmdScriptCancel()", "scriptCancel()"},
    // Upload answers, to the terminal's signals that feed its running job.
    {From, "_sigNewDayTypeResponse(DayType,bool)", nullptr},
    {From, "_sigNewWeekTypeResponse(WeekType,bool)", nullptr},
    {From, "_sigNewIdElemResponse(QString,uint,bool,bool)", nullptr},
    {From, "_sigNewEepromValueResponse(uint,uint,bool)", nullptr},
    {From, "_sigNewEepromValueResponse(QString,QString,bool)", nullptr},
    {From, "_sigNewAuxEepromValueResponse(uint,uint,uint,bool,bool)", nullptr},
    {From, "_sigNewAuxEepromValueResponse(QString,QString,QString,bool,bool)", nullptr},
    // Notices, to every connection of the terminal.
    {To, "sigTermWorking(bool)", nullptr},
    {To, "sigPingSucceeded()", nullptr},
    {To, "sigPingFailed()", nullptr},
    {To, "sigTimeout()", nullptr},
    {To, "sigFail(QString)", nullptr},
    {To, "sigLastPing(bool)", nullptr},
    {To, "sigIgnoreRegs(bool)", nullptr},
    {To, "sigRegs(RegistrationList)", nullptr},
    {To, "sigIdTableCount(uint)", nullptr},
    {To, "sigDayType(DayType)", nullptr},
    {To, "sigWeekType(WeekType)", nullptr},
    {To, "sigIdElem(uint,QString,uint)", nullptr},
    {To, "sigEepromRead(uint,uint,QString,QString)", nullptr},
    {To, "sigEepromWrite(uint,uint,QString,QString)", nullptr},
    {To, "sigAuxEepromRead(uint,uint,uint,QString,QString,QString)", nullptr},
    {To, "sigAuxEepromWrite(uint,uint,uint,QString,QString,QString)", nullptr},
    {To, "sigAuxReadQt(uint,QString,uint,QString,QByteArray,QString)", nullptr},
    {To, "sigUAResponse(QString,QString,bool,bool,int,int,int,int)", nullptr},
    {To, "sigStatusRemote(Status)", "onStatusRemote(Status)"},
    // Replies, through the client filter.
    {To, "sigStatus(Status,QUuid)", "onStatus(Status,QUuid)"},
    {To, "sigDebug(QString,QUuid)", "onDebug(QString,QUuid)"},
    {To, "sigCmdScriptStart(QUuid)", "onCmdScriptStart(QUuid)"},
    {To, "sigCmdScriptFinished(QUuid,bool,QString)", "onCmdScriptFinished(QUuid,bool,QString)"},
    {To, "sigCmdScriptCmdFail(QUuid,QString)", "onCmdScriptCmdFail(QUuid,QString)"},
    {To, "sigCmdScriptCmdTimeout(QUuid)", "onCmdScriptCmdTimeout(QUuid)"},
    {To, "sigCmdScriptCmdRetry(QUuid,QString,uint,uint)", "onCmdScriptCmdRetry(QUuid,QString,uint,uint)"},
    {To, "sigIdTableCount(QUuid,uint)", "onIdTableCount(QUuid,uint)"},
    {To, "sigIdElem(QUuid,uint,QString,uint)", "onIdElemGet(QUuid,uint,QString,uint)"},
    {To, "sigDayType(QUuid,DayType)", "onDayType(QUuid,DayType)"},
    {To, "sigWeekType(QUuid,WeekType)", "onWeekType(QUuid,WeekType)"},
    {To, "sigEepromRead(QUuid,uint,uint,QString,QString)", "onEepromRead(QUuid,uint,uint,QString,QString)"},
    {To, "sigAuxEepromRead(QUuid,uint,uint,uint,QString,QString,QString)",
        "onAuxEepromRead(QUuid,uint,uint,uint,QString,QString,QString)"},
    {To, "sigAuxReadQt(QUuid,uint,QString,uint,QString,QByteArray,QString)",
        "onAuxReadQt(QUuid,uint,QString,uint,QString,QByteArray,QString)"},
    {To, "sigNewDayTypeRequest(QUuid)", "onNewDayTypeRequest(QUuid)"},
    {To, "sigNewWeekTypeRequest(QUuid)", "onNewWeekTypeRequest(QUuid)"},
    {To, "sigNewIdElemRequest(QUuid)", "onNewIdElemRequest(QUuid)"},
    {To, "sigNewEepromValueRequest(QUuid)", "onNewEepromValueRequest(QUuid)"},
    {To, "sigNewAuxEepromValueRequest(QUuid)", "onNewAuxEepromValueRequest(QUuid)"},
};

// N is deduced from the array, so the count follows when rows are added or removed; restartRows,
// for example, gives a count of 1. The Table points at the array instead of copying it, which is
// sound because the arrays have static storage and outlive any caller.
template<int N> Table tableOf(const Row (&rows)[N])
{
    return {rows, N};
}

// Finds signals alone, inherited ones included. A slot named in a row's signal column is therefore
// not found, and the row fails instead of being joined the wrong way round.
QMetaMethod signalOf(const QMetaObject* meta, const char* signature)
{
    const int index = meta->indexOfSignal(signature);
    // indexOfSignal() gives -1 for an unknown signature. The default QMetaMethod stands for that
    // case, since its isValid() is false. Any other index counts from the root class, as method()
    // expects.
    return index < 0 ? QMetaMethod() : meta->method(index);
}

// A slot or a signal: the rows name either on the receiving side.
QMetaMethod memberOf(const QMetaObject* meta, const char* signature)
{
    const int index = meta->indexOfMethod(signature);
    return index < 0 ? QMetaMethod() : meta->method(index);
}

// Both ends of one row, looked up but not yet joined. The two fields have the same type, so
// swapping them in the initializer in resolve() would compile without complaint and make connect()
// fail.
struct Resolved
{
    QMetaMethod signal;
    QMetaMethod member;
    bool valid() const { return signal.isValid() && member.isValid(); }
};

// Needs just the classes, not objects, which lets unresolved() and connect() share it. Either end
// may come back invalid; the caller has to ask valid() before using them.
Resolved resolve(const QMetaObject* service, const QMetaObject* other, const Row& row)
{
    const char* member = row.member ? row.member : row.signal;
    const bool from = row.direction == Direction::FromService;
    // The two conditions mirror each other. For {From, "_sigRestart()", "restart()"} the signal is
    // sought in the service and restart() in the other class. For {To, "sigTermAdded(uint)",
    // nullptr} the signal is sought in the other class and the same signature in the service.
    return {signalOf(from ? service : other, row.signal), memberOf(from ? other : service, member)};
}

// Gives the text by which both checks report a row. A null member is written out as the signal's
// signature, so the row for sigPingFailed() reads "sigPingFailed() -> sigPingFailed()".
QString describe(const Row& row)
{
    return QString::fromLatin1(row.signal) + QStringLiteral(" -> ")
        + QString::fromLatin1(row.member ? row.member : row.signal);
}

} // namespace

// The row arrays are private to this unit, and these four functions hand them out. A Table does
// not say which class it belongs to, so the caller must pair it with the right object; with a
// wrong one, the rows whose signatures are not found come back as failed.
Table loggerTable()
{
    return tableOf(loggerRows);
}

Table managerTable()
{
    return tableOf(managerRows);
}

Table restartTable()
{
    return tableOf(restartRows);
}

Table terminalTable()
{
    return tableOf(terminalRows);
}

// Checks a table against two classes without making an object or a connection. An empty list means
// that every signature was found. It does not compare the arguments of the two ends, so a row
// whose signal and member both exist but do not fit together passes here and fails in connect().
QStringList unresolved(const QMetaObject* service, const QMetaObject* other, Table table)
{
    QStringList failed;
    for (int i = 0; i < table.count; ++i)
        if (!resolve(service, other, table.rows[i]).valid())
            failed << describe(table.rows[i]);
    return failed;
}

// Both pointers must be non-null. Calling this twice for the same pair joins every row twice, and
// each signal is then delivered twice, as no unique connection is asked for. Qt drops the
// connections when either object is destroyed, so nothing has to be kept or undone here.
QStringList connect(QObject* service, QObject* other, Table table)
{
    QStringList failed;
    // A failed row does not stop the loop, and the rows already joined stay joined. A non-empty
    // result thus means a partly wired pair, with the list naming what is absent.
    for (int i = 0; i < table.count; ++i) {
        const Row& row = table.rows[i];
        // metaObject() is virtual and gives the object's real class, so members declared in a
        // class derived from QObject are found although the parameters are plain QObject pointers.
        const Resolved methods = resolve(service->metaObject(), other->metaObject(), row);
        const bool from = row.direction == Direction::FromService;
        // The validity test comes first, so QObject::connect() is never given an unknown method.
        // It still returns false when the arguments do not match. The qualification is needed: a
        // bare connect would name the function being defined here. The connection type is the
        // default one, so between threads the call is queued, and argument types such as
        // Registration must then be known to Qt's meta-type system.
        if (!methods.valid()
            || !QObject::connect(from ? service : other, methods.signal, from ? other : service, methods.member))
            failed << describe(row);
    }
    return failed;
}

} // namespace ServiceWiring
