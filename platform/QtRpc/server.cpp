#include "server.h"

#include "serverconnection_p.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcServer)

namespace QtRpc {

namespace {

// Lets written output leave until the time is up, taking turns between the connections, so that a
// client that does not read costs the others one short slice per turn, and the whole wait is bounded.
void drainOutput(const QList<QPointer<ServerConnection>>& connections, int msecs)
{
    constexpr qint64 slice = 20; // ms
    const QDeadlineTimer deadline(msecs);
    bool pending = true;
    while (pending && !deadline.hasExpired()) {
        pending = false;
        for (const QPointer<ServerConnection>& connection : connections) {
            QTcpSocket* socket = connection ? connection->socket() : nullptr;
            if (!socket || socket->state() == QAbstractSocket::UnconnectedState || socket->bytesToWrite() == 0)
                continue;
            pending = true;
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return;
            socket->waitForBytesWritten(int(qMin(left, slice)));
        }
    }
}

} // namespace

Server::Server(QObject* parent)
    : QObject(parent)
    , m_listener(new QTcpServer(this))
{
    connect(m_listener, &QTcpServer::newConnection, this, &Server::accept);
}

Server::~Server()
{
    close();
}

void Server::registerService(const QString& name, const Factory& factory)
{
    m_factories.insert(name, factory);
}

bool Server::listen(const QHostAddress& address, quint16 port)
{
    if (!m_listener->listen(address, port))
        return false;
#ifdef Q_OS_UNIX
    // Qt queues 50 connections in the kernel; a host that reconnects the moment it is refused keeps
    // such a queue full, and the connection requests of other clients are then dropped unseen.
    // Listening again on the socket only enlarges its queue.
    ::listen(int(m_listener->socketDescriptor()), SOMAXCONN);
#endif
    return true;
}

quint16 Server::serverPort() const
{
    return m_listener->serverPort();
}

QString Server::errorString() const
{
    return m_listener->errorString();
}

void Server::close()
{
    m_listener->close();
    QList<QPointer<ServerConnection>> connections;
    for (ServerConnection* connection : qAsConst(m_connections)) {
        connection->shut(QStringLiteral("Server shutting down"), true);
        connections.append(connection);
    }
    drainOutput(connections, m_limits.closeTimeout);
    // An instance's disconnected() may reach back into the server, so each connection is looked up again.
    for (const QPointer<ServerConnection>& connection : qAsConst(connections)) {
        if (connection)
            connection->dispose();
    }
}

void Server::accept()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        if (!makeRoomForHandshake(remoteHost(socket))) {
            qCDebug(lcServer, "connection from %s refused: no room for its handshake",
                qPrintable(remoteHost(socket).toString()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new ServerConnection(this, socket);
        m_connections.append(connection);
        connect(connection, &QObject::destroyed, this, [this, connection] {
            m_connections.removeOne(connection);
            emit connectionCountChanged(m_connections.size());
        });
        emit connectionCountChanged(m_connections.size());
    }
}

QString Server::admission(const QHostAddress& peer) const
{
    int established = 0;
    int fromPeer = 0;
    for (const ServerConnection* connection : qAsConst(m_connections)) {
        if (connection->isEstablished()) {
            ++established;
            fromPeer += connection->peer() == peer ? 1 : 0;
        }
    }
    if (established >= m_limits.maxConnections)
        return QStringLiteral("all %1 places are taken").arg(m_limits.maxConnections);
    if (fromPeer >= m_limits.maxConnectionsPerAddress && !m_limits.uncappedAddresses.contains(peer))
        return QStringLiteral("its address holds %1 places already").arg(fromPeer);
    return QString();
}

void Server::logRefusal(const QHostAddress& peer, const QString& what)
{
    const QString line = m_refusals.pass(QStringLiteral("connection from %1 %2").arg(peer.toString(), what));
    if (!line.isNull())
        qCWarning(lcServer, "%s", qPrintable(line));
}

// A host at its own cap is refused. When all handshake places are taken, the host holding the most
// loses its oldest handshake: a client whose host holds none always gets a place. A full server still
// takes the handshake, so that the client hears why it is refused.
bool Server::makeRoomForHandshake(const QHostAddress& peer)
{
    QHash<QHostAddress, int> handshakes;
    int total = 0;
    for (const ServerConnection* connection : qAsConst(m_connections)) {
        if (connection->inHandshake()) {
            ++handshakes[connection->peer()];
            ++total;
        }
    }
    if (handshakes.value(peer) >= m_limits.maxHandshakesPerAddress)
        return false;
    if (total < m_limits.maxHandshakes)
        return true;
    int most = 0;
    for (int count : qAsConst(handshakes))
        most = qMax(most, count);
    for (ServerConnection* connection : qAsConst(m_connections)) {
        if (connection->inHandshake() && handshakes.value(connection->peer()) == most) {
            connection->end(QStringLiteral("Too many handshakes"), false);
            break;
        }
    }
    return true;
}

void Server::held(qint64 delta)
{
    m_held += delta;
    if (m_held > m_limits.memoryBudget)
        shed();
}

void Server::shed()
{
    QList<ServerConnection*> holders;
    for (ServerConnection* connection : qAsConst(m_connections)) {
        if (connection->isOpen() && connection->held() > 0)
            holders.append(connection);
    }
    std::sort(holders.begin(), holders.end(),
        [](const ServerConnection* a, const ServerConnection* b) { return a->held() > b->held(); });
    const qint64 total = m_held;
    for (ServerConnection* connection : qAsConst(holders)) {
        if (m_held <= m_limits.memoryBudget)
            return;
        qCWarning(lcServer,
            "dropped the connection from %s holding %lld bytes: all connections held %lld bytes, over "
            "the budget of %lld",
            qPrintable(connection->peer().toString()), connection->held(), total, m_limits.memoryBudget);
        connection->end(QStringLiteral("Memory budget exceeded"), false);
    }
}

} // namespace QtRpc
