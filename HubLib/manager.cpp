#include "manager.h"

#include "camera.h"
#include "cleanuppicfolder_p.h"
#include "clientbuffer.h"
#include "connectiontable_p.h"
#include "database.h"
#include "databasebuffer.h"
#include "databasesqlite.h"
#include "databasetavo.h"
#include "databasetavoold.h"
#include "databaseuser.h"
#include "journallibinitializer.h"
#include "ledgerlibinitializer.h"
#include "listcaps.h"
#include "logtext.h"
#include "outsidetext.h"
#include "punchlibinitializer.h"
#include "registrationinbox.h"
#include "remoteservice.h"
#include "settingsini.h"
#include "terminal.h"
#include "terminalremote.h"
#include "terminalserial.h"
#include "terminalserialvexa62.h"
#include "terminalserialvexa87.h"
#include "terminaltcp.h"
#include "terminaltcpvexa62.h"
#include "terminaltcpvexa87.h"
#include "terminalvexa28x.h"
#include "terminalvexa73.h"
#include "webserver_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTextStream>

#include <algorithm>
#include <iterator>
#include <utility>

using ConnectionTable::Direction;
using ConnectionTable::Row;

bool Manager::restartService = false;
std::atomic<bool> Manager::_ready {false};

namespace {

std::atomic<Manager*> s_instance {nullptr};

// The terminal kinds by their Type setting: the text logged after "Terminal <n>" and the maker.
struct TerminalKind
{
    uint type;
    const char* text;
    Terminal* (*make)(uint idx);
};

template<class T> Terminal* makeTerminal(uint idx)
{
    return new T(idx, nullptr);
}

const TerminalKind terminalKinds[] = {
    {Terminal::TypeSerial, " Vexa-83/84/88 serial.", &makeTerminal<TerminalSerial>},
    {Terminal::TypeTcp, " Vexa-83/84/88 TCP.", &makeTerminal<TerminalTcp>},
    {Terminal::TypeVexa28x, " Vexa-284.", &makeTerminal<TerminalVexa28x>},
    {Terminal::TypeVexa73, " Vexa-73.", &makeTerminal<TerminalVexa73>},
    {Terminal::TypeSerialVexa87, " Vexa-87 serial.", &makeTerminal<TerminalSerialVexa87>},
    {Terminal::TypeTcpVexa87, " Vexa-87 TCP.", &makeTerminal<TerminalTcpVexa87>},
    {Terminal::TypeSerialVexa62, " Vexa-62 serial.", &makeTerminal<TerminalSerialVexa62>},
    {Terminal::TypeTcpVexa62, " Vexa-62 TCP.", &makeTerminal<TerminalTcpVexa62>},
};

// Every terminal, queued also in the manager's own thread: the first row carries its dispatched
// registrations (a remote terminal's go through relayLists instead, as do every terminal's sigRegs), the
// last five the USB readers' traffic, which only the reader's own terminal acts on.
constexpr int registrationRows = 1;
const Row terminalRows[] = {
    {Direction::FromObject, "sigRegsDispatch(RegistrationList)", nullptr},
    {Direction::FromObject, "sigUARequest(QString)", nullptr},
    {Direction::ToObject, "sigUAResponse(QString,QString,bool,bool,int,int,int,int)",
        "onUAResponse(QString,QString,bool,bool,int,int,int,int)"},
    {Direction::ToObject, "sigRemoveDevice(QString)", "onRemoveDevice(QString)"},
    {Direction::ToObject, "sigNewReg(QString,RegistrationList)", "onNewReg(QString,RegistrationList)"},
    {Direction::FromObject, "sigTermIdx(QString,int)", nullptr},
};

// Every camera. The manager relays the requests and pictures of multi-camera sets from every camera to
// every camera, the sender included; each picks out what concerns it.
const Row cameraRows[] = {
    {Direction::ToObject, "sigRegs(RegistrationList)", "onNewRegs(RegistrationList)"},
    {Direction::ToObject, "sigReg(Registration)", "onNewReg(Registration)"},
    {Direction::FromObject, "sigGetImage(int,Registration)", nullptr},
    {Direction::ToObject, "sigGetImage(int,Registration)", "getImage(int,Registration)"},
    {Direction::FromObject, "sigImage(int,QByteArray,Registration)", nullptr},
    {Direction::ToObject, "sigImage(int,QByteArray,Registration)", "onImage(int,QByteArray,Registration)"},
    {Direction::FromObject, "sigImageAvailable(int,QByteArray,Registration)", nullptr},
};

// Every database: registrations, the employee, activity and details requests (each database answers for
// itself) and their answers.
const Row databaseRows[] = {
    {Direction::ToObject, "sigRegs(RegistrationList)", "onNewRegs(RegistrationList)"},
    {Direction::ToObject, "sigReg(Registration)", "onNewReg(Registration)"},
    {Direction::ToObject, "sigEmpDataTest()", "empDataTest()"},
    {Direction::ToObject, "sigEmpDataRequest(QUuid,Registration)", nullptr},
    {Direction::ToObject, "sigDbDetailsRequest(QUuid)", "dbDetails(QUuid)"},
    {Direction::ToObject, "sigDbEmployeesRequest(QUuid,int)", "dbEmployes(QUuid,int)"},
    {Direction::ToObject, "sigDbActivitiesRequest(QUuid,int)", "dbActivities(QUuid,int)"},
    {Direction::ToObject, "sigRegManual(int,QString,QString)", "onRegManual(int,QString,QString)"},
    {Direction::FromObject, "sigEmpData(QByteArray,Registration,QString,QString,QString)", nullptr},
    {Direction::FromObject, "sigEmpData(QUuid,QByteArray,Registration,QString,QString,QString)", nullptr},
    {Direction::FromObject, "sigDbDetailsResponse(QUuid,int,int,QString,QString,int)", nullptr},
    {Direction::FromObject, "sigBufferCountChange(int,int)", nullptr},
    {Direction::FromObject, "sigDbEmployeesResponse(QUuid,int,QString,QString,QString)", nullptr},
    {Direction::FromObject, "sigDbEmployesResponseBegin(QUuid,int)", nullptr},
    {Direction::FromObject, "sigDbEmployesResponseEnd(QUuid,int)", nullptr},
    {Direction::FromObject, "sigDbActivitiesResponse(QUuid,int,QString,QString)", nullptr},
    {Direction::FromObject, "sigDbActivitiesResponseBegin(QUuid,int)", nullptr},
    {Direction::FromObject, "sigDbActivitiesResponseEnd(QUuid,int)", nullptr},
    {Direction::FromObject, "dbRestaurantStatus(bool,QString,QString,QDateTime,int,int)", nullptr},
};

// The default database alone: the time-and-attendance queries and its status.
const Row defaultDatabaseRows[] = {
    {Direction::ToObject, "dbLoginRequest(QString,QString,QUuid)", nullptr},
    {Direction::ToObject, "dbPresenceRequest(QUuid,QString,QDateTime)", nullptr},
    {Direction::ToObject, "dbCalendarListRequest(QUuid)", nullptr},
    {Direction::ToObject, "dbWorkDayListRequest(QUuid)", nullptr},
    {Direction::ToObject, "dbCalendarSetRequest(QUuid,int,QString,QDateTime)", nullptr},
    {Direction::ToObject, "dbWorkDaySetRequest(QUuid,int,QString,QDateTime)", nullptr},
    {Direction::ToObject, "dbCalEmpHistRequest(QUuid,QString,int,int)", nullptr},
    {Direction::ToObject, "dbExceptionEmpHistRequest(QUuid,QString,int,int)", nullptr},
    {Direction::ToObject, "dbConnParamsRequest(QUuid)", nullptr},
    {Direction::ToObject, "dbReservationsRequest(QUuid)", nullptr},
    {Direction::FromObject, "dbLoginResponse(bool,QUuid)", nullptr},
    {Direction::FromObject, "dbPresenceResponseBegin(QUuid)", nullptr},
    {Direction::FromObject,
        "dbPresenceResponse(QUuid,QString,QString,QString,QDateTime,bool,QString,QString,QByteArray,QString,int)",
        nullptr},
    {Direction::FromObject, "dbPresenceResponseEnd(QUuid)", nullptr},
    {Direction::FromObject, "dbCalendarListResponseBegin(QUuid)", nullptr},
    {Direction::FromObject, "dbCalendarListResponse(QUuid,int,QString)", nullptr},
    {Direction::FromObject, "dbCalendarListResponseEnd(QUuid)", nullptr},
    {Direction::FromObject, "dbWorkDayListResponseBegin(QUuid)", nullptr},
    {Direction::FromObject, "dbWorkDayListResponse(QUuid,int,QString)", nullptr},
    {Direction::FromObject, "dbWorkDayListResponseEnd(QUuid)", nullptr},
    {Direction::FromObject, "dbCalendarSetResponse(QUuid,bool,QString)", nullptr},
    {Direction::FromObject, "dbWorkDaySetResponse(QUuid,bool,QString)", nullptr},
    {Direction::FromObject, "dbCalEmpHistResponseBegin(QUuid)", nullptr},
    {Direction::FromObject, "dbCalEmpHistResponse(QUuid,QString,int,QDateTime,QDateTime)", nullptr},
    {Direction::FromObject, "dbCalEmpHistResponseEnd(QUuid)", nullptr},
    {Direction::FromObject, "dbExceptionEmpHistResponseBegin(QUuid)", nullptr},
    {Direction::FromObject, "dbExceptionEmpHistResponse(QUuid,QString,int,QDateTime)", nullptr},
    {Direction::FromObject, "dbExceptionEmpHistResponseEnd(QUuid)", nullptr},
    {Direction::FromObject, "dbConnParamsResponse(QUuid,QString,QString,QString)", nullptr},
    {Direction::FromObject, "dbStatus(bool)", nullptr},
    {Direction::FromObject, "dbReservationsResponse(QUuid,QStringList,QStringList)", nullptr},
};

template<class T> QString textForm(const T& value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    stream.flush();
    return text;
}

QString quoted(const QString& id)
{
    return QLatin1Char('\'') + id + QLatin1Char('\'');
}

bool hexDigitsOnly(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    return hex.match(text).hasMatch();
}

} // namespace

