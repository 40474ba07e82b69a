// The link proxy between real sockets on loopback: a test's client on one side and a target server of the
// test's own on the other, each fault seen from both ends.

#include "linkproxy.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Every byte depends on its offset, so a lost, doubled or reordered chunk shows.
QByteArray pattern(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((quint32(i) * 2654435761u + seed) >> 24);
    return bytes;
}

// One end of the link as its peer sees it.
struct End
{
    QTcpSocket* socket = nullptr;
    QByteArray received;
    bool ended = false; // the socket went from connected (or connecting) to unconnected
    QObject watching; // ends the watch with the End, whoever owns the socket

    void attach(QTcpSocket* s)
    {
        socket = s;
        if (s->isOpen())
            received = s->readAll(); // an accepted socket may have read before it is attached
        QObject::connect(s, &QTcpSocket::readyRead, &watching, [this] { received += socket->readAll(); });
        QObject::connect(s, &QTcpSocket::stateChanged, &watching, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState) {
                received += socket->readAll();
                ended = true;
            }
        });
    }
    bool connected() const { return !ended && socket->state() == QAbstractSocket::ConnectedState; }

    // Runs the event loop until `size` bytes are here, looking again at each arrival. QTRY_* would sleep
    // between turns of the loop, and the proxy shares that loop.
    bool receive(int size)
    {
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        const auto check = [&] {
            if (received.size() >= size)
                loop.quit();
        };
        const QMetaObject::Connection arrivals = QObject::connect(socket, &QTcpSocket::readyRead, &loop, check);
        if (received.size() < size)
            loop.exec();
        QObject::disconnect(arrivals);
        return received.size() >= size;
    }
};

// A target server of the test's own behind a proxy, all in the test's thread.
class Site
{
public:
    Site()
    {
        m_server.listen(QHostAddress::LocalHost);
        proxy = std::make_unique<LinkProxy>(QStringLiteral("127.0.0.1"), m_server.serverPort());
    }

    void connectClient(End& client)
    {
        client.attach(new QTcpSocket(&m_sockets));
        client.socket->connectToHost(QHostAddress::LocalHost, proxy->port());
    }
    // The target's next connection, once the proxy has made it.
    bool accept(End& target)
    {
        if (!QTest::qWaitFor([this] { return m_server.hasPendingConnections(); }, 30000))
            return false;
        target.attach(m_server.nextPendingConnection());
        return true;
    }
    bool link(End& client, End& target)
    {
        connectClient(client);
        return accept(target) && QTest::qWaitFor([&] { return client.connected(); }, 30000);
    }
    bool targetHasPending() const { return m_server.hasPendingConnections(); }

    std::unique_ptr<LinkProxy> proxy;

private:
    QTcpServer m_server;
    QObject m_sockets;
};

// A message each way, so the link is known to forward.
bool exchange(End& client, End& target)
{
    client.received.clear();
    target.received.clear();
    client.socket->write("ping");
    target.socket->write("pong");
    return QTest::qWaitFor([&] { return target.received == "ping" && client.received == "pong"; }, 30000);
}

// Reads exactly `size` bytes without an event loop.
QByteArray readBlocking(QTcpSocket& socket, int size)
{
    QByteArray bytes;
    while (bytes.size() < size && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(30000)))
        bytes += socket.read(size - bytes.size());
    return bytes;
}

} // namespace

class tst_LinkProxy : public QObject
{
    Q_OBJECT

private slots:
    void forwardsBothWaysInOrder();
    void dropDisconnectsBothEnds();
    void stallIsSilenceThenEverything();
    void stallHoldsNewConnectionsAndEnds();
    void halfOpen_data();
    void halfOpen();
    void runsInAThreadOfItsOwn();
};

