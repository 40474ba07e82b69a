#include "server.h"

#include "serverconnection.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace QtRpc {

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
    return m_listener->listen(address, port);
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
    const QSet<ServerConnection*> connections = m_connections;
    for (ServerConnection* connection : connections)
        connection->end(QStringLiteral("Server shutting down"), true, true);
}

void Server::accept()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        if (m_connections.size() >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new ServerConnection(this, socket);
        m_connections.insert(connection);
        connect(connection, &QObject::destroyed, this, [this, connection] {
            m_connections.remove(connection);
            emit connectionCountChanged(m_connections.size());
        });
        emit connectionCountChanged(m_connections.size());
    }
}

} // namespace QtRpc
