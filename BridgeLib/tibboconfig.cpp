/*
 * Opens the UDP socket that the commands share, limits the time for connecting, and turns each
 * request slot into a new command wired to the link's signals. Answers come back by signal:
 * adopt() pairs a command's value signal with the link's own, and cmdStarted() adds busy and
 * finished once the command gets going. The slots return at once and queue nothing, so a caller
 * waits for finished before making the next request, as all replies arrive on one socket.
 */
#include "tibboconfig.h"

#include "logtext.h"
#include "tibbocmd.h"

#include <QMetaMethod>
#include <QTimer>
#include <QUdpSocket>

namespace {
constexpr int connectTimeoutMs = 10000;
} // namespace

TibboConfig::TibboConfig(QObject* parent)
    : TibboLink(parent)
{
    setUp();
}

TibboConfig::TibboConfig(const QString& host, unsigned short port, const QString& password, QObject* parent)
    : TibboLink(parent)
    , m_host(host)
    , m_port(port)
    , m_password(password)
{
    setUp();
    // Listeners cannot be connected to this object yet. The virtual fmtOutput() called from here
    // is TibboConfig's own, even when a derived object is being built.
    connectToHost();
}

void TibboConfig::setUp()
{
    Journal::connectToLog(this);

    // A repeating timer: each handler that ends the connecting must stop it, or the time-out would
    // be reported again every 10 seconds.
    m_connectTimer = new QTimer(this);
    m_connectTimer->setInterval(connectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &TibboConfig::_connectTimeout);

    m_socket = new QUdpSocket(this);
    // Qt calls slots in the order of connection, so the private handlers come before the link's
    // public signals. When listeners hear connected, the timer has stopped; on an error the socket
    // is already aborted.
    connect(m_socket, &QUdpSocket::connected, this, &TibboConfig::_connected);
    connect(m_socket, &QUdpSocket::disconnected, this, &TibboConfig::_disconnected);
    connect(m_socket, &QUdpSocket::errorOccurred, this, &TibboConfig::_error);
    connect(m_socket, &QUdpSocket::connected, this, &TibboConfig::connected);
    connect(m_socket, &QUdpSocket::disconnected, this, &TibboConfig::disconnected);
    connect(m_socket, &QUdpSocket::errorOccurred, this, qOverload<QAbstractSocket::SocketError>(&TibboConfig::error));
}

QString TibboConfig::fmtOutput() const
{
    return QStringLiteral("[TibboConfig|%1|%2] ").arg(m_host).arg(m_port);
}

void TibboConfig::connectToHost()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" connecting"));
    // Started before the socket connects, so that _connected() cannot run first and leave a timer
    // behind that would abort a good connection.
    m_connectTimer->start();
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite);
}

void TibboConfig::connectToHost(const QString& host, unsigned short port)
{
    m_host = host;
    m_port = port;
    connectToHost();
}

void TibboConfig::disconnectFromHost()
{
    m_socket->disconnectFromHost();
}

void TibboConfig::_connected()
{
    // UDP has no handshake: connected means that the host was resolved and the peer set, not that
    // the device server answers. A silent one is noticed only by a command's time-out.
    m_connectTimer->stop();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("connected"));
}

void TibboConfig::_disconnected()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("disconnected"));
}

void TibboConfig::_connectTimeout()
{
    m_connectTimer->stop();
    // Aborting before the signal leaves the socket unconnected, so a listener may call
    // connectToHost() from its slot.
    m_socket->abort();
    emit error(true, QStringLiteral("Connection timeout."));
}

void TibboConfig::_error(QAbstractSocket::SocketError)
{
    m_connectTimer->stop();
    // Copied first because closing the socket in abort() resets its error string.
    const QString text = m_socket->errorString();
    m_socket->abort();
    emit error(true, text);
}

