#include "tibboconfig.h"

#include "logtext.h"
#include "tibbocmd.h"

#include <QTimer>
#include <QUdpSocket>

namespace {
constexpr int connectTimeoutMs = 10000;
} // namespace

TibboConfig::TibboConfig(QObject* parent)
    : QObject(parent)
{
    setUp();
}

TibboConfig::TibboConfig(const QString& host, unsigned short port, const QString& password, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_port(port)
    , m_password(password)
{
    setUp();
    connectToHost();
}

void TibboConfig::setUp()
{
    Journal::connectToLog(this);

    m_connectTimer = new QTimer(this);
    m_connectTimer->setInterval(connectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &TibboConfig::_connectTimeout);

    m_socket = new QUdpSocket(this);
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
    m_socket->abort();
    emit error(true, QStringLiteral("Connection timeout."));
}

void TibboConfig::_error(QAbstractSocket::SocketError)
{
    m_connectTimer->stop();
    const QString text = m_socket->errorString();
    m_socket->abort();
    emit error(true, text);
}

// Each command object starts itself, reports through this link's signals and deletes itself.

void TibboConfig::login()
{
    new TibboCmdLogIn(this, true, false);
}

void TibboConfig::logout()
{
    new TibboCmdLogOut(this, true);
}

void TibboConfig::firmware()
{
    new TibboCmdFirmware(this);
}

void TibboConfig::echo()
{
    new TibboCmdEcho(this, true);
}

void TibboConfig::status()
{
    new TibboCmdStatus(this, true);
}

void TibboConfig::reboot()
{
    new TibboCmdReboot(this, true);
}

void TibboConfig::buzz()
{
    new TibboCmdBuzz(this);
}

void TibboConfig::init()
{
    new TibboCmdInit(this, true);
}

void TibboConfig::ip()
{
    new TibboCmdNetGetIP(this);
}

void TibboConfig::setIP(const QString& value)
{
    new TibboCmdNetSetIP(value, this);
}

void TibboConfig::ownerName()
{
    new TibboCmdNetGetOwnerName(this);
}

void TibboConfig::setOwnerName(const QString& value)
{
    new TibboCmdNetSetOwnerName(value, this);
}

void TibboConfig::deviceName()
{
    new TibboCmdNetGetDeviceName(this);
}

void TibboConfig::setDeviceName(const QString& value)
{
    new TibboCmdNetSetDeviceName(value, this);
}

void TibboConfig::port()
{
    new TibboCmdNetGetPort(this);
}

void TibboConfig::setPort(const QString& value)
{
    new TibboCmdNetSetPort(value, this, true);
}

void TibboConfig::conTimeout()
{
    new TibboCmdConGetTimeout(this);
}

void TibboConfig::setConTimeout(const QString& value)
{
    new TibboCmdConSetTimeout(value, this, true);
}

void TibboConfig::protocol()
{
    new TibboCmdConGetProtocol(this);
}

void TibboConfig::setProtocol(const QString& value)
{
    new TibboCmdConSetProtocol(value, this, true);
}

void TibboConfig::routingMode()
{
    new TibboCmdConGetRoutingMode(this);
}

void TibboConfig::setRoutingMode(const QString& value)
{
    new TibboCmdConSetRoutingMode(value, this, true);
}

void TibboConfig::flowControl()
{
    new TibboCmdSerGetFlowControl(this);
}

void TibboConfig::setFlowControl(const QString& value)
{
    new TibboCmdSerSetFlowControl(value, this, true);
}

void TibboConfig::baudRate()
{
    new TibboCmdSerGetBaudRate(this);
}

void TibboConfig::setBaudRate(const QString& value)
{
    new TibboCmdSerSetBaudRate(value, this, true);
}
