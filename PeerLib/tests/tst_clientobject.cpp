// ClientObject against the contract service: its surface is the protocol's, every function reaches the
// service with its signature and values, every event arrives whole, and the link's end is reported once.

#include "surfacesamples.h"
#include "warningguard.h"

#include "clientobject.h"
#include "contractserver.h"
#include "surfacediff.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using QtRpc::ReturnValue;

namespace {

// The protocol's functions and events as the service's documentation prints them, in declaration order.
const char* const printedFunctions[] = {
    "restart()",
    "maintenance()",
    "clientUuid()",
    "termCount()",
    "setIndex(uint idx)",
    "termName()",
    "termName(uint idx)",
    "termType()",
    "termType(uint idx)",
    "termHost()",
    "termHost(uint idx)",
    "termPort()",
    "termPort(uint idx)",
    "termPortInt()",
    "termPortInt(uint idx)",
    "termUuid()",
    "termUuid(uint idx)",
    "lastPing()",
    "ignoreRegs(bool val)",
    "ignoreRegs()",
    "status()",
    "ping()",
    "send()",
    "pack()",
    "time()",
    "idtCount()",
    "idtReset()",
    "idtClear()",
    "idtDayTypeGet()",
    "idtWeekTypeGet()",
    "idtDayTypeSet(DayType dt)",
    "idtWeekTypeSet(WeekType wt)",
    "idtElemAdd(QString iButton, uint actByte)",
    "idtElemDel(QString iButton, uint actByte)",
    "idtElemGet()",
    "idtElemGetAll()",
    "idtDayTypeGetAll()",
    "idtWeekTypeGetAll()",
    "idtDayTypeSetAll()",
    "newDayTypeResponse(DayType dt, bool last)",
    "idtWeekTypeSetAll()",
    "newWeekTypeResponse(WeekType wt, bool last)",
    "idtElemSetAll(bool clear = false)",
    "newIdElemResponse(QString iButton, uint actByte, bool del, bool last)",
    "scriptCancel()",
    "directCommand(uint idx)",
    "eepromRead(uint addr, bool isVexa87 = false)",
    "eepromRead(QString addrHex, bool isVexa87 = false)",
    "eepromWrite(uint addr, uint value, bool isVexa87 = false)",
    "eepromWrite(QString addrHex, QString valueHex, bool isVexa87 = false)",
    "eepromReadAll(uint addrBegin, uint addrEnd, bool isVexa87 = false)",
    "eepromReadAll(QString addrBeginHex, QString addrEndHex, bool isVexa87 = false)",
    "eepromWriteAll(bool isVexa87 = false)",
    "newEepromValueResponse(uint addr, uint value, bool last)",
    "newEepromValueResponse(QString addrHex, QString valueHex, bool last)",
    "auxEepromWrite(uint addrAux, uint addrEeprom, uint valueEeprom, bool addrWide)",
    "auxEepromRead(uint addrAux, uint addrEeprom, bool addrWide)",
    "auxEepromReadAll(uint addrAux, uint addrBegin, uint addrEnd, bool addrWide)",
    "auxEepromReadAll(QString addrAuxHex, QString addrBeginHex, QString addrEndHex, bool addrWide)",
    "auxEepromReadAll(uint addrAux, uint eepromSize)",
    "auxEepromReadAll(QString addrAuxHex, QString eepromSizeHex)",
    "auxEepromWriteAll()",
    "newAuxEepromValueResponse(uint addrAux, uint addrEeprom, uint value, bool addrWide, bool last)",
    "newAuxEepromValueResponse(QString addrAuxHex, QString addrEepromHex, QString valueHex, bool addrWide, bool last)",
    "auxReboot(uint addrAux)",
    "auxReadQt(uint addrAux, uint block = 16)",
    "auxReadQtAll(uint addrAux)",
    "registerClient(QString clientID)",
    "closeClientBuffer()",
    "deleteClientBufferReg(qint64 id)",
    "regImport()",
    "newRegImportResponse(QString line)",
    "empDataTest()",
    "camEnabled()",
    "imageCam(Registration reg)",
    "imageEmp(Registration reg)",
    "dbDetails()",
    "dbEmployes(int idx)",
    "dbActivities(int idx)",
    "regManual(int idx, QString mediaID, QString logAct)",
    "serviceConfig()",
    "serviceConfigFile()",
    "setServiceConfigFile(QString str)",
    "serviceName()",
    "UARequest()",
    "UARequestAll()",
    "tibboSearch()",
    "tibboSearchStop()",
    "tibboSetIP(QString mac, QString ip)",
    "deviceName()",
    "deviceOwner()",
    "deviceOwnerName()",
    "debug()",
    "reset()",
    "dbLoginRequest(QString username, QString password)",
    "dbPresenceRequest(QString userName, QDateTime dt)",
    "dbCalendarListRequest()",
    "dbWorkDayListRequest()",
    "dbCalendarSetRequest(int calID, QString empID, QDateTime validFrom)",
    "dbWorkDaySetRequest(int workDayID, QString empID, QDateTime validFrom)",
    "dbCalEmpHistRequest(QString empID, int month, int year)",
    "dbExceptionEmpHistRequest(QString empID, int month, int year)",
    "dbConnParamsRequest()",
    "dbReservationsRequest()",
};

// Order counts here as well as content: surfaceAsPrinted compares this table with the
// meta-object's signals as an ordered list. A parameter may be printed with or without its name,
// since typeOf drops the name when there is one. The default of `forced` is parsed too, but the
// event checks use just the full signature.
const char* const printedEvents[] = {
    "sigLastPing(bool bSuccess)",
    "sigIgnoreRegs(bool bIgnoreRegs)",
    "sigTermWorking(bool bTermWorking)",
    "sigStatus(Status valStatus)",
    "sigPingFailed()",
    "sigPingSucceeded()",
    "sigRegs(RegistrationList)",
    "sigRegsDispatch(RegistrationList)",
    "sigTimeout()",
    "sigFail(QString strFail)",
    "sigIdTableCount(uint)",
    "sigDayType(DayType)",
    "sigWeekType(WeekType)",
    "sigIdElem(uint, QString, uint)",
    "sigEepromRead(uint, uint, QString, QString)",
    "sigEepromWrite(uint, uint, QString, QString)",
    "sigAuxEepromWrite(uint, uint, uint, QString, QString, QString)",
    "sigAuxEepromRead(uint, uint, uint, QString, QString, QString)",
    "sigAuxReadQt(uint, QString, uint, QString, QByteArray, QString)",
    "sigCmdScriptStart()",
    "sigCmdScriptFinished(bool, QString)",
    "sigCmdScriptCmdFail(QString)",
    "sigCmdScriptCmdTimeout()",
    "sigCmdScriptCmdRetry(QString, uint, uint)",
    "sigNewDayTypeRequest()",
    "sigNewWeekTypeRequest()",
    "sigNewIdElemRequest()",
    "sigNewEepromValueRequest()",
    "sigNewAuxEepromValueRequest()",
    "sigBufferResponseClient(int)",
    "sigBufferResponseClient(QString, qint64)",
    "sigBufferEmptyClient()",
    "sigRemoteTermDisconnected(QString)",
    "sigTermAdded(uint)",
    "sigImageAvailable(int, QByteArray, Registration)",
    "sigNewRegImportRequest(bool)",
    "sigEmpData(QByteArray img, Registration reg, QString id, QString lastName, QString firstName, bool forced = "
    "false)",
    "sigDbDetails(int dbindex, int dbtype, QString dbname, QString dbdetails, int buffered)",
    "sigBufferCountChange(int, int)",
    "sigDbEmployees(int, QString, QString, QString)",
    "sigDbEmployeesBegin(int)",
    "sigDbEmployeesEnd(int)",
    "sigDbActivities(int, QString, QString)",
    "sigDbActivitiesBegin(int)",
    "sigDbActivitiesEnd(int)",
    "sigLog(QDateTime, qulonglong, qulonglong, QString, QString)",
    "sigUAResponse(QString strSerial, QString name, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int "
    "ec)",
    "sigUAResponseAll(QString strSerial, QString strName)",
    "sigTibboSearchBegin()",
    "sigTibboSearchResult(QString mac, QString ip, QString port, QString owner, QString device)",
    "sigTibboSearchEnd()",
    "sigDebug(QString txt)",
    "dbLoginResponse(bool succ)",
    "dbPresenceResponseBegin()",
    "dbPresenceResponse(QString idEmp, QString lastName, QString firstName, QDateTime lastActDT, bool old, QString "
    "lastActDesc, QString department, QByteArray picture, QString presence, int actColor)",
    "dbPresenceResponseEnd()",
    "dbCalendarListResponseBegin()",
    "dbCalendarListResponse(int calID, QString calName)",
    "dbCalendarListResponseEnd()",
    "dbWorkDayListResponseBegin()",
    "dbWorkDayListResponse(int workDayID, QString workDayName)",
    "dbWorkDayListResponseEnd()",
    "dbCalendarSetResponse(bool succ, QString err)",
    "dbWorkDaySetResponse(bool succ, QString err)",
    "dbCalEmpHistResponseBegin()",
    "dbCalEmpHistResponse(QString calName, int calColor, QDateTime validBegin, QDateTime validEnd)",
    "dbCalEmpHistResponseEnd()",
    "dbExceptionEmpHistResponseBegin()",
    "dbExceptionEmpHistResponse(QString dayName, int dayColor, QDateTime validDay)",
    "dbExceptionEmpHistResponseEnd()",
    "dbRestaurantStatus(bool accepted, QString actID, QString act, QDateTime dt, int countDay, int countDayEmp)",
    "dbConnParamsResponse(QString connString, QString userName, QString pass)",
    "dbStatus(bool ok)",
    "dbReservationsResponse(QStringList lastNames, QStringList firstNames)",
};

// "type name = default" -> "type"; a parameter printed without a name is its type alone. A built-in type
// goes by the meta-type's own name, as moc records it (qint64 is "qlonglong").
QByteArray typeOf(const QByteArray& parameter)
{
    // The default goes first, then the name. " uint block = 16" is cut to " uint block ",
    // simplified to "uint block" and loses its last word, which leaves "uint". A lone word such as
    // "RegistrationList" has no name to lose, so the removal below must be skipped for it.
    QList<QByteArray> words = parameter.split('=').first().simplified().split(' ');
    if (words.size() > 1)
        words.removeLast();
    const QByteArray type = words.join(' ');
    // Looks the type up by name to get the one spelling that moc uses. "qint64" and "qlonglong"
    // share an id, and typeName gives "qlonglong" for it. A record such as DayType is either
    // unknown here or has an id from QMetaType::User up, and keeps its printed name.
    const int id = QMetaType::type(type.constData());
    return id != QMetaType::UnknownType && id < QMetaType::User ? QByteArray(QMetaType::typeName(id)) : type;
}

// "eepromRead(uint addr, bool isVexa87 = false)" -> "eepromRead(uint,bool)", and the short forms that its
// defaults give, each with the values the client fills in.
struct Printed
{
    // Normalized full form with the default parameters included, so it can be compared byte for
    // byte with QMetaMethod::methodSignature().
    QByteArray signature;
    // One entry for each number of trailing parameters left out, the longest form first. The
    // values stand in parameter order, so appending them to a short call's arguments gives the
    // full call's arguments.
    QList<QPair<QByteArray, QVariantList>> shortForms; // signature, defaults filled in
};

// Turns one printed line into the signatures moc would record. "auxReadQt(uint addrAux, uint block
// = 16)" gives types {uint, uint} and defaults {16u}, hence the signature "auxReadQt(uint,uint)"
// and one short form, "auxReadQt(uint)" with {16u}.
Printed parse(const char* text)
{
    const QByteArray printed(text);
    const int open = printed.indexOf('(');
    const QByteArray name = printed.left(open);
    // Takes the text between the first '(' and the last ')'. For "termName()" these are positions
    // 8 and 9, so the length is 9 - 8 - 1 = 0 and the text is empty.
    const QByteArray inner = printed.mid(open + 1, printed.lastIndexOf(')') - open - 1);
    // Splitting an empty array still yields one empty element, which would count as a parameter,
    // so an empty list is given explicitly for functions without parameters.
    const QList<QByteArray> parameters = inner.isEmpty() ? QList<QByteArray>() : inner.split(',');
    QList<QByteArray> types;
    QVariantList defaults;
    for (const QByteArray& parameter : parameters) {
        types << typeOf(parameter);
        const QByteArray value = parameter.contains('=') ? parameter.split('=').last().trimmed() : QByteArray();
        // Two kinds of default are understood: `false` becomes a bool and the rest is read as an
        // unsigned number. Text that is neither would become 0u, so a new kind of default in the
        // tables needs its own branch here.
        if (!value.isEmpty())
            defaults << (value == "false" ? QVariant(false) : QVariant(value.toUInt()));
    }
    // Builds the signature of the first `count` parameters. With the full count it is the function
    // itself, with fewer it is what a call that relies on defaults resolves to.
    const auto signature = [&](int count) {
        return QMetaObject::normalizedSignature(
            QByteArray(name + '(' + types.mid(0, count).join(',') + ')').constData());
    };
    Printed result;
    result.signature = signature(types.size());
    // `k` is the number of arguments left out. C++ allows defaults just at the end of a parameter
    // list, so dropping the last k types always pairs with the last k defaults.
    for (int k = 1; k <= defaults.size(); ++k)
        result.shortForms.append({signature(types.size() - k), defaults.mid(defaults.size() - k)});
    return result;
}

// Lists the signals of a proxy class in declaration order, picked by the return type as written in
// the header. With `clones` set it lists the shortened forms that moc adds for default arguments,
// otherwise the full ones. The return type is compared as text, so a signal declared with another
// spelling of the same type would not be listed.
QList<QByteArray> declared(const QMetaObject* meta, const char* returnType, bool clones)
{
    QList<QByteArray> signatures;
    // Method indexes run on from the base class, so starting at ClientProxy's own count skips the
    // signals and slots that the proxy inherits.
    for (int i = QtRpc::ClientProxy::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && QByteArray(method.typeName()) == returnType
            && bool(method.attributes() & QMetaMethod::Cloned) == clones)
            signatures << method.methodSignature();
    }
    return signatures;
}

