// The status exchange over a serial line: a socat pseudo-terminal pair at 9600 8N1, the simulated
// terminal on one end, the host's serial port on the other.

#include "cmdstatus.h"
#include "serialline.h"
#include "simlink.h"
#include "status.h"

#include <QStandardPaths>

// Runs one CmdStatus through a serial port and checks that the lines it collects are those of the
// simulated terminal, after exactly one request.
class TestCmdSerial : public QObject
{
    Q_OBJECT
private slots:
    void statusOverPseudoTerminal();
};

void TestCmdSerial::statusOverPseudoTerminal()
{
    // Without socat the test fails rather than being skipped.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty(),
        "socat is not installed (tools/install-deps.sh installs it)");
    SerialPair pair;
    QVERIFY(pair.open());
    TerminalSim sim;
    // Fixed, because statusLines() is called after the exchange and must give the same lines as
    // were sent.
    sim.model.stoppedClock = QDateTime::currentDateTime();
    sim.attach(&pair.terminal);

    auto* probe = new TerminalSimProbe(&pair.host, &pair.host);
    auto* status = new CmdStatus(probe, QUuid::createUuid(), false, true, true, true);
    connect(probe, &TerminalSimProbe::sigBytes, status, &Cmd::newData);
    QSignalSpy finished(status, &Cmd::sigCmdFinish);
    QSignalSpy failed(status, &Cmd::sigCmdFail);
    QSignalSpy timedOut(status, &Cmd::sigCmdTimeOut);
    QStringList lines;
    // Copied inside the signal, so the comparison does not need the command to exist any longer.
    connect(status, qOverload<CmdStatus*, QUuid>(&CmdStatus::sigCmdFinish), this,
        [&lines](CmdStatus* c) { lines = c->lines; });
    status->start();
    // Any of the three outcomes ends the wait, so a failure shows at once.
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() + failed.size() + timedOut.size() > 0, 8000);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(lines, sim.statusLines());
    QVERIFY(Status(lines).ok());
    QCOMPARE(sim.requests().size(), 1);
    QCOMPARE(sim.requests().first().letters, QByteArray("SS"));
}

QTEST_GUILESS_MAIN(TestCmdSerial)
#include "tst_cmdserial.moc"
