// The service copy that the console tests run against: two simulated network terminals served from their
// own thread, a client admitted and told the terminal count, the end by SIGTERM with the log's END line,
// and a killed service started again on its port.

#include "clientobject.h"
#include "servicehost.h"
#include "terminalsim.h"

#include <QtTest>

namespace {

const QString endLine = QStringLiteral("----------  END  -----------");

bool allConnected(ServiceHost& host)
{
    bool connected = true;
    host.onTerminals([&connected](const QVector<TerminalSim*>& terminals) {
        for (const TerminalSim* terminal : terminals)
            connected = connected && terminal->connected();
    });
    return connected;
}

} // namespace

class tst_ServiceHost : public QObject
{
    Q_OBJECT

private slots:
    void twoTerminalsStop();
    void killAndRestart();
    void serialTerminal();
};

void tst_ServiceHost::twoTerminalsStop()
{
    ServiceHost host;
    QCOMPARE(host.addTerminals(2).size(), 2);
    QVERIFY(host.writeIni(host.iniText()));
    host.start();
    QVERIFY2(host.waitReady(), qPrintable(host.logLines().join(QLatin1Char('\n'))));
    QCOMPARE(host.termCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(allConnected(host), ServiceHost::startTimeoutMs);

    QCOMPARE(host.stop(), 0);
    QCOMPARE(host.process().state(), QProcess::NotRunning);
    QVERIFY(host.logLines().last().endsWith(endLine));
}

void tst_ServiceHost::killAndRestart()
{
    ServiceHost host;
    host.addTerminals(1);
    QVERIFY(host.writeIni(host.iniText()));
    host.start();
    QVERIFY2(host.waitReady(), qPrintable(host.logLines().join(QLatin1Char('\n'))));
    const qint64 firstPid = host.process().processId();

    host.kill();
    QCOMPARE(host.process().state(), QProcess::NotRunning);
    QVERIFY(!host.waitReady(1000));
    QVERIFY(host.restart());
    QVERIFY(host.process().processId() != firstPid);
    QCOMPARE(host.termCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(allConnected(host), ServiceHost::startTimeoutMs);
    QCOMPARE(host.stop(), 0);
}

// A terminal on a socat pseudo-terminal pair answers the service's status request on its own thread, while
// the client's call blocks this one.
void tst_ServiceHost::serialTerminal()
{
    ServiceHost host;
    const QString path = host.addSerialTerminal([](QIODevice* line) {
        auto* sim = new TerminalSim(line);
        sim->model.version = QStringLiteral("3.14");
        sim->attach(line);
    });
    QVERIFY2(!path.isEmpty(), "no socat pseudo-terminal pair");
    QVERIFY(host.writeIni(
        host.iniText() + QStringLiteral("[Terminals]\nCount=1\n\n[Terminal1]\nType=0\nPort=%1\n").arg(path)));
    host.start();
    QVERIFY2(host.waitReady(), qPrintable(host.logLines().join(QLatin1Char('\n'))));
    ClientObject client;
    QVERIFY(!client.connect(host.url()).isError());
    client.setIndex(1);
    QSignalSpy statuses(&client, &ClientObject::sigStatus);
    client.status();
    QVERIFY(statuses.wait(ServiceHost::startTimeoutMs));
    QCOMPARE(statuses.first().first().value<Status>().version(), QStringLiteral("3.14"));
    QCOMPARE(host.stop(), 0);
}

QTEST_GUILESS_MAIN(tst_ServiceHost)
#include "tst_servicehost.moc"
