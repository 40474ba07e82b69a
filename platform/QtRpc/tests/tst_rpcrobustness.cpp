// What a broken or hostile peer can do to the service: each fault ends or refuses only its own
// connection, while another client goes on working.
#include "logcatcher.h"
#include "rawpeer.h"
#include "rpctestservice.h"
#include "siege.h"
#include "wire_p.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <vector>

using namespace QtRpc::Wire;

namespace {

QStringList reasons()
{
    return ServiceRecord::instance().read([](ServiceRecord& r) { return r.reasons; });
}

Header header(const QByteArray& payload)
{
    QDataStream in(payload);
    prepare(in);
    Header h;
    readHeader(in, &h);
    return h;
}

template<class T> T onServer(ServerThread& server, T (QtRpc::Server::*get)() const)
{
    T value {};
    server.run([&] { value = (server.server()->*get)(); });
    return value;
}

// The first bytes of a frame that announces more than it brings.
QByteArray unfinishedFrame(int announced, int sent)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(announced), bytes.data());
    return bytes + QByteArray(sent, char(Call));
}

// The next answer to a call, past the events that precede it.
Header nextResult(RawPeer& peer)
{
    Header h;
    do
        h = header(peer.readPayload());
    while (h.kind == EventFrame);
    return h;
}

} // namespace

class TstRpcRobustness : public QObject
{
    Q_OBJECT

private slots:
    void init() { ServiceRecord::instance().reset(); }
    void badInput_data();
    void badInput();
    void silentConnectionIsDroppedAfterHandshakeTimeout();
    void clientThatStopsReadingIsDroppedAtTheOutputCap();
    void clientDropsALinkThatOverflowsItsEventQueue();
    void unfinishedHandshakesDoNotLockOutClients_data();
    void unfinishedHandshakesDoNotLockOutClients();
    void admittedClientsHaveTheirOwnCap();
    void oneAddressCannotTakeEveryPlace();
    void admittedClientThatNeverCallsIsDropped();
    void connectionsShareAMemoryBudget_data();
    void connectionsShareAMemoryBudget();
    void admittedClientIsServedUnderAttack();
    void framesSurviveAnyCut_data();
    void framesSurviveAnyCut();
};

void TstRpcRobustness::badInput_data()
{
    QTest::addColumn<bool>("handshake");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("outcome"); // -1: link closed; 0: a result; > 0: an error result with this number
    QTest::addColumn<QString>("text"); // closed: the reason the instance hears; result: its text

    const int closed = -1;
    QTest::addRow("oversized length") << true << QByteArray("\x7f\xff\xff\xf0xxxx", 8) << closed
                                      << QStringLiteral("Protocol error: frame too large");
    QTest::addRow("oversized handshake") << false << RawPeer::frame(QByteArray(70000, '\1')) << closed << QString();
    QTest::addRow("truncated frame") << true
                                     << RawPeer::frame(streamedValues(quint8(Call), quint32(1), quint32(20)) + "echo(")
                                     << closed << QStringLiteral("Protocol error: malformed frame");
    QTest::addRow("wrong magic") << false
                                 << RawPeer::frame(streamedValues(quint8(Hello), quint32(0x12345678), Version,
                                        QStringLiteral("Test"), QString(), QString()))
                                 << closed << QString();
    QTest::addRow("call before handshake")
        << false << RawPeer::call(1, "echo(int)", 1, streamedValues(qint32(5))) << closed << QString();
    QTest::addRow("unknown frame kind") << true << RawPeer::frame(streamedValues(quint8(99))) << closed
                                        << QStringLiteral("Protocol error: malformed frame");
    QTest::addRow("result sent by a client") << true << resultFrame(1, QtRpc::ReturnValue(true)) << closed
                                             << QStringLiteral("Protocol error: unexpected frame");
    QTest::addRow("wrong argument count")
        << true << RawPeer::call(1, "echo(int)", 2, streamedValues(qint32(5), qint32(6))) << closed
        << QStringLiteral("Protocol error: wrong argument count for echo(int)");
    QTest::addRow("slot that is not an RPC function")
        << true << RawPeer::call(1, "deleteLater()", 0, {}) << int(QtRpc::NoSuchFunction)
        << QStringLiteral("No such function: deleteLater()");
    QTest::addRow("virtual that is not a slot")
        << true << RawPeer::call(1, "auth(QString,QString)", 2, streamedValues(QString(), QString()))
        << int(QtRpc::NoSuchFunction) << QStringLiteral("No such function: auth(QString,QString)");
    QTest::addRow("garbage arguments") << true
                                       << RawPeer::call(1, "echo(QStringList)", 1,
                                              QByteArray("\x7f\xff\xff\xf0"
                                                         "abcd",
                                                  8))
                                       << int(QtRpc::BadArguments)
                                       << QStringLiteral("Bad arguments for echo(QStringList)");
    // A date-time in a time zone the peer names: an unknown name must not reach the service.
    QTest::addRow("date-time in an unknown zone")
        << true
        << RawPeer::call(1, "echo(QDateTime)", 1,
               streamedValues(QDate(2026, 1, 2), QTime(3, 4, 5), qint8(Qt::TimeZone), QByteArray("../../etc/passwd")))
        << int(QtRpc::BadArguments) << QStringLiteral("Bad arguments for echo(QDateTime)");
    QTest::addRow("trailing bytes after the arguments")
        << true << RawPeer::call(1, "echo(int)", 1, streamedValues(qint32(5), qint32(6))) << int(QtRpc::BadArguments)
        << QStringLiteral("Bad arguments for echo(int)");
    QTest::addRow("default-argument form by signature")
        << true << RawPeer::call(1, "withDefault(int)", 1, streamedValues(qint32(7))) << 0 << QStringLiteral("7/true");
}