Manager* ManagerInstance()
{
    if (!s_instance.load())
        s_instance = new Manager;
    return s_instance.load();
}

bool Manager::ready()
{
    return _ready.load();
}

Manager::Manager(QObject* parent)
    : QObject(parent)
{
    JournalLibInitializer::init();
    PunchLibInitializer::init();
    LedgerLibInitializer::init();
    SettingsIniOpen();
    Journal::connectToLog(this);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("NorviService version " NORVI_SERVICE_VERSION));
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Qt version " QT_VERSION_STR));
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Built with ") + QSslSocket::sslLibraryBuildVersionString());
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Creating manager instance"));
    LoadConfig();
    m_cleanupPicFolder = new CleanupPicFolder;
}

Manager::~Manager()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Destroying manager instance"));
    delete m_webServer;
    delete m_cleanupPicFolder;
}

void Manager::LoadConfig()
{
    if (SettingsIniInstance()->valueServiceUseTavo()) {
        LoadCameras();
        LoadDatabases();
        LoadRemoteClients();
        openInbox();
        LoadTerminals();
        LoadRemotes();
        if (SettingsIniInstance()->valueServiceUseWeb())
            m_webServer = new WebServer;
    }
    _ready = true;
}

void Manager::LoadCameras()
{
    const uint count = cappedCount(SettingsIniInstance()->valueCamerasCount(), ListCaps::cameras);
    for (uint i = 1; i <= count; ++i)
        CamAdd(new Camera(int(i)));
}

