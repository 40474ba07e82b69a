#include "linkproxy.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Each socket reads at most this much ahead of the proxy, so what the proxy leaves unread stays with TCP and
// holds the sender back; and the proxy reads no further while this much waits to be written to the other side.
constexpr qint64 readAhead = 64 * 1024;
constexpr qint64 writeBehind = 256 * 1024;

LinkProxy::Side other(LinkProxy::Side side)
{
    return side == LinkProxy::Side::Client ? LinkProxy::Side::Target : LinkProxy::Side::Client;
}

} // namespace

// One accepted connection and the one it opens to the target. A side whose peer closes passes its end on to
// the other side after the last of its bytes, as TCP would end to end.
class LinkProxy::Connection : public QObject
{
public:
    Connection(LinkProxy* proxy, int id, QTcpSocket* client)
        : QObject(proxy)
        , m_proxy(proxy)
        , m_id(id)
    {
        client->setParent(this);
        watch(Side::Client, client);
    }

    // Connects the target side, once, unless the connection is held.
    void open()
    {
        if (m_stalled || m_severed || socket(Side::Target) || ended(Side::Client))
            return;
        auto* target = new QTcpSocket(this);
        watch(Side::Target, target);
        connect(target, &QTcpSocket::connected, this, [this] { pumpBoth(); });
        target->connectToHost(m_proxy->m_targetHost, m_proxy->m_targetPort);
    }

    void setStalled(bool on)
    {
        m_stalled = on;
        open();
        pumpBoth();
    }

    // Forwards nothing more and aborts `side`; the other side stays as it is, open and silent.
    void sever(Side side)
    {
        m_severed = true;
        if (QTcpSocket* s = socket(side))
            s->abort();
    }

    bool finished() const { return ended(Side::Client) && (!socket(Side::Target) || ended(Side::Target)); }

private:
    QTcpSocket* socket(Side side) const { return m_sockets[int(side)]; }
    bool ended(Side side) const { return m_ended[int(side)]; }

    void watch(Side side, QTcpSocket* s)
    {
        m_sockets[int(side)] = s;
        s->setReadBufferSize(readAhead);
        connect(s, &QTcpSocket::readyRead, this, [this, side] { pump(side); });
        connect(s, &QTcpSocket::bytesWritten, this, [this, side] { pump(other(side)); });
        connect(s, &QTcpSocket::stateChanged, this, [this, side](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState)
                end(side);
        });
    }

    // Forwards what `from` has read to the other side, as far as the other side takes it, and passes on the
    // end of `from` once nothing of it is left.
    void pump(Side from)
    {
        QTcpSocket* source = socket(from);
        QTcpSocket* sink = socket(other(from));
        if (m_stalled || m_severed || !source || !sink || sink->state() != QAbstractSocket::ConnectedState)
            return;
        while (source->bytesAvailable() > 0 && sink->bytesToWrite() < writeBehind) {
            const QByteArray chunk = source->read(readAhead);
            sink->write(chunk);
            m_proxy->m_bytesTo[int(other(from))] += chunk.size();
        }
        if (ended(from) && source->bytesAvailable() == 0)
            sink->disconnectFromHost();
    }

    void pumpBoth()
    {
        pump(Side::Client);
        pump(Side::Target);
    }

    void end(Side side)
    {
        if (ended(side))
            return;
        m_ended[int(side)] = true;
        emit m_proxy->connectionEnded(m_id, side);
        QTcpSocket* peer = socket(other(side));
        if (peer && !m_severed && peer->state() != QAbstractSocket::ConnectedState)
            peer->abort(); // the target was still being connected
        else
            pump(side);
        if (finished())
            m_proxy->forget(m_id);
    }

    LinkProxy* m_proxy;
    int m_id;
    QTcpSocket* m_sockets[2] {};
    bool m_ended[2] {};
    bool m_stalled = false;
    bool m_severed = false;
};

LinkProxy::LinkProxy(const QString& targetHost, quint16 targetPort, quint16 port, QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_targetHost(targetHost)
    , m_targetPort(targetPort)
{
    qRegisterMetaType<LinkProxy::Side>();
    if (!QHostAddress(targetHost).isLoopback() && targetHost != QLatin1String("localhost")) {
        qWarning("LinkProxy: %s is not a loopback address", qPrintable(targetHost));
        return;
    }
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qWarning("LinkProxy: cannot listen on port %u: %s", port, qPrintable(m_server->errorString()));
        return;
    }
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &LinkProxy::accept);
}

void LinkProxy::drop()
{
    inOwnThread([this] { setFault(Fault::Dropped); });
}

void LinkProxy::stall(bool on)
{
    if (!on) {
        resume();
        return;
    }
    inOwnThread([this] { setFault(Fault::Stalled); });
}

void LinkProxy::halfOpen(Side side)
{
    inOwnThread([this, side] {
        m_halfOpenSide = side;
        setFault(Fault::HalfOpen);
    });
}

void LinkProxy::resume()
{
    inOwnThread([this] { setFault(Fault::None); });
}

void LinkProxy::setFault(Fault fault)
{
    m_fault = fault;
    // A connection that ends on the way leaves m_connections, so the loop runs over a copy.
    const QList<Connection*> connections = m_connections.values();
    for (Connection* connection : connections)
        applyFault(connection);
}

void LinkProxy::accept()
{
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        const int id = ++m_lastId;
        auto* connection = new Connection(this, id, client);
        m_connections.insert(id, connection);
        emit connectionOpened(id);
        applyFault(connection);
    }
}

void LinkProxy::applyFault(Connection* connection)
{
    switch (m_fault) {
    case Fault::None:
        connection->setStalled(false);
        break;
    case Fault::Stalled:
        connection->setStalled(true);
        break;
    case Fault::Dropped:
        connection->sever(Side::Client);
        connection->sever(Side::Target);
        break;
    case Fault::HalfOpen:
        connection->sever(m_halfOpenSide);
        break;
    }
}

void LinkProxy::forget(int id)
{
    if (Connection* connection = m_connections.take(id))
        connection->deleteLater();
}

void LinkProxy::inOwnThread(const std::function<void()>& action)
{
    if (QThread::currentThread() == thread())
        action();
    else
        QMetaObject::invokeMethod(this, action, Qt::BlockingQueuedConnection);
}
