#pragma once

#include "qtrpc_global.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>

#include <functional>

class QTcpServer;

namespace QtRpc {

class ServerConnection;
class ServiceProxy;

// Publishes service objects on a TCP port: every connection that names a registered service gets
// its own instance, made by that service's factory in the server's thread.
class QTRPC_EXPORT Server : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int helloFrameSize = 64 * 1024; // before the client is admitted
        int frameSize = 16 * 1024 * 1024; // a call from an admitted client
        qint64 outputQueue = 64LL * 1024 * 1024; // bytes not yet taken by a client that stopped reading
        int handshakeTimeout = 10000; // ms
        int idleTimeout = 120000; // ms without any frame from the client
        int maxConnections = 256;
    };
    using Factory = std::function<ServiceProxy*()>;

    explicit Server(QObject* parent = nullptr);
    // Ends every connection as close() does.
    ~Server() override;

    template<class T> void registerService(const QString& name)
    {
        registerService(name, [] { return new T(nullptr); });
    }
    void registerService(const QString& name, const Factory& factory);
    Factory factory(const QString& name) const { return m_factories.value(name); }

    void setLimits(const Limits& limits) { m_limits = limits; }
    Limits limits() const { return m_limits; }

    bool listen(const QHostAddress& address = QHostAddress::Any, quint16 port = 0);
    quint16 serverPort() const;
    QString errorString() const;
    // Stops listening and ends every connection: what was written still leaves, then each instance
    // hears disconnected("Server shutting down") and is deleted.
    void close();
    int connectionCount() const { return m_connections.size(); }

signals:
    void connectionCountChanged(int count);

private:
    void accept();

    QTcpServer* m_listener;
    QHash<QString, Factory> m_factories;
    Limits m_limits;
    QSet<ServerConnection*> m_connections;
};

} // namespace QtRpc
