// Connections from admission to their end: authentication, disconnection on either side,
// reconnection, threads, asynchronous connects, time-outs and the keep-alive.
#include "logcatcher.h"
#include "rawpeer.h"
#include "rpctestservice.h"
#include "warningguard.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <memory>

using QtRpc::ClientProxy;
using QtRpc::ReturnValue;

namespace {

int count(int ServiceRecord::*field)
{
    return ServiceRecord::instance().read([field](ServiceRecord& r) { return r.*field; });
}

QStringList reasons()
{
    return ServiceRecord::instance().read([](ServiceRecord& r) { return r.reasons; });
}

QStringList history()
{
    return ServiceRecord::instance().read([](ServiceRecord& r) { return r.history; });
}

// Test services whose connections run a keep-alive of their own from the start.
QtRpc::Server::Factory keepingAlive(int pingMsecs, int deadMsecs)
{
    return [pingMsecs, deadMsecs] {
        auto* service = new TestService;
        service->setKeepAlive(pingMsecs, deadMsecs);
        return service;
    };
}

} // namespace

// Receives the outcome of an asynchronous connect.
class ConnectReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QPair<uint, ReturnValue>> outcomes;

public slots:
    void onConnected(uint request, ReturnValue value) { outcomes.append({request, value}); }
};

class TstRpcLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void init() { ServiceRecord::instance().reset(); }
    void authentication_data();
    void authentication();
    void linkEnd_data();
    void linkEnd();
    void serviceClosesItsConnection();
    void reconnectGetsNewObject();
    void proxyMovedToAnotherThread();
    void asyncConnect_data();
    void asyncConnect();
    void connectFailures_data();
    void connectFailures();
    void callTimeoutEndsTheLink();
    void keepAliveNoticesSilentService_data();
    void keepAliveNoticesSilentService();
    void idleClientIsDroppedWhilePingingOneStays();
    void serverKeepAliveEndsSilentClient_data();
    void serverKeepAliveEndsSilentClient();
    void busyThreadKeepsTheLink_data();
    void busyThreadKeepsTheLink();
    void serverPingsKeepQuietLinkUp_data();
    void serverPingsKeepQuietLinkUp();
    void linkEndsWhileItsCallRuns_data();
    void linkEndsWhileItsCallRuns();
    void closeIsBoundedWithClientsThatDoNotRead();
};

void TstRpcLifecycle::authentication_data()
{
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::addRow("no credentials") << QString() << true << QString() << QString();
    QTest::addRow("right password") << QStringLiteral("alice:secret") << true << QStringLiteral("alice")
                                    << QStringLiteral("secret");
    QTest::addRow("wrong password") << QStringLiteral("alice:nope") << false << QStringLiteral("alice")
                                    << QStringLiteral("nope");
    QTest::addRow("unknown user") << QStringLiteral("bob:secret") << false << QStringLiteral("bob")
                                  << QStringLiteral("secret");
}

void TstRpcLifecycle::authentication()
{
    QFETCH(QString, userInfo);
    QFETCH(bool, admitted);
    QFETCH(QString, user);
    QFETCH(QString, password);

    ServerThread server;
    TestProxy proxy;
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    const ReturnValue outcome = proxy.connect(server.url(userInfo));
    QCOMPARE(ServiceRecord::instance().read([](ServiceRecord& r) { return r.lastUser; }), user);
    QCOMPARE(ServiceRecord::instance().read([](ServiceRecord& r) { return r.lastPassword; }), password);
    QCOMPARE(outcome.isError(), !admitted);
    if (admitted) {
        QCOMPARE(proxy.state(), ClientProxy::Connected);
        QCOMPARE(proxy.echo(1).toInt(), 1);
        return;
    }
    QCOMPARE(outcome.errNumber(), int(QtRpc::AuthRefused));
    QCOMPARE(proxy.state(), ClientProxy::Disconnected);
    // The refused instance is deleted without ever hearing disconnected().
    QTRY_COMPARE(count(&ServiceRecord::destroyed), 1);
    QCOMPARE(reasons(), QStringList());
    QCOMPARE(gone.count(), 0);
    // A refused client may come back with other credentials.
    QVERIFY(!proxy.connect(server.url()).isError());
    QCOMPARE(proxy.echo(2).toInt(), 2);
}

void TstRpcLifecycle::linkEnd_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("reason");
    QTest::addRow("client calls disconnect()") << 0 << QStringLiteral("The remote host closed the connection");
    QTest::addRow("client proxy deleted") << 1 << QStringLiteral("The remote host closed the connection");
    QTest::addRow("server closes") << 2 << QStringLiteral("Server shutting down");
}