// A proxy whose declarations are each one token off the protocol's.
class OffByOneClient : public QtRpc::ClientProxy
{
    Q_OBJECT
signals:
    // The parameter is int where the protocol has qint64. The two would convert silently in a C++
    // call, but they make different signatures, which is what the comparison must notice.
    QtRpc::ReturnValue deleteClientBufferReg(int id);
    // Signed numbers where the protocol's event has unsigned ones. Nobody emits or connects these
    // signals: surfaceAgainstService reads just the class's meta-object.
    Event sigLog(QDateTime, qlonglong, qlonglong, QString, QString);
};

} // namespace

// Every test function gets a server and a connected client of its own from init(), so the ledger
// starts empty and call counts can be compared exactly.
class tst_ClientObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void surfaceAsPrinted();
    void surfaceAgainstService();
    void everyFunctionReachesTheService();
    void shortFormsCalledInCode();
    void everyEventArrivesWhole();
    void disconnectReportsOnce();
    void errorAnswerKeepsNumberAndText_data();
    void errorAnswerKeepsNumberAndText();

private:
    // Declared before the client, so that the client is destroyed first even where cleanup() has
    // not reset them.
    std::unique_ptr<ContractServer> m_server;
    std::unique_ptr<ClientObject> m_client;
};

void tst_ClientObject::initTestCase()
{
    // Installed before the first init(), so that connecting is already covered by the check in
    // cleanup().
    WarningGuard::install();
    qRegisterMetaType<QtRpc::ReturnValue>();
}

