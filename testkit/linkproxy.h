#pragma once

// A TCP link between two peers on loopback that a test can fault on command. It listens on 127.0.0.1 and
// forwards each connection it accepts (the client side) to the target (the target side), both ways, until
// told to drop the link, stall it or leave it half-open.
//
// Threads: it runs in the thread that makes it, which needs a running event loop. Peers that wait for
// events (QTcpSocket with signals, QTRY_*, other processes) can share the test's thread with it. A peer that
// blocks the test's thread on its socket (a QtRpc blocking call waits without an event loop) needs the proxy
// in a thread of its own: make it, then moveToThread() a started QThread before the first connection, and
// delete it there (deleteLater, then quit the thread). Its controls and counters may be called from any
// thread; a control called from another thread returns once the proxy's thread has carried it out.
// Sharing the test's thread, it forwards only while that thread runs its event loop: QTRY_* and qWait sleep
// between turns, which slows a large transfer; a QEventLoop or QSignalSpy::wait does not.

#include "linkproxy_global.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QTcpServer;
class QTcpSocket;

class LINKPROXY_EXPORT LinkProxy : public QObject
{
    Q_OBJECT
public:
    // The client side is the peer that connected to the proxy, the target side the one it connects to.
    enum class Side { Client, Target };
    Q_ENUM(Side)

    // Listens on 127.0.0.1 at `port` (0: a free one) and forwards to targetHost:targetPort, which must be
    // a loopback address; anything else warns and leaves the proxy not listening.
    LinkProxy(const QString& targetHost, quint16 targetPort, quint16 port = 0, QObject* parent = nullptr);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }

    // Aborts both sides of every current connection: both peers see a disconnect. Until resume(), a new
    // connection is accepted and aborted at once.
    void drop();
    // Stops reading and forwarding both ways, leaving the sockets open: both peers hear nothing, and once
    // the sockets' buffers are full TCP holds the senders back. What was read already is kept and forwarded
    // when the stall ends, and so is the end of a side that closed meanwhile. A new connection is held the
    // same way and reaches the target only when the stall ends. stall(false) is resume().
    void stall(bool on);
    // Aborts `side` of every current connection and keeps the other side open and silent for good: its
    // peer sees nothing at all, as behind a link whose far end vanished. Until resume(), a new connection
    // is treated the same way (the target is not even connected).
    void halfOpen(Side side);
    // Forwards new connections again and lets stalled ones continue. A half-open connection stays so.
    void resume();

    // Bytes forwarded to each side, over every connection so far.
    qint64 bytesTo(Side side) const { return m_bytesTo[int(side)]; }

signals:
    // A peer connected to the proxy; id counts from 1.
    void connectionOpened(int id);
    // One side of a connection ended: its peer closed or reset it, the proxy aborted it, or the target
    // could not be reached.
    void connectionEnded(int id, LinkProxy::Side side);

private:
    class Connection;
    enum class Fault { None, Dropped, Stalled, HalfOpen };

    void setFault(Fault fault);
    void accept();
    void applyFault(Connection* connection);
    void forget(int id);
    void inOwnThread(const std::function<void()>& action);

    QTcpServer* m_server = nullptr;
    QString m_targetHost;
    quint16 m_targetPort = 0;
    quint16 m_port = 0;
    Fault m_fault = Fault::None;
    Side m_halfOpenSide = Side::Client;
    int m_lastId = 0;
    QHash<int, Connection*> m_connections;
    std::atomic<qint64> m_bytesTo[2] {{0}, {0}};
};