void TibboConfig::adopt(TibboCmd* cmd)
{
    const QMetaObject* meta = cmd->metaObject();
    // Begins after TibboCmd's own methods. From 0 the loop would also pair QObject's destroyed,
    // and a deleted command would look like a deleted link; busy and finished would be connected
    // before the start.
    for (int i = TibboCmd::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod signal = meta->method(i);
        // Compares the whole signature: firmware(QString) finds the link's signal, not its slot
        // firmware(). Slots such as start() give -1 and are passed over.
        const int mine = metaObject()->indexOfSignal(signal.methodSignature().constData());
        if (signal.methodType() == QMetaMethod::Signal && mine >= 0)
            connect(cmd, signal, this, metaObject()->method(mine));
    }
    connect(cmd, &TibboCmd::started, this, &TibboConfig::cmdStarted);
}

// A command reports to the link from its start: one whose log-in was refused never started, and only the
// log-in's outcome reaches the link.
void TibboConfig::cmdStarted(TibboCmd* cmd)
{
    // cmd may be the log-in that an adopted command runs first, so the connections are made on the
    // argument. A second started() from one object would double its reports.
    connect(cmd, &TibboCmd::busy, this, &TibboConfig::busy);
    connect(cmd, &TibboCmd::finished, this, &TibboConfig::finished);
}

// Each command object starts itself, reports through this link's signals and deletes itself.

void TibboConfig::login()
{
    adopt(new TibboCmdLogIn(this, true, false));
}

void TibboConfig::logout()
{
    adopt(new TibboCmdLogOut(this, true));
}

void TibboConfig::firmware()
{
    // The slot firmware() asks and the signal firmware(QString) answers; connecting by member
    // pointer needs qOverload to tell them apart.
    adopt(new TibboCmdFirmware(this));
}

void TibboConfig::echo()
{
    adopt(new TibboCmdEcho(this, true));
}

void TibboConfig::status()
{
    adopt(new TibboCmdStatus(this, true));
}

void TibboConfig::reboot()
{
    // Ends without an error when no reply comes, so finished does not prove that the restart is
    // over.
    adopt(new TibboCmdReboot(this, true));
}

void TibboConfig::buzz()
{
    adopt(new TibboCmdBuzz(this));
}

void TibboConfig::init()
{
    adopt(new TibboCmdInit(this, true));
}

void TibboConfig::ip()
{
    adopt(new TibboCmdNetGetIP(this));
}

void TibboConfig::setIP(const QString& value)
{
    adopt(new TibboCmdNetSetIP(value, this));
}

void TibboConfig::ownerName()
{
    adopt(new TibboCmdNetGetOwnerName(this));
}

void TibboConfig::setOwnerName(const QString& value)
{
    adopt(new TibboCmdNetSetOwnerName(value, this));
}

void TibboConfig::deviceName()
{
    adopt(new TibboCmdNetGetDeviceName(this));
}

void TibboConfig::setDeviceName(const QString& value)
{
    adopt(new TibboCmdNetSetDeviceName(value, this));
}

void TibboConfig::port()
{
    adopt(new TibboCmdNetGetPort(this));
}

void TibboConfig::setPort(const QString& value)
{
    adopt(new TibboCmdNetSetPort(value, this, true));
}

void TibboConfig::conTimeout()
{
    adopt(new TibboCmdConGetTimeout(this));
}

void TibboConfig::setConTimeout(const QString& value)
{
    adopt(new TibboCmdConSetTimeout(value, this, true));
}

void TibboConfig::protocol()
{
    adopt(new TibboCmdConGetProtocol(this));
}

void TibboConfig::setProtocol(const QString& value)
{
    adopt(new TibboCmdConSetProtocol(value, this, true));
}

void TibboConfig::routingMode()
{
    adopt(new TibboCmdConGetRoutingMode(this));
}

void TibboConfig::setRoutingMode(const QString& value)
{
    adopt(new TibboCmdConSetRoutingMode(value, this, true));
}

void TibboConfig::flowControl()
{
    adopt(new TibboCmdSerGetFlowControl(this));
}

void TibboConfig::setFlowControl(const QString& value)
{
    adopt(new TibboCmdSerSetFlowControl(value, this, true));
}

void TibboConfig::baudRate()
{
    adopt(new TibboCmdSerGetBaudRate(this));
}

void TibboConfig::setBaudRate(const QString& value)
{
    // As with the other setters, success is told by finished alone; reading the value back takes a
    // separate baudRate() request.
    adopt(new TibboCmdSerSetBaudRate(value, this, true));
}