void Manager::LoadDatabases()
{
    bool firstTavo = true;
    const uint count = cappedCount(SettingsIniInstance()->valueDatabasesCount(), ListCaps::databases);
    for (uint i = 1; i <= count; ++i) {
        const uint type = SettingsIniInstance()->valueDatabaseType(int(i));
        Database* db = nullptr;
        switch (type) {
        case Database::Tavo:
            db = new DatabaseTavo(i, std::exchange(firstTavo, false));
            break;
        case Database::User:
            db = new DatabaseUser(i);
            break;
        case Database::Sqlite:
            db = new DatabaseSqlite(i);
            break;
        case Database::TavoOld:
            db = new DatabaseTavoOld(i);
            break;
        default:
            LOG_WRITE(LogError, QString(), QStringLiteral("Unknown database type ") + QString::number(type));
            continue;
        }
        DbAdd(db);
    }
}

void Manager::openInbox()
{
    QStringList names;
    for (const Database* db : qAsConst(m_databases))
        names << db->name();
    m_inbox = new RegistrationInbox(RegistrationInbox::filePath(), names);
    const RegistrationInbox::Contents contents = m_inbox->recover();
    m_relayedSeq = contents.highest;
    for (Database* db : qAsConst(m_databases)) {
        // Queued as signals are, ahead of anything the terminals will send.
        const qint64 mark = contents.marks.value(db->name());
        QMetaObject::invokeMethod(
            db, "setInDoubt", Qt::QueuedConnection, Q_ARG(qint64, mark), Q_ARG(qint64, contents.highest));
        for (const RegistrationList& list : contents.above(mark))
            QMetaObject::invokeMethod(db, "onNewRegs", Qt::QueuedConnection, Q_ARG(RegistrationList, list));
        connect(db, &Database::sigDelivered, m_inbox, &RegistrationInbox::onDelivered);
        connect(m_inbox, &RegistrationInbox::sigMarksRecorded, db, &Database::onMarksRecorded);
    }
    // A client buffer that was delivered before takes what the store kept for it, the same way. Every
    // registered client's buffer is a target from now on, also one that the store has not known yet: a
    // registration acknowledged to its terminal must wait in the store until the buffer has committed it.
    for (const QString& id : qAsConst(m_clients)) {
        const qint64 mark = contents.marks.value(ClientBuffer::targetName(id), contents.highest);
        ClientBuffer* buffer = m_clientBuffers.value(id);
        QMetaObject::invokeMethod(
            buffer, "setInDoubt", Qt::QueuedConnection, Q_ARG(qint64, mark), Q_ARG(qint64, contents.highest));
        for (const RegistrationList& list : contents.above(mark))
            QMetaObject::invokeMethod(buffer, "onNewRegs", Qt::QueuedConnection, Q_ARG(RegistrationList, list));
        addStoreTarget(id, mark);
    }
    connect(m_inbox, &RegistrationInbox::sigStored, this, &Manager::onRegsStored);
    connect(m_inbox, &RegistrationInbox::sigHandedStored, this, &Manager::onHandedStored);
}