void tst_ClientObject::init()
{
    // The server must exist before the client connects, because the address comes from it. If the
    // connection fails, QTest does not run the test function, so no test works on an unconnected
    // client.
    m_server = std::make_unique<ContractServer>();
    m_client = std::make_unique<ClientObject>();
    const ReturnValue connected = m_client->connect(m_server->url());
    QVERIFY2(!connected.isError(), qPrintable(connected.errString()));
}

void tst_ClientObject::cleanup()
{
    // The client goes first, so it closes the link itself and does not see the service vanish. The
    // guard is read after both are gone, which makes a warning during their destruction fail the
    // test too.
    m_client.reset();
    m_server.reset();
    QCOMPARE(WarningGuard::take(), QStringList());
}

// Compares the header with the printed protocol in three lists: full functions, full events and
// the short forms of functions. The lists are compared in order, so a declaration moved within the
// header fails as well as one changed or lost.
void tst_ClientObject::surfaceAsPrinted()
{
    QList<QByteArray> functions, events, shortFunctions;
    for (const char* text : printedFunctions) {
        const Printed printed = parse(text);
        functions << printed.signature;
        for (const auto& shortForm : printed.shortForms)
            shortFunctions << shortForm.first;
    }
    for (const char* text : printedEvents)
        events << parse(text).signature;
    // The sizes are fixed separately, so that a line removed from both the table and the header is
    // still noticed.
    QCOMPARE(functions.size(), 104);
    QCOMPARE(events.size(), 74);
    // Beyond the printed surface: the acknowledged delivery between two services of this system, beside the
    // hand-over it extends.
    const int function = functions.indexOf("deleteClientBufferReg(qlonglong)") + 1;
    // Both inserts use the same position, so the second one pushes the first back: the result is
    // deleteClientBufferReg, openClientDelivery, ackClientBufferRegs. Swapping the two lines would
    // swap the expected order. Had indexOf found nothing, the position would be 0 and the
    // comparison below would fail.
    functions.insert(function, "ackClientBufferRegs(qlonglong)");
    functions.insert(function, "openClientDelivery(QString,int)");
    const int event = events.indexOf("sigBufferEmptyClient()") + 1;
    // Inserted back to front like the functions above: sigBufferRowClient ends up directly after
    // sigBufferEmptyClient, and sigBufferForgottenClient after that.
    events.insert(event, "sigBufferForgottenClient(qlonglong)");
    events.insert(event, "sigBufferRowClient(QString,qlonglong,qlonglong)");

    QCOMPARE(declared(&ClientObject::staticMetaObject, "QtRpc::ReturnValue", false), functions);
    QCOMPARE(declared(&ClientObject::staticMetaObject, "Event", false), events);
    // dbPresenceRequest's default (the client's own time) is not printed as a value.
    shortFunctions.insert(shortFunctions.indexOf("auxReadQt(uint)") + 1, "dbPresenceRequest(QString)");
    // Nine printed functions have a default, each giving one short form. With
    // dbPresenceRequest(QString), placed after the last of them, ten clones are expected.
    QCOMPARE(declared(&ClientObject::staticMetaObject, "QtRpc::ReturnValue", true), shortFunctions);
}