void tst_LinkProxy::forwardsBothWaysInOrder()
{
    Site site;
    QSignalSpy opened(site.proxy.get(), &LinkProxy::connectionOpened);
    End client, target;
    QVERIFY(site.link(client, target));
    QCOMPARE(opened.count(), 1);

    const QByteArray up = pattern(8 << 20, 1);
    const QByteArray down = pattern(8 << 20, 2);
    client.socket->write(up);
    target.socket->write(down);
    QVERIFY(target.receive(up.size()));
    QVERIFY(client.receive(down.size()));
    QVERIFY(target.received == up);
    QVERIFY(client.received == down);
    QCOMPARE(site.proxy->bytesTo(LinkProxy::Side::Target), up.size());
    QCOMPARE(site.proxy->bytesTo(LinkProxy::Side::Client), down.size());

    // A peer that closes right after writing: the far end gets every byte, then the end.
    QSignalSpy ended(site.proxy.get(), &LinkProxy::connectionEnded);
    const QByteArray tail = pattern(1 << 20, 3);
    client.socket->write(tail);
    client.socket->disconnectFromHost();
    QTRY_VERIFY(target.ended);
    QVERIFY(target.received == up + tail);
    QTRY_COMPARE(ended.count(), 2);
}

void tst_LinkProxy::dropDisconnectsBothEnds()
{
    Site site;
    End client, target;
    QVERIFY(site.link(client, target));
    QSignalSpy ended(site.proxy.get(), &LinkProxy::connectionEnded);

    site.proxy->drop();
    QTRY_VERIFY(client.ended);
    QTRY_VERIFY(target.ended);
    QCOMPARE(ended.count(), 2);

    // Until resumed, a new connection ends at once and never reaches the target.
    End late;
    site.connectClient(late);
    QTRY_VERIFY(late.ended);
    QVERIFY(!site.targetHasPending());

    site.proxy->resume();
    End again, againTarget;
    QVERIFY(site.link(again, againTarget));
    QVERIFY(exchange(again, againTarget));
}

void tst_LinkProxy::stallIsSilenceThenEverything()
{
    Site site;
    End client, target;
    QVERIFY(site.link(client, target));
    QVERIFY(exchange(client, target));
    client.received.clear();
    target.received.clear();
    const qint64 toTarget = site.proxy->bytesTo(LinkProxy::Side::Target);
    const qint64 toClient = site.proxy->bytesTo(LinkProxy::Side::Client);

    site.proxy->stall(true);
    // More than the sockets' buffers on the way can hold, so only TCP's flow control keeps it back.
    const QByteArray up = pattern(32 << 20, 4);
    const QByteArray down = pattern(32 << 20, 5);
    client.socket->write(up);
    target.socket->write(down);
    QTest::qWait(300);
    QVERIFY(client.connected());
    QVERIFY(target.connected());
    QVERIFY(client.received.isEmpty());
    QVERIFY(target.received.isEmpty());
    QCOMPARE(site.proxy->bytesTo(LinkProxy::Side::Target), toTarget);
    QCOMPARE(site.proxy->bytesTo(LinkProxy::Side::Client), toClient);
    QVERIFY(client.socket->bytesToWrite() > 0);
    QVERIFY(target.socket->bytesToWrite() > 0);

    site.proxy->stall(false);
    QVERIFY(target.receive(up.size()));
    QVERIFY(client.receive(down.size()));
    QVERIFY(target.received == up);
    QVERIFY(client.received == down);
}

void tst_LinkProxy::stallHoldsNewConnectionsAndEnds()
{
    Site site;
    End client, target;
    QVERIFY(site.link(client, target));
    site.proxy->stall(true);

    // An end during the stall waits behind the bytes before it; a new connection waits for the target.
    const QByteArray last = pattern(4096, 6);
    client.socket->write(last);
    client.socket->disconnectFromHost();
    End late;
    site.connectClient(late);
    QTRY_VERIFY(late.connected());
    late.socket->write("late");
    QTest::qWait(300);
    QVERIFY(target.connected());
    QVERIFY(target.received.isEmpty());
    QVERIFY(!site.targetHasPending());

    site.proxy->resume();
    QTRY_VERIFY(target.ended);
    QCOMPARE(target.received, last);
    End lateTarget;
    QVERIFY(site.accept(lateTarget));
    QTRY_COMPARE(lateTarget.received, QByteArray("late"));
    QVERIFY(exchange(late, lateTarget));
}

