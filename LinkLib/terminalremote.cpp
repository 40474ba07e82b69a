/*
 * Start-up wires the client object's signals first and then lets the event loop run
 * connectToService(), which connects, selects the terminal by index and reads its identity. After
 * that an operation slot makes one client call, and what happens at the other end comes back as
 * client signals, which relayEvents() both passes on as the terminal's own and sends to the
 * logging slots here. m_connected tells a failed attempt, which is retried, from a lost link,
 * which ends the terminal. m_identityMutex covers the host, port and type that connectToService()
 * replaces.
 */
#include "terminalremote.h"

#include "clientobject.h"
#include "logtext.h"
#include "outsidetext.h"
#include "textform_p.h"

#include <QTimer>
#include <QUrl>

// The URL keeps the given host and port for good, as the place of the other service; m_host and
// m_port hold them only until connectToService() puts in those reported for the terminal itself.
TerminalRemote::TerminalRemote(QString host, quint16 port, uint idx, QObject* parent)
    : Terminal(idx, parent)
    , m_client(new ClientObject(this))
    , m_url(QStringLiteral("tcp://%1:%2/NorviService").arg(host).arg(port))
    , m_host(host)
    , m_port(port)
{
}

TerminalRemote::~TerminalRemote()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Remote terminal destroyed"));
}

// TypeUnknown until the first link has reported the type, which is kept as a plain number and cast
// here.
Terminal::TerminalType TerminalRemote::type() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return TerminalType(m_type);
}

QString TerminalRemote::host() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_host;
}

// Empty until the first link is up, whereas portInt() gives the service's port until then.
QString TerminalRemote::port() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_portText;
}

uint TerminalRemote::portInt() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_port;
}

void TerminalRemote::setCredentials(const QString& user, const QString& password)
{
    m_user = user;
    m_password = password;
}

// With pingMs at 0 or below, connectToService() leaves the client's keep-alive as it is and deadMs
// is not used.
void TerminalRemote::setKeepAlive(int pingMs, int deadMs)
{
    m_pingMs = pingMs;
    m_deadMs = deadMs;
}

QIODevice* TerminalRemote::device()
{
    return nullptr;
}

// Built from m_url and not from m_host, so the label in the log stays the same after the reported
// host has replaced the given one.
QString TerminalRemote::address() const
{
    return m_url + QLatin1Char('@') + QString::number(index());
}

// Index 3 and the name Gate give a prefix that ends in "@3 (Gate)]".
QString TerminalRemote::fmtOutput() const
{
    return QLatin1Char('[') + address() + QStringLiteral(" (") + termName() + QStringLiteral(")]");
}

// Replaces the whole start-up of a terminal: no setting is read and no timer runs, the other service
// pings and sets the clock of its own terminal. (The client object is made with the terminal, so that an
// operation that arrives before the start-up finds it.)
void TerminalRemote::postConstruct()
{
    connectLogs();
    // Connected before the first attempt, so that no event of the link is missed.
    QObject::connect(m_client, &ClientObject::disconnected, this, &TerminalRemote::onDisconnected);
    relayEvents();
    QTimer::singleShot(0, this, &TerminalRemote::connectToService);
}

// Runs once per terminal: a second call would double the connections, and an event would be passed
// on and logged twice. Direct listeners get the relayed signal before the log line is written, as
// Qt calls slots in the order of connection.
void TerminalRemote::relayEvents()
{
    QObject::connect(m_client, &ClientObject::sigRegs, this, &Terminal::sigRegs);
    // The client's sigStatus is overloaded, hence qOverload. This form carries no client uuid and
    // so cannot feed Terminal::sigStatus, which comes with one.
    QObject::connect(m_client, qOverload<Status>(&ClientObject::sigStatus), this, &Terminal::sigStatusRemote);
    QObject::connect(m_client, &ClientObject::sigTermWorking, this, &Terminal::sigTermWorking);
    QObject::connect(m_client, &ClientObject::sigLastPing, this, &Terminal::sigLastPing);
    QObject::connect(m_client, &ClientObject::sigIgnoreRegs, this, &Terminal::sigIgnoreRegs);
    QObject::connect(m_client, &ClientObject::sigPingFailed, this, &Terminal::sigPingFailed);
    QObject::connect(m_client, &ClientObject::sigPingSucceeded, this, &Terminal::sigPingSucceeded);
    QObject::connect(m_client, &ClientObject::sigTimeout, this, &Terminal::sigTimeout);
    QObject::connect(m_client, &ClientObject::sigFail, this, &Terminal::sigFail);

    QObject::connect(m_client, &ClientObject::sigRegs, this, &TerminalRemote::onNewRegs);
    QObject::connect(m_client, qOverload<Status>(&ClientObject::sigStatus), this, &TerminalRemote::onStatus);
    QObject::connect(m_client, &ClientObject::sigTermWorking, this, &TerminalRemote::onTermWorking);
    QObject::connect(m_client, &ClientObject::sigLastPing, this, &TerminalRemote::onLastPing);
    QObject::connect(m_client, &ClientObject::sigIgnoreRegs, this, &TerminalRemote::onIgnoreRegs);
    QObject::connect(m_client, &ClientObject::sigPingFailed, this, &TerminalRemote::onPingFailed);
    QObject::connect(m_client, &ClientObject::sigPingSucceeded, this, &TerminalRemote::onPingSucceeded);
    QObject::connect(m_client, &ClientObject::sigTimeout, this, &TerminalRemote::onTimeout);
    QObject::connect(m_client, &ClientObject::sigFail, this, &TerminalRemote::onFail);
}