void tst_ClientObject::surfaceAgainstService()
{
    // The real client must match the service in both directions. An empty list alone could also
    // come from a comparison that finds nothing, hence the deliberately wrong proxy below.
    QCOMPARE(surfaceDifferences(&ClientObject::staticMetaObject, &ContractService::staticMetaObject), QStringList());

    const QStringList differences
        = surfaceDifferences(&OffByOneClient::staticMetaObject, &ContractService::staticMetaObject);
    // Each wrong declaration shows up twice, once as something the client has and the service does
    // not, and once the other way round. Two wrong declarations therefore give these four lines.
    for (const char* line : {"function the service lacks: deleteClientBufferReg(int)",
             "function the client lacks: deleteClientBufferReg(qlonglong)",
             "event the client lacks: sigLog(QDateTime,qulonglong,qulonglong,QString,QString)",
             "event the service never sends: sigLog(QDateTime,qlonglong,qlonglong,QString,QString)"})
        QVERIFY2(differences.contains(QLatin1String(line)), line);
    // Besides those: the 105 other functions and 75 other events that this proxy does not declare.
    QCOMPARE(differences.size(), 4 + 105 + 75);
}

// Calls each function through its meta-method, short forms included, and then compares what the
// service logged with what was sent. A short form must arrive as the full function with its
// defaults filled in, so it is recorded here under the full signature.
void tst_ClientObject::everyFunctionReachesTheService()
{
    QHash<QByteArray, QPair<QByteArray, QVariantList>> shortForms; // short form -> full form, defaults
    for (const char* text : printedFunctions) {
        const Printed printed = parse(text);
        for (const auto& shortForm : printed.shortForms)
            shortForms.insert(shortForm.first, {printed.signature, shortForm.second});
    }
    // No value is listed for the missing QDateTime because it is known only when the call is made.
    // The entry keeps one value, and that is how the check below recognises it.
    shortForms.insert("dbPresenceRequest(QString)", {"dbPresenceRequest(QString,QDateTime)", {}});
    struct Sent
    {
        // What the service should see: for a short form, this and the values are rewritten to the
        // full form after the call.
        QByteArray signature;
        QVariantList values;
        QDateTime before, after; // around the call, for the client's own time
    };
    QVector<Sent> sent;
    const QMetaObject* meta = m_client->metaObject();
    for (int i = QtRpc::ClientProxy::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || QByteArray(method.typeName()) != "QtRpc::ReturnValue")
            continue;
        // The sample values match the method's own parameters, so a short form starts without its
        // defaults. `after` stays empty until the call has returned.
        Sent call {method.methodSignature(), samplesFor(method), QDateTime::currentDateTime(), {}};
        const ReturnValue result = invoke(m_client.get(), method, call.values).value<ReturnValue>();
        call.after = QDateTime::currentDateTime();
        // A plain call must be answered with a value that reads as true, which tells an answer
        // from the service apart from an empty result.
        QVERIFY2(!result.isError() && result.toBool(), method.methodSignature().constData());
        if (method.attributes() & QMetaMethod::Cloned) {
            QVERIFY2(shortForms.contains(call.signature), call.signature.constData());
            // The values have to be extended before the signature is replaced, since both lookups
            // use the short form as key. "eepromRead(uint)" first gains `false` and then becomes
            // "eepromRead(uint,bool)".
            call.values += shortForms.value(call.signature).second;
            call.signature = shortForms.value(call.signature).first;
        }
        sent << call;
    }
    // 104 printed functions and the two delivery functions make 106. The ten short forms are
    // called as well.
    QCOMPARE(sent.size(), 106 + 10);

    const QVector<ContractCall> calls = m_server->ledger().calls();
    // Checked before the loop, which pairs the two lists by index and relies on calls being logged
    // in the order they were made.
    QCOMPARE(calls.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(calls[i].connection, 1);
        QCOMPARE(calls[i].signature, sent[i].signature);
        // After the rewrite both forms of dbPresenceRequest carry the same signature. The full
        // call has two values and the short one has one, so the count tells them apart.
        if (sent[i].signature == "dbPresenceRequest(QString,QDateTime)" && sent[i].values.size() == 1) {
            // The short form carries the client's time of the call.
            const QDateTime dt = calls[i].arguments.value(1).toDateTime();
            QVERIFY2(dt >= sent[i].before && dt <= sent[i].after, qPrintable(dt.toString(Qt::ISODateWithMs)));
            // The time that arrived, now known to lie within the call, is taken over as the
            // expected value so that the general comparison below also fits this entry.
            sent[i].values << dt;
        }
        // Goes through fieldsOf on both sides, because QVariant's own equality for a record type
        // depends on what comparison has been registered for it.
        QCOMPARE(fieldsOf(calls[i].arguments), fieldsOf(sent[i].values));
    }
}