void TstRpcLifecycle::linkEnd()
{
    QFETCH(int, how);
    QFETCH(QString, reason);

    ServerThread server;
    auto proxy = std::make_unique<TestProxy>();
    QVERIFY(!proxy->connect(server.url()).isError());
    QSignalSpy gone(proxy.get(), &ClientProxy::disconnected);
    switch (how) {
    case 0:
        proxy->disconnect();
        QCOMPARE(gone.count(), 1); // before disconnect() returns
        break;
    case 1:
        proxy.reset();
        break;
    default:
        server.run([&server] { server.server()->close(); });
        QTRY_COMPARE(gone.count(), 1);
        QCOMPARE(proxy->state(), ClientProxy::Disconnected);
    }
    QTRY_COMPARE(count(&ServiceRecord::destroyed), 1);
    QCOMPARE(reasons(), QStringList {reason});
    if (proxy) {
        // Nothing more arrives for the ended link, even after a further round trip elsewhere.
        TestProxy other;
        if (how != 2)
            QVERIFY(!other.connect(server.url()).isError());
        QCOMPARE(gone.count(), 1);
        QCOMPARE(proxy->echo(3).errNumber(), int(QtRpc::NotConnected));
    }
}

// The instance's own close: the call's result and every event sent before it still reach the client, then
// the link ends and the instance hears the reason it gave.
void TstRpcLifecycle::serviceClosesItsConnection()
{
    ServerThread server;
    TestProxy proxy;
    QVERIFY(!proxy.connect(server.url()).isError());
    QSignalSpy seq(&proxy, &TestProxy::sigSeq);
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    constexpr int events = 20000;
    QCOMPARE(proxy.burstAndClose(events).toInt(), events);
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(seq.count(), events);
    QCOMPARE(seq.last().first().toInt(), events - 1);
    QTRY_COMPARE(count(&ServiceRecord::destroyed), 1);
    QCOMPARE(reasons(), QStringList {QStringLiteral("Closed by the service")});
}

void TstRpcLifecycle::reconnectGetsNewObject()
{
    ServerThread server;
    TestProxy proxy;
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    QVERIFY(!proxy.connect(server.url()).isError());
    const int first = proxy.instanceId().toInt();
    proxy.disconnect();
    QVERIFY(!proxy.connect(server.url()).isError());
    const int second = proxy.instanceId().toInt();
    QVERIFY(second != first);
    // Connecting a connected proxy closes its link first.
    QVERIFY(!proxy.connect(server.url()).isError());
    const int third = proxy.instanceId().toInt();
    QVERIFY(third != second);
    QCOMPARE(gone.count(), 2);
    QTRY_COMPARE(count(&ServiceRecord::destroyed), 2);
    QCOMPARE(reasons().size(), 2);
}

void TstRpcLifecycle::proxyMovedToAnotherThread()
{
    ServerThread server;
    ThreadRunner worker;
    auto* proxy = new TestProxy;
    proxy->moveToThread(worker.thread());

    ReturnValue connected;
    ReturnValue answer;
    int events = 0;
    QThread* eventThread = nullptr;
    worker.run([&] {
        QObject::connect(proxy, &TestProxy::sigSeq, proxy, [&] {
            ++events;
            eventThread = QThread::currentThread();
        });
        QSignalSpy spy(proxy, &TestProxy::sigSeq);
        connected = proxy->connect(server.url());
        answer = proxy->burst(1);
        spy.wait(5000);
    });
    QVERIFY2(!connected.isError(), qPrintable(connected.errString()));
    QCOMPARE(answer.toInt(), 1);
    QCOMPARE(events, 1);
    QCOMPARE(eventThread, worker.thread());
    // A call from a thread that does not own the proxy is refused, not sent.
    WarningGuard::ignoreMessage(QtWarningMsg, "echo(int) called from a thread that does not own the proxy");
    QCOMPARE(proxy->echo(1).errNumber(), int(QtRpc::WrongThread));

    worker.run([proxy] { delete proxy; });
    QTRY_COMPARE(count(&ServiceRecord::destroyed), 1);
}

void TstRpcLifecycle::asyncConnect_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("error"); // 0: success

    QTest::addRow("admitted") << QStringLiteral("Test") << true << 0;
    QTest::addRow("unknown service") << QStringLiteral("Nope") << true << int(QtRpc::UnknownService);
    QTest::addRow("nothing listens") << QStringLiteral("Test") << false << int(QtRpc::ConnectFailed);
}

