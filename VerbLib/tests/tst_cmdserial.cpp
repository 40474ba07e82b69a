// The status exchange over a serial line: a socat pseudo-terminal pair at 9600 8N1, the simulated
// terminal on one end, the host's serial port on the other.

#include "cmdstatus.h"
#include "serialline.h"
#include "simlink.h"
#include "status.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestCmdSerial : public QObject
{
    Q_OBJECT
private slots:
    void statusOverPseudoTerminal();
};

void TestCmdSerial::statusOverPseudoTerminal()
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    QVERIFY2(!socat.isEmpty(), "socat is not installed (tools/install-deps.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString host = dir.filePath(QStringLiteral("host"));
    const QString terminal = dir.filePath(QStringLiteral("terminal"));
    QProcess pair;
    pair.start(
        socat, {QStringLiteral("pty,raw,echo=0,link=") + host, QStringLiteral("pty,raw,echo=0,link=") + terminal});
    QVERIFY(pair.waitForStarted());
    const auto stop = qScopeGuard([&pair] {
        pair.terminate();
        pair.waitForFinished(3000);
    });
    QTRY_VERIFY(QFile::exists(host) && QFile::exists(terminal));

    QSerialPort terminalPort;
    QVERIFY(openPort(terminalPort, terminal));
    TerminalSim sim;
    sim.model.stoppedClock = QDateTime::currentDateTime();
    sim.attach(&terminalPort);

    QSerialPort hostPort;
    QVERIFY(openPort(hostPort, host));
    auto* probe = new TerminalSimProbe(&hostPort, &hostPort);
    auto* status = new CmdStatus(probe, QUuid::createUuid(), false, true, true, true);
    connect(probe, &TerminalSimProbe::sigBytes, status, &Cmd::newData);
    QSignalSpy finished(status, &Cmd::sigCmdFinish);
    QSignalSpy failed(status, &Cmd::sigCmdFail);
    QSignalSpy timedOut(status, &Cmd::sigCmdTimeOut);
    QStringList lines;
    connect(status, qOverload<CmdStatus*, QUuid>(&CmdStatus::sigCmdFinish), this,
        [&lines](CmdStatus* c) { lines = c->lines; });
    status->start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() + failed.size() + timedOut.size() > 0, 8000);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(lines, sim.statusLines());
    QVERIFY(Status(lines).ok());
    QCOMPARE(sim.requests().size(), 1);
    QCOMPARE(sim.requests().first().letters, QByteArray("SS"));
}

QTEST_GUILESS_MAIN(TestCmdSerial)
#include "tst_cmdserial.moc"
