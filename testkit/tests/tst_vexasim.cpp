// The vexa-sim program as the service would meet it: a plain TCP client asks for the status.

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
};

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
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vexa-sim"),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--family"), family});
    QVERIFY(sim.waitForStarted());
    const auto stop = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
    const QRegularExpressionMatch port
        = QRegularExpression(QStringLiteral("listening on port (\\d+)")).match(QString::fromLatin1(sim.readLine()));
    QVERIFY(port.hasMatch());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port.captured(1).toUInt()));
    QVERIFY(client.waitForConnected(5000));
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

QTEST_GUILESS_MAIN(TestVexaSim)
#include "tst_vexasim.moc"