void tst_LinkProxy::halfOpen_data()
{
    QTest::addColumn<LinkProxy::Side>("side");
    QTest::addRow("client side cut") << LinkProxy::Side::Client;
    QTest::addRow("target side cut") << LinkProxy::Side::Target;
}

void tst_LinkProxy::halfOpen()
{
    QFETCH(LinkProxy::Side, side);
    Site site;
    End client, target;
    QVERIFY(site.link(client, target));
    QVERIFY(exchange(client, target));
    client.received.clear();
    target.received.clear();
    End& cut = side == LinkProxy::Side::Client ? client : target;
    End& left = side == LinkProxy::Side::Client ? target : client;
    QSignalSpy ended(site.proxy.get(), &LinkProxy::connectionEnded);
    const qint64 forwarded
        = site.proxy->bytesTo(LinkProxy::Side::Client) + site.proxy->bytesTo(LinkProxy::Side::Target);

    site.proxy->halfOpen(side);
    QTRY_VERIFY(cut.ended);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(1).value<LinkProxy::Side>(), side);
    // The end left open writes into the void and hears nothing; so does a connection made meanwhile.
    left.socket->write(pattern(64 * 1024, 7));
    End late;
    site.connectClient(late);
    QTest::qWait(300);
    QVERIFY(left.connected());
    QVERIFY(left.received.isEmpty());
    QVERIFY(cut.received.isEmpty());
    QCOMPARE(site.proxy->bytesTo(LinkProxy::Side::Client) + site.proxy->bytesTo(LinkProxy::Side::Target), forwarded);
    QVERIFY(!site.targetHasPending());
    if (side == LinkProxy::Side::Client)
        QTRY_VERIFY(late.ended);
    else
        QVERIFY(late.connected());
    QCOMPARE(ended.count(), side == LinkProxy::Side::Client ? 2 : 1);

    // New connections are forwarded again; the half-open one stays so.
    site.proxy->resume();
    End again, againTarget;
    QVERIFY(site.link(again, againTarget));
    QVERIFY(exchange(again, againTarget));
    QVERIFY(left.connected());
    QVERIFY(left.received.isEmpty());
}

void tst_LinkProxy::runsInAThreadOfItsOwn()
{
    // The test's thread blocks on its sockets, as a peer making blocking calls does.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QThread thread;
    auto* proxy = new LinkProxy(QStringLiteral("127.0.0.1"), server.serverPort());
    proxy->moveToThread(&thread);
    connect(&thread, &QThread::finished, proxy, &QObject::deleteLater);
    thread.start();
    auto stop = qScopeGuard([&] {
        thread.quit();
        thread.wait();
    });

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, proxy->port());
    QVERIFY(client.waitForConnected(30000));
    QVERIFY(server.waitForNewConnection(30000));
    QTcpSocket* target = server.nextPendingConnection();
    client.write("ping");
    QVERIFY(client.waitForBytesWritten(30000));
    QCOMPARE(readBlocking(*target, 4), QByteArray("ping"));
    target->write("pong");
    QVERIFY(target->waitForBytesWritten(30000));
    QCOMPARE(readBlocking(client, 4), QByteArray("pong"));
    QCOMPARE(proxy->bytesTo(LinkProxy::Side::Target), 4);
    QCOMPARE(proxy->bytesTo(LinkProxy::Side::Client), 4);

    proxy->drop(); // carried out in the proxy's thread before it returns
    QVERIFY(client.waitForDisconnected(30000));
    QVERIFY(target->waitForDisconnected(30000));
}

QTEST_GUILESS_MAIN(tst_LinkProxy)
#include "tst_linkproxy.moc"