void TstRpcRobustness::badInput()
{
    QFETCH(bool, handshake);
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    QFETCH(QString, text);

    ServerThread server;
    TestProxy good;
    QVERIFY(!good.connect(server.url()).isError());
    RawPeer peer(server.port());
    if (handshake)
        QVERIFY(peer.handshake());
    peer.send(bytes);

    if (outcome < 0) {
        if (!handshake) {
            // Refused before admission: at most a welcome that carries the error, then the end.
            const QByteArray payload = peer.readPayload();
            if (!payload.isNull())
                QVERIFY(header(payload).value.isError());
        }
        QVERIFY(peer.waitClosed());
        QTRY_COMPARE(reasons(), text.isEmpty() ? QStringList() : QStringList {text});
    } else {
        const Header answer = nextResult(peer);
        QCOMPARE(int(answer.kind), int(Result));
        QCOMPARE(answer.value.isError() ? answer.value.errNumber() : 0, outcome);
        QCOMPARE(answer.value.isError() ? answer.value.errString() : answer.value.toString(), text);
        // The faulty call cost nothing but its own answer.
        peer.send(RawPeer::call(2, "echo(int)", 1, streamedValues(qint32(5))));
        QCOMPARE(nextResult(peer).value.toInt(), 5);
        QCOMPARE(reasons(), QStringList());
    }
    QCOMPARE(good.echo(11).toInt(), 11);
    QCOMPARE(good.state(), QtRpc::ClientProxy::Connected);
}

void TstRpcRobustness::silentConnectionIsDroppedAfterHandshakeTimeout()
{
    QtRpc::Server::Limits limits;
    limits.handshakeTimeout = 1000;
    ServerThread server(limits);
    auto connections = [&server] {
        int n = 0;
        server.run([&] { n = server.server()->connectionCount(); });
        return n;
    };
    RawPeer peer(server.port());
    QVERIFY(peer.waitClosed());
    QTRY_COMPARE(connections(), 0);
    TestProxy good;
    QVERIFY(!good.connect(server.url()).isError());
    QCOMPARE(connections(), 1);
}

void TstRpcRobustness::clientThatStopsReadingIsDroppedAtTheOutputCap()
{
    QtRpc::Server::Limits limits;
    limits.outputQueue = 1024 * 1024;
    ServerThread server(limits);
    TestProxy good;
    QVERIFY(!good.connect(server.url()).isError());
    RawPeer hog(server.port());
    QVERIFY(hog.handshake());
    hog.socket().setReadBufferSize(4096); // and never read again
    // Far more than the kernel's socket buffers and the cap together.
    hog.send(RawPeer::call(1, "flood(int,int)", 2, streamedValues(qint32(500), qint32(64 * 1024))));
    QTRY_COMPARE_WITH_TIMEOUT(reasons(), QStringList {QStringLiteral("Output queue overflow")}, 20000);
    QCOMPARE(good.echo(12).toInt(), 12);
}