void TstRpcLifecycle::asyncConnect()
{
    QFETCH(QString, path);
    QFETCH(bool, listening);
    QFETCH(int, error);

    ServerThread server;
    quint16 port = server.port();
    if (!listening) {
        server.run([&server] { server.server()->close(); });
    }
    TestProxy proxy;
    ConnectReceiver receiver;
    const QUrl url(QStringLiteral("tcp://127.0.0.1:%1/%2").arg(port).arg(path));
    const uint request = proxy.connect(url, &receiver, SLOT(onConnected(uint, ReturnValue))).toUInt();
    QVERIFY(request != 0);
    QCOMPARE(receiver.outcomes.size(), 0); // never from inside connect()
    QTRY_COMPARE(receiver.outcomes.size(), 1);
    QCOMPARE(receiver.outcomes.at(0).first, request);
    const ReturnValue outcome = receiver.outcomes.at(0).second;
    QCOMPARE(outcome.isError(), error != 0);
    QCOMPARE(outcome.errNumber(), error);
    QCOMPARE(proxy.state(), error ? ClientProxy::Disconnected : ClientProxy::Connected);
    if (!error)
        QCOMPARE(proxy.echo(9).toInt(), 9);
}

void TstRpcLifecycle::connectFailures_data()
{
    QTest::addColumn<QString>("url"); // %1: port of a running service, %2: of a closed port, %3: of a silent one
    QTest::addColumn<int>("error");

    QTest::addRow("nothing listens") << QStringLiteral("tcp://127.0.0.1:%2/Test") << int(QtRpc::ConnectFailed);
    QTest::addRow("unknown service") << QStringLiteral("tcp://127.0.0.1:%1/Nope") << int(QtRpc::UnknownService);
    QTest::addRow("not tcp") << QStringLiteral("http://127.0.0.1:%1/Test") << int(QtRpc::BadUrl);
    QTest::addRow("no service name") << QStringLiteral("tcp://127.0.0.1:%1") << int(QtRpc::BadUrl);
    QTest::addRow("no port") << QStringLiteral("tcp://127.0.0.1/Test") << int(QtRpc::BadUrl);
    QTest::addRow("no answer to the handshake")
        << QStringLiteral("tcp://127.0.0.1:%3/Test") << int(QtRpc::ConnectFailed);
}

void TstRpcLifecycle::connectFailures()
{
    QFETCH(QString, url);
    QFETCH(int, error);

    ServerThread server;
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    // Listens, but this thread never accepts: the kernel completes the TCP handshake and nobody speaks.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

    TestProxy proxy;
    proxy.setConnectTimeout(300);
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    url.replace(QLatin1String("%1"), QString::number(server.port()));
    url.replace(QLatin1String("%2"), QString::number(closedPort));
    url.replace(QLatin1String("%3"), QString::number(silent.serverPort()));
    const ReturnValue outcome = proxy.connect(url);
    QVERIFY(outcome.isError());
    QCOMPARE(outcome.errNumber(), error);
    QVERIFY(!outcome.errString().isEmpty());
    QCOMPARE(proxy.state(), ClientProxy::Disconnected);
    QCOMPARE(gone.count(), 0);
}

void TstRpcLifecycle::callTimeoutEndsTheLink()
{
    SilentService silent;
    TestProxy proxy;
    proxy.setCallTimeout(300);
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    QVERIFY(!proxy.connect(silent.url()).isError());
    const ReturnValue answer = proxy.echo(1);
    QCOMPARE(answer.errNumber(), int(QtRpc::CallTimeout));
    QCOMPARE(proxy.state(), ClientProxy::Disconnected);
    QTRY_COMPARE(gone.count(), 1);
}

void TstRpcLifecycle::keepAliveNoticesSilentService_data()
{
    QTest::addColumn<bool>("inCall");
    QTest::addRow("between calls") << false;
    // No event loop runs while a call waits; the call's own time-out is far longer than the dead interval.
    QTest::addRow("inside a call") << true;
}

void TstRpcLifecycle::keepAliveNoticesSilentService()
{
    QFETCH(bool, inCall);

    SilentService silent;
    TestProxy proxy;
    proxy.setKeepAlive(50, 400);
    proxy.setCallTimeout(20000);
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    QVERIFY(!proxy.connect(silent.url()).isError());
    if (inCall) {
        QCOMPARE(proxy.echo(1).errNumber(), int(QtRpc::ConnectionLost));
        QCOMPARE(proxy.state(), ClientProxy::Disconnected);
    }
    QVERIFY(gone.count() == 1 || gone.wait(5000));
    QCOMPARE(gone.count(), 1);
    QCOMPARE(proxy.state(), ClientProxy::Disconnected);
    QVERIFY(silent.pings() >= 1);
}

