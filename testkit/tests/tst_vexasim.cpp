// The vexa-sim program as the service would meet it: a plain TCP client asks for the status, and answers the
// live registrations the program sends on its own.

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QtTest>

class TestVexaSim : public QObject
{
    Q_OBJECT
private slots:
    void answersStatusRequest_data();
    void answersStatusRequest();
    void liveRegistrations();
};

namespace {

// Starts the program and connects to the port it prints.
bool startSim(QProcess& sim, const QStringList& arguments, QTcpSocket& client)
{
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vexa-sim"),
        QStringList {QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    if (!sim.waitForStarted() || !QTest::qWaitFor([&sim] { return sim.canReadLine(); }, 10000))
        return false;
    const QRegularExpressionMatch port
        = QRegularExpression(QStringLiteral("listening on port (\\d+)")).match(QString::fromLatin1(sim.readLine()));
    if (!port.hasMatch())
        return false;
    client.connectToHost(QHostAddress::LocalHost, quint16(port.captured(1).toUInt()));
    return client.waitForConnected(5000);
}

} // namespace

void TestVexaSim::answersStatusRequest_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("lines");
    QTest::addRow("main family") << QStringLiteral("main") << 8;
    QTest::addRow("device 87") << QStringLiteral("87") << 10;
}

void TestVexaSim::answersStatusRequest()
{
    QFETCH(QString, family);
    QFETCH(int, lines);

    QProcess sim;
    QTcpSocket client;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished();
    });
    QVERIFY(startSim(sim, {QStringLiteral("--family"), family}, client));
    client.write("\x01");
    QTRY_COMPARE(client.bytesAvailable(), qint64(1));
    QCOMPARE(client.readAll(), QByteArray("\x06"));
    client.write("SS");
    QByteArray reply;
    QTRY_VERIFY((reply += client.readAll()).count('\r') >= lines);
    const QList<QByteArray> parts = reply.split('\r');
    QCOMPARE(parts.size(), lines + 1);
    QVERIFY(parts.at(0).startsWith("V "));
    QVERIFY(QRegularExpression(QStringLiteral("^T \\d\\d\\.\\d\\d\\.\\d{5}:\\d\\d:\\d\\d$"))
                .match(QString::fromLatin1(parts.at(1)))
                .hasMatch());
}

// Each period brings one live block with a new registration of the terminal ID, once the block before is
// answered: the program prints the host's answer to it, also one that comes periods late, or "none" after
// 5 s without one.
void TestVexaSim::liveRegistrations()
{
    QProcess sim;
    QTcpSocket client;
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished();
    });
    QVERIFY(startSim(sim,
        {QStringLiteral("--live-every"), QStringLiteral("0.2"), QStringLiteral("--term-id"), QStringLiteral("7")},
        client));

    const QRegularExpression blockForm(QStringLiteral("^\\x01S\\x02(\\d{9}1(7[0-9A-F]{7})7)\\r\\x03.$"));
    const QByteArray answers[] = {"\x06", "\x15", "\x06", ""};
    const int delaysMs[] = {0, 0, 700, 0};
    const QString outcomes[]
        = {QStringLiteral("ACK"), QStringLiteral("NAK"), QStringLiteral("ACK"), QStringLiteral("none")};
    QStringList media;
    for (int i = 0; i < 4; ++i) {
        QByteArray block;
        // The block is complete with the check byte after ETX.
        QTRY_VERIFY((block += client.readAll()).indexOf('\x03') >= 0 && block.size() > block.indexOf('\x03') + 1);
        const QRegularExpressionMatch match = blockForm.match(QString::fromLatin1(block));
        QVERIFY2(match.hasMatch(), block.constData());
        QVERIFY(!media.contains(match.captured(2)));
        media << match.captured(2);
        // A slow host: no second block meanwhile, which the late answer would seem to answer.
        QTest::qWait(delaysMs[i]);
        QCOMPARE(client.bytesAvailable(), qint64(0));
        client.write(answers[i]);
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
        QCOMPARE(QString::fromLatin1(sim.readLine()).trimmed(),
            QStringLiteral("live %1 %2").arg(match.captured(1), outcomes[i]));
    }
}

QTEST_GUILESS_MAIN(TestVexaSim)
#include "tst_vexasim.moc"