void Manager::addStoreTarget(const QString& clientRemoteID, qint64 mark)
{
    if (m_storeTargets.contains(clientRemoteID))
        return;
    m_storeTargets.insert(clientRemoteID);
    ClientBuffer* buffer = m_clientBuffers.value(clientRemoteID);
    m_inbox->addTarget(ClientBuffer::targetName(clientRemoteID), mark);
    connect(buffer, &ClientBuffer::sigDelivered, m_inbox, &RegistrationInbox::onDelivered, Qt::UniqueConnection);
    connect(
        m_inbox, &RegistrationInbox::sigMarksRecorded, buffer, &ClientBuffer::onMarksRecorded, Qt::UniqueConnection);
}

void Manager::onStoreTargetReleased(QString clientRemoteID)
{
    if (!m_inbox || m_bufferFeeds.contains(clientRemoteID) || !m_storeTargets.remove(clientRemoteID))
        return;
    m_inbox->removeTarget(ClientBuffer::targetName(clientRemoteID));
}

void Manager::onRegsStored(QObject* origin, quint64 ticket, qint64 firstSeq, bool ok)
{
    // The terminal may have gone meanwhile: it is only looked for, never reached through the pointer.
    const auto it = std::find(m_terminals.cbegin(), m_terminals.cend(), origin);
    if (it != m_terminals.cend())
        (*it)->onRegsStored(ticket, firstSeq, ok);
}

void Manager::onHandedStored(QObject* origin, quint64 ticket, RegistrationList numbered, bool ok)
{
    if (ok && numbered.count() > 0)
        QMetaObject::invokeMethod(
            this, [this, numbered] { relay(numbered); }, Qt::QueuedConnection);
    const auto it = std::find(m_remoteServices.cbegin(), m_remoteServices.cend(), origin);
    if (it != m_remoteServices.cend())
        QMetaObject::invokeMethod(*it, "onRowsStored", Qt::QueuedConnection, Q_ARG(quint64, ticket), Q_ARG(bool, ok));
}

void Manager::relay(const RegistrationList& regList)
{
    for (const Registration& reg : regList.list())
        m_relayedSeq = qMax(m_relayedSeq, reg.seq());
    emit sigRegs(regList);
}

void Manager::LoadTerminals()
{
    const uint count = cappedCount(SettingsIniInstance()->valueTerminalsCount(), ListCaps::terminals);
    for (uint i = 1; i <= count; ++i) {
        const uint type = SettingsIniInstance()->valueTerminalType(int(i));
        const auto kind = std::find_if(std::begin(terminalKinds), std::end(terminalKinds),
            [type](const TerminalKind& k) { return k.type == type; });
        const QString terminal = QStringLiteral("Terminal ") + QString::number(i);
        if (kind == std::end(terminalKinds)) {
            LOG_WRITE(
                LogError, QString(), terminal + QStringLiteral(": Unknown terminal type ") + QString::number(type));
            continue;
        }
        LOG_WRITE(LogInfo, QString(), terminal + QLatin1String(kind->text));
        TermAdd(kind->make(i));
    }
}

void Manager::LoadRemotes()
{
    const uint count = cappedCount(SettingsIniInstance()->valueServiceRemotes(), ListCaps::remotes);
    for (uint i = 1; i <= count; ++i)
        m_remoteServices << new RemoteService(this, i);
}

