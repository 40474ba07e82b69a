// The serial terminal on a socat pseudo-terminal pair: the retry of a port that does not open, and the
// opening of one that appears later.

#include "linkfixture.h"
#include "serialline.h"
#include "terminalserial.h"

#include <QSerialPort>
#include <QStandardPaths>

// The checks compare exact log texts, so rewording a message in the terminal breaks them even when
// its behaviour stays the same.
class tst_TerminalSerial : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        WarningGuard::install();
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty(), "socat is not installed");
    }
    void cleanup()
    {
        // Qt Test runs this after each test, also when a failed check has returned from it early,
        // so the settings never stay open for the next one.
        closeIni();
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
    }

    void missingPortRetriesEveryFiveSeconds();
    void portMadeLaterOpensOnce();
};

void tst_TerminalSerial::missingPortRetriesEveryFiveSeconds()
{
    // Neither a name nor a port is given, which is why the log prefix and port() both read UNKNOWN
    // below.
    openIni(1, {{"Type", 0}});
    TerminalSerial terminal(1, nullptr);
    LogRecorder log(&terminal);
    const QString error = QStringLiteral("[UNKNOWN] No such file or directory");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(error), 2, 15000);
    QCOMPARE(log.level(error), int(LogError));
    const QList<qint64> times = log.times(error);
    // The limit lies 100 ms under five seconds to leave room for timer and clock inaccuracy.
    QVERIFY2(times.at(1) - times.at(0) >= 4900, qPrintable(QString::number(times.at(1) - times.at(0))));
    QCOMPARE(terminal.port(), QStringLiteral("UNKNOWN"));
    QCOMPARE(terminal.host(), QString());
    QCOMPARE(terminal.portInt(), ~0u);
    QCOMPARE(log.count("[UNKNOWN] opened"), 0);
}

void tst_TerminalSerial::portMadeLaterOpensOnce()
{
    SerialPair pair;
    // The settings name the path before the pair is started, so the first attempt finds no file.
    openIni(1, {{"Type", 0}, {"Name", "S1"}, {"Port", pair.hostPath()}});
    TerminalSerial terminal(1, nullptr);
    LogRecorder log(&terminal);
    QSignalSpy pings(&terminal, &Terminal::sigPingSucceeded);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("[S1] No such file or directory"), 1, 5000);

    // Whatever the line was set to, the terminal runs it at 9600 8N1.
    QVERIFY(pair.start());
    QVERIFY(openPort(pair.host, pair.hostPath()));
    pair.host.setBaudRate(QSerialPort::Baud1200);
    pair.host.setParity(QSerialPort::EvenParity);
    // QSerialPort opens a port exclusively, so this end must be closed again before the terminal's
    // next attempt.
    pair.host.close();
    TerminalSim sim;
    sim.attach(&pair.terminal);

    QTRY_COMPARE_WITH_TIMEOUT(log.count("[S1] opened"), 1, 10000);
    auto* port = qobject_cast<QSerialPort*>(terminal.device());
    // The cast gives null for any other kind of device, so the pointer is tested before the
    // settings are read through it.
    QVERIFY(port && port->isOpen());
    QCOMPARE(port->baudRate(), 9600);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);
    QCOMPARE(port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);

    QTRY_COMPARE_WITH_TIMEOUT(pings.size(), 1, 10000);
    const qint64 pingDelay = log.times("[S1] ping").first() - log.times("[S1] opened").first();
    QVERIFY2(pingDelay >= 1900, qPrintable(QString::number(pingDelay)));
    QCOMPARE(sim.requests().size(), 1);
    QCOMPARE(log.count("[S1] opened"), 1);
    // Still one failure: the pair was up before the first retry, and the open port is not tried
    // again.
    QCOMPARE(log.count("[S1] No such file or directory"), 1);
}

NORVI_TEST_MAIN_IN_COPY(tst_TerminalSerial)
#include "tst_terminalserial.moc"