// Events queue up on the client only while a call is open; a flood during one call ends the link
// instead of growing the client.
void TstRpcRobustness::clientDropsALinkThatOverflowsItsEventQueue()
{
    ServerThread server;
    TestProxy proxy;
    proxy.setMaxEventQueue(256 * 1024);
    QSignalSpy gone(&proxy, &QtRpc::ClientProxy::disconnected);
    QVERIFY(!proxy.connect(server.url()).isError());
    QCOMPARE(proxy.flood(100, 64 * 1024).errNumber(), int(QtRpc::ConnectionLost));
    QTRY_COMPARE(gone.count(), 1);
    QTRY_COMPARE(reasons().size(), 1);
}

void TstRpcRobustness::unfinishedHandshakesDoNotLockOutClients_data()
{
    QTest::addColumn<int>("hosts");
    QTest::addColumn<int>("perHost");
    // More than the 256 places of admitted clients either way.
    QTest::addRow("one host") << 1 << 300;
    QTest::addRow("many hosts") << 50 << 6;
}

void TstRpcRobustness::unfinishedHandshakesDoNotLockOutClients()
{
    QFETCH(int, hosts);
    QFETCH(int, perHost);

    QtRpc::Server::Limits limits;
    limits.handshakeTimeout = 120000; // the attackers' handshakes stay unfinished for the whole test
    ServerThread server(limits);
    std::vector<std::unique_ptr<RawPeer>> attackers;
    const quint32 firstHost = QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address();
    for (int host = 0; host < hosts; ++host) {
        for (int i = 0; i < perHost; ++i)
            attackers.push_back(std::make_unique<RawPeer>(server.port(), QHostAddress(firstHost + quint32(host))));
    }
    // Every attacker has been taken in or turned away.
    QTRY_VERIFY_WITH_TIMEOUT(onServer(server, &QtRpc::Server::connectionCount)
                + std::count_if(attackers.begin(), attackers.end(),
                    [](const auto& peer) { return peer->socket().state() == QAbstractSocket::UnconnectedState; })
            == int(attackers.size()),
        20000);

    TestProxy client;
    const QtRpc::ReturnValue outcome = client.connect(server.url(QStringLiteral("alice:secret")));
    QVERIFY2(!outcome.isError(), qPrintable(outcome.errString()));
    QCOMPARE(client.echo(7).toInt(), 7);
    // The attackers hold no more than the places of handshakes.
    QVERIFY(onServer(server, &QtRpc::Server::connectionCount) <= limits.maxHandshakes + 1);
}

// A host's admitted connections are not handshakes: it may hold as many as the total allows.
void TstRpcRobustness::admittedClientsHaveTheirOwnCap()
{
    LogCatcher log;
    QtRpc::Server::Limits limits;
    limits.maxConnections = 12;
    ServerThread server(limits);
    std::vector<std::unique_ptr<TestProxy>> clients;
    for (int i = 0; i < limits.maxConnections; ++i) {
        clients.push_back(std::make_unique<TestProxy>());
        QVERIFY(!clients.back()->connect(server.url()).isError());
    }
    // Told why, not reset.
    TestProxy extra;
    QCOMPARE(extra.connect(server.url()).errNumber(), int(QtRpc::TooManyConnections));
    clients.front()->disconnect();
    QTRY_COMPARE(onServer(server, &QtRpc::Server::connectionCount), limits.maxConnections - 1);
    QVERIFY(!extra.connect(server.url()).isError());
    QCOMPARE(extra.echo(8).toInt(), 8);
}