void Manager::LoadRemoteClients()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Loading registered clients."));
    const uint count = cappedCount(SettingsIniInstance()->valueServiceRemoteClients(), ListCaps::remoteClients);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Registered clients found: ") + QString::number(count));
    for (uint i = 1; i <= count; ++i) {
        const QString id = SettingsIniInstance()->valueRemoteClientID(i);
        const QString entry = QStringLiteral("[RemoteClient%1] RemoteID ").arg(i) + quoted(Journal::outsideText(id));
        const QString refusal = clientIdRefusal(id);
        if (!refusal.isEmpty())
            LOG_WRITE(LogError, QString(), entry + QStringLiteral(" refused: ") + refusal);
        // A second entry of one ID would store every registration twice in its buffer.
        else if (m_clients.contains(id))
            LOG_WRITE(LogWarning, QString(), entry + QStringLiteral(" is listed before: it is buffered once."));
        else
            registerClientLoad(id);
    }
}

uint Manager::cappedCount(uint count, const ListCap& cap)
{
    if (count <= cap.most)
        return count;
    LOG_WRITE(LogWarning, QString(),
        QStringLiteral("[%1] %2=%3 is more than the service loads: only the first %4 are loaded.")
            .arg(QLatin1String(cap.group), QLatin1String(cap.key))
            .arg(count)
            .arg(cap.most));
    return cap.most;
}

void Manager::registerClientLoad(QString clientRemoteID)
{
    m_clients.append(clientRemoteID);
    startBuffering(clientRemoteID);
}

QString Manager::clientIdRefusal(const QString& id) const
{
    static const QRegularExpression idPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    static const QRegularExpression cameraBuffer(
        QRegularExpression::anchoredPattern(QStringLiteral("camera[0-9]+")), QRegularExpression::CaseInsensitiveOption);
    if (!idPattern.match(id).hasMatch())
        return QStringLiteral("an ID has 1 to 64 letters, digits, '_' or '-'");
    // Compared as a file system that ignores case would.
    if (cameraBuffer.match(id).hasMatch())
        return QStringLiteral("it names a camera's buffer");
    for (const Database* db : m_databases)
        if (db->name().compare(id, Qt::CaseInsensitive) == 0)
            return QStringLiteral("it names a database's buffer");
    return QString();
}

void Manager::registerClient(QString clientRemoteID)
{
    const QString refusal = clientIdRefusal(clientRemoteID);
    if (!refusal.isEmpty()) {
        LOG_WRITE(LogError, QString(),
            QStringLiteral("Remote client ") + quoted(Journal::outsideText(clientRemoteID))
                + QStringLiteral(" refused: ") + refusal);
        return;
    }
    if (m_shutDown)
        return;
    if (!m_clients.contains(clientRemoteID)) {
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Registering new client ") + quoted(clientRemoteID));
        m_clients.append(clientRemoteID);
        persistClients();
        return;
    }
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Client ") + quoted(clientRemoteID) + QStringLiteral(" already registered."));
    stopBuffering(clientRemoteID);
}

void Manager::unregisterClient(QString clientRemoteID)
{
    if (!clientIdRefusal(clientRemoteID).isEmpty())
        return;
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Unregistering client ") + quoted(clientRemoteID));
    if (m_delivering.remove(clientRemoteID))
        emit sigCloseDelivery(clientRemoteID);
    startBuffering(clientRemoteID);
}

void Manager::openClientDelivery(QString clientRemoteID, int window)
{
    if (!clientIdRefusal(clientRemoteID).isEmpty() || m_shutDown || !m_inbox)
        return;
    if (!m_clients.contains(clientRemoteID)) {
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Registering new client ") + quoted(clientRemoteID));
        m_clients.append(clientRemoteID);
        persistClients();
    }
    // Everything relayed from now on reaches the buffer, and the store keeps it until the buffer has it.
    m_acknowledged.insert(clientRemoteID);
    startBuffering(clientRemoteID);
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Delivering to client %1, %2 rows at a time").arg(quoted(clientRemoteID)).arg(window));
    m_delivering.insert(clientRemoteID);
    emit sigOpenDelivery(clientRemoteID, window);
}

void Manager::onAckClientBufferRegs(QString clientRemoteID, qint64 rowid)
{
    emit sigAckClientRows(clientRemoteID, rowid);
}

void Manager::persistClients()
{
    SettingsIni* settings = SettingsIniInstance();
    settings->setValueServiceRemoteClients(uint(m_clients.size()));
    for (int i = 0; i < m_clients.size(); ++i)
        settings->setValueRemoteClientID(uint(i + 1), m_clients.at(i));
    // Written through now: a client registered but not on disk would get no buffer after a crash.
    if (!settings->sync())
        LOG_WRITE(LogError, QString(), QStringLiteral("The registered clients could not be written to the INI file."));
}