// The same defaults as above, but filled in by the compiler from the header's declarations, not
// looked up in the printed table.
void tst_ClientObject::shortFormsCalledInCode()
{
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(m_client->auxReadQt(3).toBool());
    QVERIFY(m_client->dbPresenceRequest(QStringLiteral("Ana")).toBool());
    const QDateTime after = QDateTime::currentDateTime();
    // The string argument selects the QString overload. Its own default must be added, and the
    // text must arrive as text and not as the number it spells.
    QVERIFY(m_client->eepromRead(QStringLiteral("1F")).toBool());
    QVERIFY(m_client->idtElemSetAll().toBool());

    const QVector<ContractCall> calls = m_server->ledger().calls();
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[0].signature, QByteArray("auxReadQt(uint,uint)"));
    // The missing second argument arrives as 16, and as an unsigned number like the first.
    QCOMPARE(calls[0].arguments, (QVariantList {3u, 16u}));
    QCOMPARE(calls[1].signature, QByteArray("dbPresenceRequest(QString,QDateTime)"));
    QCOMPARE(calls[1].arguments.value(0).toString(), QStringLiteral("Ana"));
    const QDateTime dt = calls[1].arguments.value(1).toDateTime();
    QVERIFY(dt >= before && dt <= after);
    QCOMPARE(calls[2].signature, QByteArray("eepromRead(QString,bool)"));
    QCOMPARE(calls[2].arguments, (QVariantList {QStringLiteral("1F"), false}));
    QCOMPARE(calls[3].signature, QByteArray("idtElemSetAll(bool)"));
    QCOMPARE(calls[3].arguments, (QVariantList {false}));
}