// Past its own cap a host hears error 13, as a client of a full server does; a client of another address
// is still admitted, and a host listed as uncapped is held only by the total.
void TstRpcRobustness::oneAddressCannotTakeEveryPlace()
{
    QtRpc::Server::Limits limits;
    limits.maxConnections = 12;
    limits.maxConnectionsPerAddress = 4;
    limits.uncappedAddresses = {QHostAddress(QStringLiteral("127.0.0.3"))};
    ServerThread server(limits);
    LogCatcher log;
    std::vector<std::unique_ptr<RawPeer>> peers;
    // The error numbers of the clients refused among so many of the address.
    const auto attack = [&](const QString& address, int clients) {
        QVector<int> refusals;
        for (int i = 0; i < clients; ++i) {
            peers.push_back(std::make_unique<RawPeer>(server.port(), QHostAddress(address)));
            const QtRpc::ReturnValue welcome = peers.back()->hello();
            if (welcome.isError())
                refusals << welcome.errNumber();
        }
        return refusals;
    };
    const auto logged = [](const QString& start) {
        const QStringList lines = LogCatcher::warnings();
        return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(start); });
    };

    QCOMPARE(attack(QStringLiteral("127.0.0.2"), limits.maxConnectionsPerAddress + 2),
        QVector<int>(2, QtRpc::TooManyConnections));
    QTRY_COMPARE(logged(QStringLiteral("connection from 127.0.0.2 refused: its address holds 4 places already")), 2);
    TestProxy other;
    QVERIFY(!other.connect(server.url()).isError());
    QCOMPARE(other.echo(9).toInt(), 9);

    // The uncapped host takes every place left; then the server is full for every host.
    const int left = limits.maxConnections - limits.maxConnectionsPerAddress - 1;
    QCOMPARE(attack(QStringLiteral("127.0.0.3"), left + 1), QVector<int>(1, QtRpc::TooManyConnections));
    TestProxy late;
    QCOMPARE(late.connect(server.url()).errNumber(), int(QtRpc::TooManyConnections));
    QTRY_COMPARE(logged(QStringLiteral("connection from 127.0.0.1 refused: all 12 places are taken")), 1);
}

