// What a broken or hostile peer can do to the service: each fault ends or refuses only its own
// connection, while another client goes on working.
#include "rawpeer.h"
#include "rpctestservice.h"
#include "wire.h"

#include <QSignalSpy>
#include <QTest>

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

QTEST_GUILESS_MAIN(TstRpcRobustness)
#include "tst_rpcrobustness.moc"