// Sends each event once with sample values and checks that the client emits it once with the same
// values. All spies are in place before the first event is sent, so an event that arrives twice or
// under another signature is noticed.
void tst_ClientObject::everyEventArrivesWhole()
{
    struct Expected
    {
        QMetaMethod event;
        QVariantList values;
        // Held by pointer because a QSignalSpy is a QObject and cannot be copied or moved. That
        // makes the struct move-only, so it is kept in a std::vector.
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Expected> events;
    const QMetaObject* meta = m_client->metaObject();
    for (int i = QtRpc::ClientProxy::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Clones are left out: the short form of sigEmpData is the same event with an argument
        // missing. The '2' put before the signature is the code that Qt's SIGNAL macro adds, which
        // the string constructor of QSignalSpy expects.
        if (method.methodType() == QMetaMethod::Signal && QByteArray(method.typeName()) == "Event"
            && !(method.attributes() & QMetaMethod::Cloned))
            events.push_back({method, samplesFor(method),
                std::make_unique<QSignalSpy>(m_client.get(), QByteArray('2' + method.methodSignature()).constData())});
    }
    // The 74 printed events and the two of the acknowledged delivery.
    QCOMPARE(int(events.size()), 76);

    for (const Expected& expected : events)
        QVERIFY2(m_server->emitEvent(expected.event.methodSignature(), expected.values) == 1,
            expected.event.methodSignature().constData());
    // Waits for the event sent last. Events arrive in the order sent, so by then the others must
    // be there too, and the loop below can demand a count of exactly one without waiting.
    QTRY_COMPARE(events.back().spy->count(), 1);
    for (const Expected& expected : events) {
        QVERIFY2(expected.spy->count() == 1, expected.event.methodSignature().constData());
        QCOMPARE(fieldsOf(expected.spy->first()), fieldsOf(expected.values));
    }
}

void tst_ClientObject::disconnectReportsOnce()
{
    // An answer other than 0, so that the 0 read after the disconnect cannot be mistaken for the
    // service's own value.
    m_server->ledger().setAnswer("termCount()", 3);
    QCOMPARE(m_client->termCount().toInt(), 3);
    QSignalSpy disconnected(m_client.get(), &QtRpc::ClientProxy::disconnected);

    m_client->disconnect();
    // Checked without running the event loop, so the signal has to come from within disconnect()
    // itself.
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(m_client->state(), QtRpc::ClientProxy::Disconnected);
    // A call without a link still returns: the result is an error and converts to 0, not to the
    // earlier 3.
    QCOMPARE(m_client->termCount().toInt(), 0);
    QVERIFY(m_client->termCount().isError());
    // The service learns of the end through its own socket, so this needs the event loop and is
    // waited for.
    QTRY_COMPARE(m_server->ledger().ended(), 1);
    m_client->disconnect();
    QCoreApplication::processEvents();
    QCOMPARE(disconnected.count(), 1);
    // One call in the ledger is the first termCount(). The two made after the disconnect never
    // reached the service.
    QCOMPARE(m_server->ledger().callCount(), 1);
}

void tst_ClientObject::errorAnswerKeepsNumberAndText_data()
{
    QTest::addColumn<ReturnValue>("answer");
    // One row is an error with a number and a text, the other plain bytes with line breaks, which
    // must come through unchanged.
    QTest::addRow("unreadable file") << ReturnValue(-1, QStringLiteral("Permission denied"));
    QTest::addRow("file text") << ReturnValue(QByteArray("[Service]\nName=NorviService\n"));
}

void tst_ClientObject::errorAnswerKeepsNumberAndText()
{
    QFETCH(ReturnValue, answer);
    m_server->ledger().setAnswer("serviceConfigFile()", answer);

    const ReturnValue result = m_client->serviceConfigFile();
    // All four views are compared in both rows, so an error cannot turn into a value on the way,
    // nor a value into an error.
    QCOMPARE(result.isError(), answer.isError());
    QCOMPARE(result.errNumber(), answer.errNumber());
    QCOMPARE(result.errString(), answer.errString());
    QCOMPARE(result.toByteArray(), answer.toByteArray());
    // An error answer is the service's word, not a broken link.
    QCOMPARE(m_client->state(), QtRpc::ClientProxy::Connected);
    // A further call over the same link shows that it still works, beyond what the state says.
    QVERIFY(m_client->termCount().toBool());
}

QTEST_MAIN(tst_ClientObject)
#include "tst_clientobject.moc"