void TerminalRemote::connectToService()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connecting to remote terminal ") + address());
    // The log shows the URL without credentials; the link gets them in the URL's user information.
    QUrl url(m_url);
    url.setUserName(m_user);
    url.setPassword(m_password);
    if (m_pingMs > 0)
        m_client->setKeepAlive(m_pingMs, m_deadMs);
    if (m_client->connect(url.toString()).isError()) {
        LOG_WRITE(LogError, QString(), QStringLiteral("Unable to connect to remote terminal ") + address());
        // The timer is bound to this object, so deleting the terminal during the wait cancels the
        // retry.
        QTimer::singleShot(retryDelayMs(), Qt::PreciseTimer, this, &TerminalRemote::connectToService);
        return;
    }
    // Set before the selection: if the link drops during the calls below, onDisconnected() must
    // count it as lost, or the terminal would neither retry nor end.
    m_connected = true;
    const bool selected = !m_client->setIndex(index()).isError();
    // These calls carry no index, so they must follow setIndex(), which tells the other service
    // which terminal is meant.
    const QString name = m_client->termName().toString();
    const QString host = m_client->termHost().toString();
    const QString portText = m_client->termPort().toString();
    const quint16 port = quint16(m_client->termPortInt().toUInt());
    const int type = m_client->termType().toInt();
    setTermName(name);
    {
        // The blocking calls are over by now, so a getter in another thread waits only for these
        // four assignments.
        const std::lock_guard<std::mutex> lock(m_identityMutex);
        m_host = host;
        m_portText = portText;
        m_port = port;
        m_type = type;
    }
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Connected to remote terminal ") + address() + QStringLiteral(" (") + name + QLatin1Char(')'));
    // A failed selection comes with the end of the link, which ends the terminal.
    if (selected)
        emit sigSelected(this);
}

// ---- relayed operations; the other service answers with its events, a failed call is not reported

void TerminalRemote::ignoreRegs()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing ignoreRegs on remote terminal"));
    m_client->ignoreRegs();
}

void TerminalRemote::ignoreRegs(bool val)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing ignoreRegs(bool) on remote terminal"));
    m_client->ignoreRegs(val);
}

void TerminalRemote::lastPing()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing lastPing on remote terminal"));
    m_client->lastPing();
}

void TerminalRemote::pack()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing pack on remote terminal"));
    m_client->pack();
}

// The result of the client call is dropped; the outcome shows in sigPingSucceeded or
// sigPingFailed.
void TerminalRemote::ping()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing ping on remote terminal"));
    m_client->ping();
}

void TerminalRemote::send()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing send on remote terminal"));
    m_client->send();
}

// The other service answers its own client, this terminal: the status comes back as sigStatusRemote.
void TerminalRemote::status(QUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing status on remote terminal"));
    m_client->status();
}

void TerminalRemote::time()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Executing time on remote terminal"));
    m_client->time();
}

// ---- events of the other service

// Only the end of a link that was up is a lost terminal; a failed connection is retried instead.
void TerminalRemote::onDisconnected()
{
    if (!m_connected)
        return;
    // Cleared before the signal, so a second disconnected event for the same link is ignored and
    // the owner is told once.
    m_connected = false;
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Disconnected from remote terminal"));
    emit sigRemoteTermDisconnected(this);
}

void TerminalRemote::onNewRegs(RegistrationList regList)
{
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral(" REGS ") + QString::number(regList.count()) + QStringLiteral(": ") + textForm(regList));
    // The same label as fmtOutput() gives, without the square brackets.
    logRegistrations(regList, address() + QStringLiteral(" (") + termName() + QLatin1Char(')'));
}

void TerminalRemote::onStatus(Status status)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Status: ") + textForm(status));
}

void TerminalRemote::onTermWorking(bool val)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Working: ") + flag(val));
}

void TerminalRemote::onLastPing(bool val)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" LastPing: ") + flag(val));
}

void TerminalRemote::onIgnoreRegs(bool val)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" IgnoreRegs: ") + flag(val));
}

void TerminalRemote::onPingFailed()
{
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Ping failed"));
}

void TerminalRemote::onPingSucceeded()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Ping succeeded"));
}

void TerminalRemote::onTimeout()
{
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Timeout"));
}

// The relayed sigFail carries the text as received; the log line gets it through outsideText().
void TerminalRemote::onFail(QString val)
{
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Fail: ") + Journal::outsideText(val));
}