void Manager::startBuffering(QString clientRemoteID)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Start buffering for client ") + quoted(clientRemoteID));
    if (m_shutDown)
        return;
    ClientBuffer*& buffer = m_clientBuffers[clientRemoteID];
    if (!buffer) {
        buffer = new ClientBuffer(clientRemoteID);
        connect(buffer, &DatabaseBuffer::sigBufferResponseClient, this, &Manager::onBufferResponseClient);
        connect(buffer, &DatabaseBuffer::sigBufferEmptyClient, this, &Manager::onBufferEmptyClient);
        connect(this, &Manager::sigStopBuffering, buffer, &DatabaseBuffer::onStopBuffering);
        connect(this, &Manager::sigBufferRequest, buffer, qOverload<QString>(&DatabaseBuffer::onBufferRequest));
        connect(
            this, &Manager::sigDeleteClientBufferReg, buffer, qOverload<QString, qint64>(&DatabaseBuffer::onDeleteReg));
        connect(this, &Manager::sigOpenDelivery, buffer, &ClientBuffer::openDelivery);
        connect(this, &Manager::sigCloseDelivery, buffer, &ClientBuffer::closeDelivery);
        connect(this, &Manager::sigAckClientRows, buffer, &ClientBuffer::onAck);
        connect(buffer, &ClientBuffer::sigClientRows, this, &Manager::sigClientRows);
        connect(buffer, &ClientBuffer::sigForgotten, this, &Manager::sigBufferForgottenClient);
        connect(buffer, &ClientBuffer::sigStoreTargetReleased, this, &Manager::onStoreTargetReleased);
    }
    // Once per client, however often it goes away: a second feed would store every registration twice.
    if (!m_bufferFeeds.contains(clientRemoteID))
        m_bufferFeeds.insert(clientRemoteID, connect(this, &Manager::sigRegs, buffer, &DatabaseBuffer::onNewRegs));
    // What the buffer is fed stays in the store until the buffer has committed it. (Before the store is open,
    // opening it makes the registered clients' buffers its targets.)
    if (m_inbox)
        addStoreTarget(clientRemoteID, m_relayedSeq);
}

void Manager::stopBuffering(QString clientRemoteID)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Stop buffering for client ") + quoted(clientRemoteID));
    if (!m_clientBuffers.contains(clientRemoteID))
        return;
    // The buffer of an ID that opened an acknowledged delivery is fed all the time: an older client of that ID
    // takes everything through the hand-over. Any other is fed no more, and once it has committed what it
    // was fed, the store keeps nothing for it.
    if (!m_acknowledged.contains(clientRemoteID) && m_bufferFeeds.contains(clientRemoteID)) {
        disconnect(m_bufferFeeds.take(clientRemoteID));
        QMetaObject::invokeMethod(m_clientBuffers.value(clientRemoteID), "releaseStoreTarget", Qt::QueuedConnection);
    }
    m_offered.remove(clientRemoteID);
    emit sigBufferRequest(clientRemoteID);
}

void Manager::onBufferResponseClient(RegistrationList regList, QString clientRemoteID)
{
    // The buffer answers each request and each acknowledgement with its oldest row. An acknowledgement of
    // the client's previous registration can still be under way when it registers again: the row then
    // comes twice, and only the first may go to the client.
    const qint64 rowid = regList.count() == 1 ? regList.list().first().rowid() : -1;
    const auto offered = m_offered.constFind(clientRemoteID);
    if (rowid >= 0 && offered != m_offered.constEnd() && offered.value() == rowid) {
        LOG_WRITE(LogDebug, QString(),
            QStringLiteral("Buffered registration (rowid=%1) already handed to client ").arg(rowid)
                + quoted(clientRemoteID));
        return;
    }
    m_offered.insert(clientRemoteID, rowid);
    emit sigBufferResponseClient(regList, clientRemoteID);
}

void Manager::onBufferEmptyClient(QString clientRemoteID)
{
    emit sigBufferEmptyClient(clientRemoteID);
}

void Manager::onCloseClientBuffer(QString clientRemoteID)
{
    emit sigStopBuffering(clientRemoteID);
}

void Manager::onDeleteClientBufferReg(QString clientRemoteID, qint64 id)
{
    emit sigDeleteClientBufferReg(clientRemoteID, id);
}