void TstRpcLifecycle::idleClientIsDroppedWhilePingingOneStays()
{
    QtRpc::Server::Limits limits;
    limits.idleTimeout = 1000;
    ServerThread server(limits);
    TestProxy proxy;
    proxy.setKeepAlive(50, 5000);
    QVERIFY(!proxy.connect(server.url()).isError());
    RawPeer silent(server.port());
    QVERIFY(silent.handshake());
    // Wait from the event loop, so that the other proxy keeps pinging meanwhile.
    QTRY_COMPARE(silent.socket().state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(reasons(), QStringList {QStringLiteral("Idle timeout")});
    QCOMPARE(proxy.state(), ClientProxy::Connected);
    QCOMPARE(proxy.echo(4).toInt(), 4);
}

void TstRpcLifecycle::serverKeepAliveEndsSilentClient_data()
{
    QTest::addColumn<int>("turnedOn"); // 0: never (the idle time-out alone), 1: when made, 2: by a call
    QTest::addColumn<QString>("reason");

    QTest::addRow("no keep-alive: the idle time-out") << 0 << QStringLiteral("Idle timeout");
    QTest::addRow("keep-alive from the start") << 1 << QStringLiteral("Keep-alive timeout");
    QTest::addRow("keep-alive turned on by a call") << 2 << QStringLiteral("Keep-alive timeout");
}

// A client that goes silent after its handshake (a peer gone without a word) is pinged and then dropped at
// the dead interval, long before the idle time-out; without the keep-alive the server never pings.
void TstRpcLifecycle::serverKeepAliveEndsSilentClient()
{
    QFETCH(int, turnedOn);
    QFETCH(QString, reason);

    QtRpc::Server::Limits limits;
    if (turnedOn == 0)
        limits.idleTimeout = 2000;
    ServerThread server
        = turnedOn == 1 ? ServerThread(QStringLiteral("Test"), keepingAlive(100, 2000), limits) : ServerThread(limits);
    RawPeer peer(server.port());
    QVERIFY(peer.handshake());
    if (turnedOn == 2) {
        peer.send(RawPeer::call(1, "keepAlive(int,int)", 2, streamedValues(qint32(100), qint32(2000))));
        QCOMPARE(quint8(peer.readPayload().at(0)), quint8(QtRpc::Wire::Result));
    }
    // From now on the peer reads but never answers.
    QVector<quint8> kinds;
    for (QByteArray payload; !(payload = peer.readPayload(30000)).isNull();)
        kinds.append(quint8(payload.at(0)));
    QCOMPARE(peer.socket().state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(reasons(), QStringList {reason});
    if (turnedOn == 0) {
        QCOMPARE(kinds, QVector<quint8>());
    } else {
        QVERIFY(!kinds.isEmpty());
        QCOMPARE(kinds, QVector<quint8>(kinds.size(), quint8(QtRpc::Wire::Ping)));
    }
}

void TstRpcLifecycle::busyThreadKeepsTheLink_data()
{
    QTest::addColumn<bool>("clientBusy");
    QTest::addRow("the client's thread") << true;
    QTest::addRow("the server's thread") << false;
}

// A thread kept busy for longer than the dead interval (a slow slot, a blocking wait) has neither read what
// arrived meanwhile nor pinged: it reads first, pings, and judges the link only once a PING went unanswered.
// The end that watches is the busy one; the other end's keep-alive is far longer.
void TstRpcLifecycle::busyThreadKeepsTheLink()
{
    QFETCH(bool, clientBusy);

    ServerThread server(QStringLiteral("Test"), keepingAlive(clientBusy ? 600000 : 100, clientBusy ? 1200000 : 1000));
    TestProxy proxy;
    proxy.setKeepAlive(clientBusy ? 100 : 600000, clientBusy ? 1000 : 1200000);
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    QVERIFY(!proxy.connect(server.url()).isError());
    QCOMPARE(proxy.echo(1).toInt(), 1);
    QTest::qWait(300);
    if (clientBusy) {
        QThread::msleep(3000);
    } else {
        QMetaObject::invokeMethod(
            server.server(), [] { QThread::msleep(3000); }, Qt::QueuedConnection);
        QTest::qWait(3000);
    }
    // Several dead intervals' worth of keep-alive after the busy time.
    QTest::qWait(3000);
    QCOMPARE(gone.count(), 0);
    QCOMPARE(proxy.echo(2).toInt(), 2);
    QCOMPARE(reasons(), QStringList());
}

void TstRpcLifecycle::serverPingsKeepQuietLinkUp_data()
{
    QTest::addColumn<bool>("serviceTalks");
    QTest::addRow("quiet both ways") << false;
    // The service sends all the time, so it is never quiet itself; the client, which only listens, must be
    // asked all the same.
    QTest::addRow("the client only listens") << true;
}

// A client whose own pings are far apart stays connected on the server's PINGs alone: it answers them, while a
// silent peer admitted after it is dropped.
void TstRpcLifecycle::serverPingsKeepQuietLinkUp()
{
    QFETCH(bool, serviceTalks);

    ServerThread server(QStringLiteral("Test"), keepingAlive(100, 2000));
    TestProxy proxy;
    proxy.setKeepAlive(600000, 1200000);
    QSignalSpy gone(&proxy, &ClientProxy::disconnected);
    QSignalSpy seq(&proxy, &TestProxy::sigSeq);
    QVERIFY(!proxy.connect(server.url()).isError());
    if (serviceTalks)
        QCOMPARE(proxy.tickEvery(20).toBool(), true);
    else
        QCOMPARE(proxy.echo(1).toInt(), 1);
    RawPeer silent(server.port());
    QVERIFY(silent.handshake());
    // Wait from the event loop, so that the proxy answers meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(silent.socket().state(), QAbstractSocket::UnconnectedState, 30000);
    QTRY_COMPARE(reasons(), QStringList {QStringLiteral("Keep-alive timeout")});
    QCOMPARE(gone.count(), 0);
    QCOMPARE(proxy.state(), ClientProxy::Connected);
    QCOMPARE(proxy.echo(4).toInt(), 4);
    QCOMPARE(seq.isEmpty(), !serviceTalks);
}

void TstRpcLifecycle::linkEndsWhileItsCallRuns_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("reason");

    QTest::addRow("client closes while the slot waits in a local event loop")
        << QByteArray("waitForRelease()") << QStringLiteral("The remote host closed the connection");
    QTest::addRow("slot closes the server") << QByteArray("closeServer()") << QStringLiteral("Server shutting down");
    QTest::addRow("slot deletes the server") << QByteArray("deleteServer()") << QStringLiteral("Server shutting down");
}

// The connection and its instance stay until the running call has returned; its result is dropped.
void TstRpcLifecycle::linkEndsWhileItsCallRuns()
{
    QFETCH(QByteArray, function);
    QFETCH(QString, reason);

    LogCatcher log;
    ServerThread server;
    TestProxy other;
    QSignalSpy otherGone(&other, &ClientProxy::disconnected);
    QVERIFY(!other.connect(server.url()).isError());
    RawPeer peer(server.port());
    QVERIFY(peer.handshake());
    peer.send(RawPeer::call(1, function, 0, {}));
    if (function == "waitForRelease()") {
        QTRY_VERIFY(ServiceRecord::instance().read([](ServiceRecord& r) { return r.waiting; }));
        peer.socket().abort();
        QTRY_VERIFY(LogCatcher::lines().contains(QStringLiteral("connection ends: ") + reason));
        QCOMPARE(history(), QStringList());
        ServiceRecord::instance().read([](ServiceRecord& r) { return r.released = true; });
        QTRY_COMPARE(history().size(), 3);
        QCOMPARE(other.echo(5).toInt(), 5);
    } else {
        QVERIFY(peer.readPayload().isNull());
        QTRY_COMPARE(otherGone.count(), 1);
        QTRY_COMPARE(history().size(), 5);
    }
    const QStringList expected {
        QStringLiteral("returned"), QStringLiteral("disconnected: ") + reason, QStringLiteral("destroyed")};
    QCOMPARE(history().mid(history().size() - 3), expected);
}

void TstRpcLifecycle::closeIsBoundedWithClientsThatDoNotRead()
{
    ServerThread server;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 20; ++i) {
        peers.push_back(std::make_unique<RawPeer>(server.port()));
        RawPeer& peer = *peers.back();
        QVERIFY(peer.handshake());
        peer.stopReading();
        // Far more than the kernel holds for one connection.
        peer.send(RawPeer::call(1, "flood(int,int)", 2, streamedValues(qint32(256), qint32(32 * 1024))));
        QVERIFY(!peer.readPayload().isNull()); // the flood is under way
    }
    qint64 elapsed = 0;
    server.run([&] {
        QElapsedTimer timer;
        timer.start();
        server.server()->close();
        elapsed = timer.elapsed();
    });
    // One second for all of them, far from twenty.
    QVERIFY2(elapsed < 8000, qPrintable(QString::number(elapsed)));
    QTRY_COMPARE(count(&ServiceRecord::destroyed), 20);
}

QTEST_GUILESS_MAIN(TstRpcLifecycle)
#include "tst_rpclifecycle.moc"
