#pragma once

#include "linebudget.h"
#include "qtrpc_global.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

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
        // Input being assembled plus output queued, over all connections; past it the connections that
        // hold the most are dropped. Above one connection's frame and output caps together.
        qint64 memoryBudget = 256LL * 1024 * 1024;
        int handshakeTimeout = 10000; // ms
        int idleTimeout = 120000; // ms without any frame from the client
        // ms an admitted client of an object with functions has for its first call: every client calls at
        // once, and pings alone would keep a place for nothing.
        int firstCallTimeout = 30000;
        int maxConnections = 256; // admitted clients
        // Admitted clients of one address, so that one host cannot take every place. Clients of the
        // addresses listed below it count only towards the total: a gateway in this process (the web
        // bridge) caps the hosts behind it itself.
        int maxConnectionsPerAddress = 64;
        QList<QHostAddress> uncappedAddresses;
        // Connections that have not finished the handshake have caps of their own, so that they never
        // take the places of admitted clients, and one host cannot hold them all.
        int maxHandshakes = 32;
        int maxHandshakesPerAddress = 8;
        int closeTimeout = 1000; // ms close() lets written output leave, for all connections together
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
    // Stops listening and ends every connection: what was written still leaves within the close
    // time-out, then each instance hears disconnected("Server shutting down") and is deleted (an
    // instance whose call is still running, once that call has returned).
    void close();
    int connectionCount() const { return m_connections.size(); }
    // Bytes the connections hold: input being assembled and output not yet taken by the clients.
    qint64 heldBytes() const { return m_held; }

signals:
    void connectionCountChanged(int count);

private:
    friend class ServerConnection;

    void accept();
    bool makeRoomForHandshake(const QHostAddress& peer);
    // Null when the client may be admitted, else why not.
    QString admission(const QHostAddress& peer) const;
    // One warning line for a client refused or dropped for what it did, within the refusals' budget.
    void logRefusal(const QHostAddress& peer, const QString& what);
    // A connection's holding changed by delta bytes; over the budget, the largest holders are dropped.
    void held(qint64 delta);
    void shed();

    QTcpServer* m_listener;
    QHash<QString, Factory> m_factories;
    Limits m_limits;
    QList<ServerConnection*> m_connections; // oldest first
    qint64 m_held = 0;
    LineBudget m_refusals;
};

} // namespace QtRpc