void Manager::TermAdd(Terminal* term)
{
    m_terminals.append(term);
    emit sigTermAdded(uint(m_terminals.size()));
    const bool remote = qobject_cast<TerminalRemote*>(term);
    const int first = remote ? registrationRows : 0;
    const QStringList failed = ConnectionTable::connect(
        this, term, terminalRows + first, int(std::size(terminalRows)) - first, Qt::QueuedConnection);
    for (const QString& signal : failed)
        LOG_WRITE(LogError, QString(), QStringLiteral("Terminal relay not connected: ") + signal);
    relayLists(term, remote);
    // A block is acknowledged to the device once the store has it; a remote terminal's blocks are the
    // other service's to acknowledge.
    if (m_inbox && !remote) {
        term->setStoreFirst(true);
        connect(term, &Terminal::sigStoreRegs, m_inbox, &RegistrationInbox::store);
    }
}

void Manager::relayLists(Terminal* term, bool remote)
{
    // One handler per batch decides both where it goes: into the buffers that are fed at this moment
    // (sigRegs) and to the live connections whose client ID does not buffer (sigTermRegs, handled
    // directly). A client that registers or goes away between two handlers would find a batch in neither.
    // A remote terminal's lists carry its index at the other service, which names another terminal here (a
    // camera would fire for it): relayed without one. A remote terminal of a service that delivers with
    // acknowledgements only shows what it sends: the remote service takes it through the store.
    const auto* remoteTerm = qobject_cast<const TerminalRemote*>(term);
    connect(
        term, &Terminal::sigRegs, this,
        [this, term, remote, remoteTerm](RegistrationList regList) {
            emit sigTermRegs(term, regList);
            if (remoteTerm && remoteTerm->displayOnly())
                return;
            if (remote)
                regList.setTermIdx(-1);
            relay(regList);
        },
        Qt::QueuedConnection);
    if (!remote)
        return;
    connect(
        term, &Terminal::sigRegsDispatch, this,
        [this](RegistrationList regList) {
            regList.setTermIdx(-1);
            emit sigRegsDispatch(regList);
        },
        Qt::QueuedConnection);
}

void Manager::DbAdd(Database* db)
{
    m_databases.append(db);
    QStringList failed = ConnectionTable::connect(this, db, databaseRows, Qt::AutoConnection);
    if (db->defaultDB())
        failed += ConnectionTable::connect(this, db, defaultDatabaseRows, Qt::AutoConnection);
    for (const QString& signal : failed)
        LOG_WRITE(LogError, QString(), QStringLiteral("Database relay not connected: ") + signal);
}

void Manager::CamAdd(Camera* cam)
{
    m_cameras.append(cam);
    const QStringList failed = ConnectionTable::connect(this, cam, cameraRows, Qt::AutoConnection);
    for (const QString& signal : failed)
        LOG_WRITE(LogError, QString(), QStringLiteral("Camera relay not connected: ") + signal);
}

void Manager::RemoveAll()
{
    RemoveTerminals();
    RemoveDatabases();
    RemoveCameras();
    closeInbox();
}

void Manager::RemoveTerminals()
{
    qDeleteAll(std::exchange(m_terminals, {}));
}

void Manager::RemoveDatabases()
{
    for (Database* db : std::exchange(m_databases, {})) {
        db->stop();
        delete db;
    }
}

void Manager::closeInbox()
{
    // After the databases and client buffers, whose last commits report how far they have everything.
    if (m_inbox) {
        m_inbox->stop();
        delete std::exchange(m_inbox, nullptr);
    }
}

void Manager::RemoveCameras()
{
    for (Camera* cam : std::exchange(m_cameras, {})) {
        cam->stop();
        delete cam;
    }
}

void Manager::shutdown()
{
    // The web pages go first, so that no page's call reaches a service that is being taken apart and the
    // bridge's thread has ended before the process's statics go.
    delete std::exchange(m_webServer, nullptr);
    // Each remote service hands its terminals back for removal once they have brought what the other
    // service still sent them; their removal is queued here and runs below.
    for (RemoteService* remote : std::exchange(m_remoteServices, {})) {
        remote->shutdown();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        deleteRetiredTerminals();
        delete remote;
    }
    // Terminals of other threads are ended by their owners.
    for (auto it = m_terminals.begin(); it != m_terminals.end();) {
        if ((*it)->thread() == thread()) {
            delete *it;
            it = m_terminals.erase(it);
        } else {
            ++it;
        }
    }
    // From here on every remote client is away: what its connection has not yet been sent goes to its
    // buffer. A buffer made now starts its thread here, as the event loop that would start it has ended.
    for (const QString& id : qAsConst(m_clients))
        startBuffering(id);
    for (ClientBuffer* buffer : qAsConst(m_clientBuffers))
        QCoreApplication::sendPostedEvents(buffer->thread(), QEvent::MetaCall);
    m_shutDown = true;
    // What the terminals acknowledged waits here as queued relays: handed on now, it is queued to the
    // databases, cameras and client buffers before their stop(), which runs everything queued before it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    RemoveDatabases();
    RemoveCameras();
    removeClientBuffers();
    closeInbox();
}