// Every client calls once admitted; a link kept only by pings is dropped when its first call is due, with
// a line that names its host, while a client that calls stays.
void TstRpcRobustness::admittedClientThatNeverCallsIsDropped()
{
    QtRpc::Server::Limits limits;
    limits.firstCallTimeout = 1000;
    ServerThread server(limits);
    LogCatcher log;
    TestProxy good;
    QVERIFY(!good.connect(server.url()).isError());
    QCOMPARE(good.echo(1).toInt(), 1);
    RawPeer idler(server.port(), QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(idler.handshake());
    QTimer pinger;
    QObject::connect(&pinger, &QTimer::timeout, [&idler] {
        if (idler.socket().state() == QAbstractSocket::ConnectedState)
            idler.send(emptyFrame(Ping));
    });
    pinger.start(100);
    QTRY_COMPARE_WITH_TIMEOUT(idler.socket().state(), QAbstractSocket::UnconnectedState, 20000);
    QCOMPARE(reasons(), QStringList {QStringLiteral("No call after the handshake")});
    QVERIFY(LogCatcher::warnings().contains(
        QStringLiteral("connection from 127.0.0.2 dropped: no call within 1000 ms of its admission")));
    QCOMPARE(good.echo(2).toInt(), 2);
}

void TstRpcRobustness::connectionsShareAMemoryBudget_data()
{
    QTest::addColumn<int>("budget"); // MiB
    QTest::addColumn<int>("unfinished"); // bytes of an unfinished frame each hoarder sends
    QTest::addColumn<int>("flood"); // events of 64 KiB each hoarder asks for and never reads
    QTest::addColumn<int>("drops"); // at least

    // Six times 1.5 MiB: only two fit in 4 MiB.
    QTest::addRow("unfinished frames") << 4 << 1536 * 1024 << 0 << 4;
    // 8 MiB each, about half of it beyond what the kernel takes: each fits, six do not.
    QTest::addRow("clients that never read") << 16 << 0 << 128 << 1;
}

// Past the budget the connections that hold the most are dropped, with one line each; a client that
// holds little goes on working.
void TstRpcRobustness::connectionsShareAMemoryBudget()
{
    QFETCH(int, budget);
    QFETCH(int, unfinished);
    QFETCH(int, flood);
    QFETCH(int, drops);

    LogCatcher log;
    QtRpc::Server::Limits limits;
    limits.memoryBudget = qint64(budget) * 1024 * 1024;
    ServerThread server(limits);
    TestProxy good;
    QVERIFY(!good.connect(server.url()).isError());
    std::vector<std::unique_ptr<RawPeer>> hoarders;
    for (int i = 0; i < 6; ++i) {
        hoarders.push_back(std::make_unique<RawPeer>(server.port()));
        RawPeer& peer = *hoarders.back();
        QVERIFY(peer.handshake());
        if (unfinished) {
            peer.send(unfinishedFrame(2 * unfinished, unfinished));
        } else {
            peer.stopReading();
            peer.send(RawPeer::call(1, "flood(int,int)", 2, streamedValues(qint32(flood), qint32(64 * 1024))));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(reasons().size() >= drops, 20000);
    QTRY_VERIFY(onServer(server, &QtRpc::Server::heldBytes) <= limits.memoryBudget);
    const QStringList dropped = reasons();
    QCOMPARE(dropped.count(QStringLiteral("Memory budget exceeded")), dropped.size());
    const QStringList lines = LogCatcher::warnings();
    QCOMPARE(lines.size(), dropped.size());
    for (const QString& line : lines)
        QVERIFY2(line.startsWith(QLatin1String("dropped the connection from 127.0.0.1 holding ")), qPrintable(line));
    QCOMPARE(good.echo(3).toInt(), 3);
    QCOMPARE(good.state(), QtRpc::ClientProxy::Connected);
}

// Both attacks at once, each attacker coming back when dropped: a client with valid credentials
// still connects and gets its answers (how fast, and the memory it costs, bench_rpcattack measures).
void TstRpcRobustness::admittedClientIsServedUnderAttack()
{
    LogCatcher log;
    QtRpc::Server::Limits limits;
    limits.memoryBudget = 32 * 1024 * 1024;
    limits.frameSize = 4 * 1024 * 1024;
    ServerThread server(limits);
    Siege::Plan plan;
    plan.port = server.port();
    plan.silent = 300;
    plan.hoarders = 16;
    plan.frameSize = limits.frameSize;
    plan.nonReaders = 8;
    plan.floodEvents = 100;
    plan.renewDelay = 10;
    Siege siege(plan);
    // The silent host has been turned away; clients come as long as the hoarders keep pushing.
    QTRY_VERIFY_WITH_TIMEOUT(siege.renewals() > plan.silent - limits.maxHandshakes, 60000);
    const QDeadlineTimer deadline(60000);
    for (int round = 0; round < 5 || siege.hoarded() < 2 * limits.memoryBudget; ++round) {
        QVERIFY2(!deadline.hasExpired(), "the hoarders did not get their bytes through");
        TestProxy client;
        // Served, however slowly a loaded machine runs the siege beside it: the point is that the attack
        // never shuts an admitted client out, not how long its handshake takes.
        client.setConnectTimeout(30000);
        client.setCallTimeout(30000);
        const QtRpc::ReturnValue outcome = client.connect(server.url(QStringLiteral("alice:secret")));
        QVERIFY2(!outcome.isError(), qPrintable(outcome.errString()));
        QCOMPARE(client.echo(round).toInt(), round);
    }
    QVERIFY(onServer(server, &QtRpc::Server::heldBytes) <= limits.memoryBudget);
    QVERIFY(!LogCatcher::warnings().isEmpty());
}

void TstRpcRobustness::framesSurviveAnyCut_data()
{
    QTest::addColumn<int>("piece"); // bytes per delivery
    QTest::addRow("a byte at a time") << 1;
    QTest::addRow("odd pieces") << 7;
    QTest::addRow("socket-sized pieces") << 4096;
    QTest::addRow("pieces larger than a frame") << 65536 + 3;
}

// Frames come out whole however the stream is cut, and the buffer holds no more than it was given.
void TstRpcRobustness::framesSurviveAnyCut()
{
    QFETCH(int, piece);

    QList<QByteArray> payloads;
    QByteArray stream;
    for (int size : {1, 300, 0, 70000, 5}) {
        QByteArray payload(size, '\0');
        for (int i = 0; i < size; ++i)
            payload[i] = char(i * 31 + size);
        payloads << payload;
        stream += RawPeer::frame(payload);
    }
    FrameBuffer frames(1024 * 1024);
    QList<QByteArray> received;
    qint64 pending = 0; // given and not yet taken
    for (int at = 0; at < stream.size(); at += piece) {
        const QByteArray bytes = stream.mid(at, piece);
        frames.append(bytes);
        pending += bytes.size();
        QByteArray payload;
        while (frames.next(&payload) == FrameBuffer::Ready) {
            received << payload;
            pending -= 4 + payload.size();
        }
        // At most the delivery that is partly taken, or the small ones gathered into one block.
        QVERIFY(frames.held() <= pending + qMax(piece, 64 * 1024));
    }
    QCOMPARE(received, payloads);
    QCOMPARE(frames.held(), 0);
}

QTEST_GUILESS_MAIN(TstRpcRobustness)
#include "tst_rpcrobustness.moc"
