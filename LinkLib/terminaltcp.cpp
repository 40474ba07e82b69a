/*
 * Keeps a TCP link to a terminal device, with an optional configuration step over UDP before each
 * attempt. OpenDevice() runs the configuration script, whose end leads to connectToHost() whether
 * it succeeded or not. An attempt ends in sockConnected(), or through an error or the timeout in
 * failAttempt(), which drops the socket and lets retryLater() start the round again at
 * OpenDevice(). An object made without an index reads no settings, skips its first opening and
 * does not retry; its caller starts it with connectToHost(host, port).
 */
#include "terminaltcp.h"

#include "logtext.h"
#include "outsidetext.h"
#include "settingsini.h"
#include "tibboconfigscript.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int connectTimeoutMs = 5000;

} // namespace

// Settings that are missing fall back to host UNKNOWN, TCP port 1001 and UDP port 65535 with the
// UDP step on.
TerminalTcp::TerminalTcp(uint idx, QObject* parent)
    : Terminal(idx, parent)
    , m_skipNextOpening(false)
    , m_reconnect(true)
{
    SettingsIni* settings = SettingsIniInstance();
    const int group = int(idx);
    m_host = settings->valueTerminalHost(group, QStringLiteral("UNKNOWN"));
    m_tcpPort = settings->valueTerminalPortInt(group, 1001);
    m_udpPort = settings->valueTerminalUdpPort(group, 65535);
    m_udpUse = settings->valueTerminalUdpUse(group, true);
    commonInit();
}

TerminalTcp::TerminalTcp(QObject* parent)
    : Terminal(0, parent)
    , m_skipNextOpening(true)
    , m_reconnect(false)
{
    commonInit();
}

void TerminalTcp::commonInit()
{
    // Marks the requests made by statusQml(), so that onStatus() can tell their answers from those
    // for other clients.
    m_ownUuid = QUuid::createUuid();
    m_firstConnection = true;
    m_socket = new QTcpSocket(this);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(m_socket, &QTcpSocket::connected, this, &TerminalTcp::sockConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &TerminalTcp::sockDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TerminalTcp::sockError);
    // Precise timers: the attempts are 5000 ms apart, not up to 5 % less.
    m_connectTimer = new QTimer(this);
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    m_connectTimer->setInterval(connectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &TerminalTcp::connectTimeout);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    // Starting a running timer restarts it, so at most one retry is pending.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &TerminalTcp::OpenDevice);
    connect(this, &Terminal::sigStatus, this, &TerminalTcp::onStatus);
}

Terminal::TerminalType TerminalTcp::type() const
{
    return TypeTcp;
}

QString TerminalTcp::host() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_host;
}

uint TerminalTcp::portInt() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_tcpPort;
}

QIODevice* TerminalTcp::device()
{
    return m_socket;
}

// Takes effect at the next attempt; a link that is already up stays with the old host.
void TerminalTcp::setHost(QString host)
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    m_host = host;
}

void TerminalTcp::setPortInt(uint port)
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    m_tcpPort = port;
}

// Guards the casts to quint16, which would turn 65536 into 0 and 70000 into 4464. The setting's
// name is only used in the log line.
bool TerminalTcp::portValid(uint port, const QString& setting)
{
    if (port >= 1 && port <= 65535)
        return true;
    LOG_WRITE(LogError, fmtOutput(),
        QLatin1Char(' ') + setting + QLatin1Char(' ') + QString::number(port) + QStringLiteral(" is not a port"));
    return false;
}

void TerminalTcp::OpenDevice()
{
    if (m_skipNextOpening) {
        m_skipNextOpening = false;
        return;
    }
    if (!m_udpUse) {
        connectToHost();
        return;
    }
    // The TCP port is checked here too, because the script below gets it as part of the
    // configuration.
    if (!portValid(m_udpPort, QStringLiteral("UdpPort")) || !portValid(portInt(), QStringLiteral("Port"))) {
        retryLater();
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" sending configuration."));
    auto* script = new TibboConfigScriptDefault(quint16(portInt()), true);
    // Connected before the script starts, so that neither its end nor an echo is missed.
    connect(script, &TibboConfigScript::sigScriptFinished, this, &TerminalTcp::scriptFinished);
    connect(script, qOverload<const QString&>(&TibboConfig::echo), this, &TerminalTcp::onEcho);
    script->connectToHost(host(), quint16(m_udpPort));
}