void Manager::removeClientBuffers()
{
    m_bufferFeeds.clear();
    for (ClientBuffer* buffer : std::exchange(m_clientBuffers, {})) {
        buffer->stop();
        delete buffer;
    }
}

void Manager::onRemoteTermDisconnected(Terminal* term)
{
    const QString uuid = term->uuidStr();
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Remote terminal ") + uuid + QStringLiteral(" disconnected"));
    emit sigRemoteTermDisconnected(uuid);
    m_terminals.removeOne(term);
    // The terminal lives in its remote service's thread and may have queued more here since it was handed
    // back, and the relays of what it queued use it: cut off first, it is deleted only once all it queued
    // before has been handled here.
    disconnect(term, nullptr, this, nullptr);
    m_retiredTerminals << term;
    QMetaObject::invokeMethod(this, &Manager::deleteRetiredTerminals, Qt::QueuedConnection);
}

void Manager::deleteRetiredTerminals()
{
    for (Terminal* term : std::exchange(m_retiredTerminals, {}))
        term->deleteLater();
}

void Manager::onRegImport(QUuid clientUuid, QString line)
{
    const QString client = QStringLiteral("Client ") + clientUuid.toString();
    LOG_WRITE(LogDebug, QString(), client + QStringLiteral(" sent registration line: ") + Journal::outsideText(line));
    // Consecutive blanks delimit empty fields: the raw registration is always the third field.
    const QStringList fields = line.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    bool valid = false;
    if (fields.size() >= 3) {
        const Registration reg(fields.at(2), -1);
        valid = reg.ok();
        if (valid) {
            LOG_WRITE(LogDebug, QString(),
                client + QStringLiteral(" sent valid registration line. Registration: ") + reg.raw()
                    + QStringLiteral(" (") + textForm(reg) + QStringLiteral("). Sending registration to database(s)."));
            emit sigReg(reg);
        } else {
            LOG_WRITE(LogDebug, QString(), client + QStringLiteral(" sent bad registration line."));
        }
    }
    LOG_WRITE(LogDebug, QString(),
        QStringLiteral("Asking client ") + clientUuid.toString() + QStringLiteral(" for more registrations."));
    emit sigNewRegImportRequest(clientUuid, valid);
}

QString Manager::picturePath(const Registration& reg) const
{
    // The media ID comes from the client: only hex digits may become part of the file name.
    if (!hexDigitsOnly(reg.media()))
        return QString();
    const QString folder = QDir(SettingsIniInstance()->valueCamerasFolder()).absolutePath();
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + reg.dateStr() + QLatin1Char('/') + reg.dateStrYMD()
        + QLatin1Char('-') + reg.timeStrHMS() + QLatin1Char('-') + reg.media() + QStringLiteral(".jpg"));
    return path.startsWith(folder + QLatin1Char('/')) ? path : QString();
}

void Manager::onImageRequestCam(QUuid clientUuid, Registration reg)
{
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Client requested image for registration ") + Journal::outsideText(reg.raw())
            + QStringLiteral(" (") + Journal::outsideText(textForm(reg)) + QLatin1Char(')'));
    QByteArray image;
    if (m_cameras.isEmpty()) {
        LOG_WRITE(LogWarning, QString(), QStringLiteral("No cameras defined."));
    } else {
        const QString path = picturePath(reg);
        QFile file(path);
        if (path.isEmpty()) {
            LOG_WRITE(LogError, QString(),
                QStringLiteral("Unable to open image file for media ID ") + Journal::outsideText(reg.media())
                    + QStringLiteral(": not a picture of the picture folder"));
        } else if (file.open(QIODevice::ReadOnly)) {
            LOG_WRITE(LogInfo, QString(), QStringLiteral("Image found. Sending image to client."));
            image = file.readAll();
        } else {
            LOG_WRITE(LogError, QString(), QStringLiteral("Unable to open image file ") + path);
        }
    }
    emit sigImageResponseCam(clientUuid, reg, image);
}

void Manager::onServiceConfigFile(QString str)
{
    m_serviceConfigFile = str;
}