// An error changes only the log line: the TCP connection is tried anyway, with the configuration
// the device has.
void TerminalTcp::scriptFinished(bool err, QString msg)
{
    const QString where = host() + QStringLiteral(" and UDP port ") + QString::number(m_udpPort);
    if (err)
        LOG_WRITE(LogError, fmtOutput(),
            QStringLiteral(" error sending configuration to host ") + where + QLatin1Char(':') + msg);
    else
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" configuration sent to host ") + where);
    connectToHost();
}

// Takes the last two parts of the reply: "Plant/Gate/Reader7" gives owner "Gate" and device
// "Reader7", while "Reader7" alone is only logged as a warning.
void TerminalTcp::onEcho(QString str)
{
    const QStringList parts = str.split(QLatin1Char('/'));
    if (parts.size() < 2) {
        // Not the owner/device form: the names the terminal has stay as they are.
        LOG_WRITE(LogWarning, fmtOutput(),
            QStringLiteral(" echo reply without owner and device: ") + Journal::outsideText(str));
        return;
    }
    setDeviceOwnerAndName(parts.at(parts.size() - 2), parts.last());
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Owner: ") + Journal::outsideText(deviceOwner()));
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Device: ") + Journal::outsideText(deviceName()));
}

void TerminalTcp::connectToHost()
{
    const uint port = portInt();
    // Checked again because this method is also reached without the UDP step, where OpenDevice()
    // has checked nothing.
    if (!portValid(port, QStringLiteral("Port"))) {
        retryLater();
        return;
    }
    const QString address = host();
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral(" connecting to host ") + address + QStringLiteral(" and TCP port ") + QString::number(port)
            + QLatin1Char('.'));
    m_socket->connectToHost(address, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    m_connectTimer->start();
}

void TerminalTcp::connectToHost(QString host, uint port)
{
    {
        // The lock ends before connectToHost() is called: host() and portInt() take the same mutex
        // there, and a std::mutex locked twice by one thread would deadlock.
        const std::lock_guard<std::mutex> lock(m_identityMutex);
        m_host = host;
        m_tcpPort = port;
    }
    connectToHost();
}

// close() lets data still waiting be written first, unlike the abort() in failAttempt().
void TerminalTcp::disconnectFromHost()
{
    m_socket->close();
}

void TerminalTcp::sockConnected()
{
    // Stopped first, or connectTimeout() would later abort a link that is up.
    m_connectTimer->stop();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" connected."));
    // The general opening runs once per object; a later reconnection only pings and reports
    // itself.
    if (m_firstConnection) {
        m_firstConnection = false;
        Terminal::OpenDevice();
    }
    unconditionalPing();
    emit sigSockConnected();
}

// Starts no retry itself: when the other side closes the link, Qt also reports an error, and
// sockError() leads to the retry.
void TerminalTcp::sockDisconnected()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" disconnected."));
    emit sigSockDisconnected();
}

void TerminalTcp::sockError(QAbstractSocket::SocketError err)
{
    // Copied before failAttempt() aborts the socket, so the log and sigSockError carry the text of
    // this error.
    const QString text = m_socket->errorString();
    LOG_WRITE(
        LogError, fmtOutput(), QStringLiteral(" error ") + QString::number(int(err)) + QStringLiteral(": ") + text);
    failAttempt(text);
}

void TerminalTcp::connectTimeout()
{
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Connection timeout"));
    failAttempt(QStringLiteral("Connection timeout."));
}

void TerminalTcp::failAttempt(const QString& error)
{
    m_connectTimer->stop();
    // Brings the socket back to the unconnected state at once, which the next connectToHost()
    // needs.
    m_socket->abort();
    emit sigSockError(error);
    retryLater();
}

// The retry goes through OpenDevice(), so with the UDP step on the configuration is sent again
// before each new attempt.
void TerminalTcp::retryLater()
{
    if (!m_reconnect)
        return;
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Retrying in 5 sec"));
    m_retryTimer->start(retryDelayMs());
}

void TerminalTcp::statusQml()
{
    status(m_ownUuid);
}

void TerminalTcp::onStatus(Status status, QUuid uuid)
{
    if (uuid != m_ownUuid)
        return;
    // The same member object is refilled for each answer, so a receiver that keeps the pointer
    // from sigStatusQml sees its content change with the next status.
    m_status.setStatus(status);
    emit sigStatusQml(&m_status);
    emit sigStatusChanged();
}
