// The device-73 commands against a simulated device-73 terminal over loopback TCP: the reduced protocol
// without handshake, the record-by-record download, the clock text and the wake-up requests.

#include "basislib.h"
#include "cmdsendvexa73.h"
#include "cmdvexa73.h"
#include "serialline.h"
#include "status.h"
#include "terminalsimprobe.h"
#include "vexa73sim.h"
#include "wirebytes.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A simulated device-73 terminal and the host's end of the link: loopback TCP, or the two ends of a
// socat pseudo-terminal pair at 9600 8N1, as a device-73 terminal is connected.
struct Link
{
    Vexa73Sim sim;
    QTcpSocket socket;
    SerialPair serial;
    QIODevice* host = nullptr;
    TerminalSimProbe* probe = nullptr;
    QByteArray hostReceived;

    explicit Link(bool serial = false)
    {
        if (serial ? !openPair() : !openTcp())
            return;
        probe = new TerminalSimProbe(host, host);
        QObject::connect(probe, &TerminalSimProbe::sigBytes, probe, [this](const QByteArray& b) { hostReceived += b; });
        QTRY_VERIFY(sim.connected());
    }
    bool openTcp()
    {
        if (!sim.listen())
            return false;
        socket.connectToHost(QHostAddress::LocalHost, sim.port());
        host = &socket;
        return socket.waitForConnected(5000);
    }
    bool openPair()
    {
        if (!serial.open())
            return false;
        sim.attach(&serial.terminal);
        host = &serial.host;
        return true;
    }
    bool ok() const { return probe && sim.connected(); }
};

// The outcome signals of a command, as a terminal connects them, with the time each came.
struct Run
{
    QStringList events;
    QString err;
    QElapsedTimer clock;
    qint64 endedAt = -1;
    QPointer<Cmd> cmd;

    template<class C> C* start(Link& link, C* command)
    {
        cmd = command;
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, command, &Cmd::newData);
        const auto record = [this](const char* what) {
            return [this, what](Cmd* c) {
                events << QLatin1String(what);
                err = c->err();
                endedAt = clock.elapsed();
            };
        };
        QObject::connect(command, &Cmd::sigCmdFinish, command, record("finish"));
        QObject::connect(command, &Cmd::sigCmdFail, command, record("fail"));
        QObject::connect(command, &Cmd::sigCmdTimeOut, command, record("timeout"));
        QObject::connect(command, &Cmd::sigCmdCancel, command, record("cancel"));
        clock.start();
        command->start();
        return command;
    }
    bool ended() const { return !events.isEmpty(); }
};

QString statusText(int length, int lines)
{
    QStringList parts;
    for (int i = 0; i < lines; ++i)
        parts << QStringLiteral("L%1").arg(i);
    const QString text = parts.join(QStringLiteral("\r\n"));
    return text + QString(length - text.size(), QLatin1Char('x'));
}

} // namespace

class TestCmdVexa73 : public QObject
{
    Q_OBJECT
private slots:
    void status_data();
    void status();
    void download_data();
    void download();
    void downloadEndsAtNak_data();
    void downloadEndsAtNak();
    void wakeUpRequests_data();
    void wakeUpRequests();
    void timeText_data();
    void timeText();
    void timeExchange_data();
    void timeExchange();
    void packEndsAtOnce();
};

// The reply is judged once more than 50 characters are there, on its first 51: at least three lines.
void TestCmdVexa73::status_data()
{
    QTest::addColumn<QByteArray>("first"); // null: the simulated device's own reply
    QTest::addColumn<QByteArray>("second"); // sent 100 ms later
    QTest::addColumn<bool>("endsOnFirst");
    QTest::addColumn<QStringList>("lines"); // empty: the command times out

    const QByteArray fifty = statusText(50, 3).toLatin1();
    QTest::addRow("simulated device") << QByteArray() << QByteArray() << true << QStringList();
    QTest::addRow("50 characters wait, the 51st completes")
        << fifty << QByteArray("yz") << false << QStringList({"L0", "L1", "L2" + QString(40, 'x') + "y"});
    QTest::addRow("80 characters judged on their first 51") << statusText(49, 3).toLatin1() + "\r\nL3\r\n"
            + QByteArray(25, 'q') << QByteArray() << true << QStringList({"L0", "L1", "L2" + QString(39, 'x')});
    QTest::addRow("two lines in the first 51 keep it waiting") << statusText(51, 2).toLatin1() + "\r\nlate\r\n"
                                                               << QByteArray() << false << QStringList();
}

void TestCmdVexa73::status()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, endsOnFirst);
    QFETCH(QStringList, lines);

    Link link;
    QVERIFY(link.ok());
    const bool own = first.isNull();
    if (own) {
        link.sim.model.stoppedClock = QDateTime::currentDateTime();
        link.sim.model.records = QStringList({QString(32, 'A'), QString(32, 'B'), QString(32, 'C')});
        // The command keeps the first 51 characters of the reply.
        lines = link.sim.statusLines().join(QStringLiteral("\r\n")).left(51).split(QStringLiteral("\r\n"));
    } else {
        link.sim.injectReply(first);
    }
    const QUuid client = QUuid::createUuid();
    Run run;
    auto* status = run.start(link, new CmdStatusVexa73(link.probe, client, false, false));
    QStringList got;
    QUuid gotClient;
    QObject::connect(status, &CmdStatusVexa73::sigCmdFinish, status, [&](CmdStatusVexa73* c, QUuid id) {
        got = c->lines;
        gotClient = id;
    });
    if (!endsOnFirst) {
        QTRY_COMPARE(link.hostReceived.size(), first.size());
        QTest::qWait(100);
        QVERIFY(!run.ended() || run.events.first() == QLatin1String("timeout"));
        link.sim.send(second);
    }
    QTRY_VERIFY(run.ended());
    if (lines.isEmpty()) {
        QCOMPARE(run.events, QStringList({"timeout"}));
        return;
    }
    QCOMPARE(run.events, QStringList({"finish"}));
    QCOMPARE(got, lines);
    QCOMPARE(gotClient, client);
    if (own) { // what the terminal makes of the lines
        const Status parsed(got);
        QVERIFY(parsed.ok());
        QCOMPARE(parsed.serial(), quint32(link.sim.model.serial));
        QCOMPARE(parsed.buffer(), quint16(3));
    }
    QCOMPARE(link.probe->writes(), QList<QByteArray>({"S"}));
}

// One record per exchange: each is acknowledged, reported when its check value matches, and "D" asks for
// the next one 10 ms later; the device's NAK ends the download.
void TestCmdVexa73::download_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addRow("loopback TCP") << false;
    QTest::addRow("pseudo-terminal") << true;
}

void TestCmdVexa73::download()
{
    QFETCH(bool, serial);
    Link link(serial);
    QVERIFY(link.ok());
    const QString good1 = Vexa73Sim::record(QStringLiteral("2403051407090000000000AB12CD34"));
    QString bad = Vexa73Sim::record(QStringLiteral("2403051408100000000000AB12CD35"));
    bad[31] = bad[31] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const QString good2 = Vexa73Sim::record(QStringLiteral("2403051409110000000000AB12CD36"));
    link.sim.model.records = QStringList({good1, bad, good2});
    QVector<qint64> orderTimes;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&link.sim, &Vexa73Sim::sigOrder, &link.sim, [&] { orderTimes << clock.elapsed(); });

    Run run;
    auto* send = run.start(link, new CmdSendVexa73(link.probe, false));
    QStringList reported;
    int finishes = 0;
    int regCount = -1;
    bool looping = false;
    QObject::connect(send, &CmdSendVexa73::sigReg, send, [&](CmdSendVexa73*, QString record) { reported << record; });
    QObject::connect(send, &CmdSendVexa73::sigCmdFinish, send, [&](CmdSendVexa73* c) {
        ++finishes;
        regCount = c->regCount();
        looping = c->looping();
    });
    QTRY_VERIFY(run.ended());
    QCOMPARE(run.events, QStringList({"finish"}));
    QCOMPARE(finishes, 1);
    QCOMPARE(reported, QStringList({good1, good2}));
    QCOMPARE(regCount, 3); // the dropped record is counted
    QVERIFY(looping);
    QCOMPARE(link.probe->writes(), QList<QByteArray>({"D", ACK, "D", ACK, "D", ACK, "D"}));
    QCOMPARE(link.sim.model.recordsSent, 3); // the device took every ACK, the bad record's too
    QCOMPARE(orderTimes.size(), 4);
    for (int i = 1; i < orderTimes.size(); ++i)
        QVERIFY2(orderTimes.at(i) - orderTimes.at(i - 1) >= 10, qPrintable(QString::number(orderTimes.at(i))));
}

// A NAK where a record could start ends the download; a record in the same bytes is not reported. A NAK
// amid other bytes is noise: the download waits for its record and times out.
void TestCmdVexa73::downloadEndsAtNak_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("outcome");
    const QByteArray record = Vexa73Sim::record(QStringLiteral("240305140709000000000000000001")).toLatin1() + "\r\n";
    QTest::addRow("NAK alone") << NAK << "finish";
    QTest::addRow("record, then NAK") << record + NAK << "finish";
    QTest::addRow("NAK, then record") << NAK + record << "finish";
    QTest::addRow("NAK amid a record") << record.left(10) + NAK + record.mid(10) << "timeout";
    QTest::addRow("NAK after noise") << QByteArray("77") + NAK << "timeout";
}

void TestCmdVexa73::downloadEndsAtNak()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);
    Link link;
    QVERIFY(link.ok());
    link.sim.injectReply(reply);
    Run run;
    auto* send = run.start(link, new CmdSendVexa73(link.probe, false));
    int reported = 0;
    QObject::connect(send, &CmdSendVexa73::sigReg, send, [&reported] { ++reported; });
    QTRY_VERIFY(run.ended());
    QCOMPARE(run.events, QStringList({outcome}));
    QCOMPARE(reported, 0);
    QCOMPARE(link.probe->writes(), QList<QByteArray>({"D"})); // no ACK
}

// A device that never answers: with wake-up enabled the command asks for 10 wake-ups, one block time-out
// (1000 ms) apart, and times out at the 11th expiry; without, it times out after 1000 ms. A device that
// the wake-up burst wakes answers the restarted command.
void TestCmdVexa73::wakeUpRequests_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("wakeable");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("outcome");
    QTest::addRow("disabled") << false << false << 0 << "timeout";
    QTest::addRow("enabled, dead device") << true << false << 10 << "timeout";
    QTest::addRow("enabled, sleeping device") << true << true << 1 << "finish";
}

void TestCmdVexa73::wakeUpRequests()
{
    QFETCH(bool, enabled);
    QFETCH(bool, wakeable);
    QFETCH(int, requests);
    QFETCH(QString, outcome);

    Link link;
    QVERIFY(link.ok());
    link.sim.model.asleep = true;
    link.sim.model.wakeable = wakeable;
    Run run;
    auto* status = run.start(link, new CmdStatusVexa73(link.probe, QUuid::createUuid(), enabled, true));
    QCOMPARE(status->name(), QStringLiteral("CmdPing"));
    QVector<qint64> at;
    bool retrying = false;
    // What the device-73 terminal does: a burst of zero bytes, then the command again.
    QObject::connect(status, &CmdVexa73::sigWakeUpNeeded, status, [&](CmdVexa73* c) {
        at << run.clock.elapsed();
        retrying = c->retrying();
        link.socket.write(QByteArray(60, '\0'));
        c->start();
    });
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 15000);
    QCOMPARE(run.events, QStringList({outcome}));
    QCOMPARE(at.size(), requests);
    QCOMPARE(retrying, requests > 0);
    // Requests and the time-out one block time-out apart, give or take what a loaded machine adds: a late
    // request's time stamp makes the next gap look short, so the bounds only tell a wait from none.
    QVector<qint64> expiries = at;
    if (outcome == QLatin1String("timeout"))
        expiries << run.endedAt;
    for (int i = 0; i < expiries.size(); ++i) {
        const qint64 gap = expiries.at(i) - (i > 0 ? expiries.at(i - 1) : 0);
        QVERIFY2(gap > 500 && gap < 3000, qPrintable(QString::number(gap)));
    }
    QCOMPARE(link.probe->writes().count("S"), requests + 1);
    QCOMPARE(link.sim.wakeUps(), wakeable ? 1 : 0);
}

void TestCmdVexa73::timeText_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("text");
    QTest::addRow("5 March 2024") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)) << QByteArray("000305140709");
    QTest::addRow("2027") << QDateTime(QDate(2027, 12, 31), QTime(23, 59, 58)) << QByteArray("031231235958");
}

void TestCmdVexa73::timeText()
{
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, text);
    const QByteArray check = QByteArray::number(crc8Vexa73(QByteArray("54") + text), 16).rightJustified(2, '0');
    QCOMPARE(CmdTimeVexa73::timeText(when), text + check.toUpper());
}

void TestCmdVexa73::timeExchange_data()
{
    QTest::addColumn<QByteArray>("reply"); // null: the simulated device's own answer
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("err");
    QTest::addRow("device sets its clock") << QByteArray() << "finish" << QString();
    QTest::addRow("NAK") << NAK << "fail"
                         << "NAK";
    QTest::addRow("other") << QByteArray("?") << "fail" << fmtUnknownResponse('?');
}

void TestCmdVexa73::timeExchange()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);
    QFETCH(QString, err);
    Link link;
    QVERIFY(link.ok());
    link.sim.model.clockOffsetSecs = -50000;
    if (!reply.isNull())
        link.sim.injectReply(reply);
    Run run;
    run.start(link, new CmdTimeVexa73(link.probe, false));
    QTRY_VERIFY(run.ended());
    QCOMPARE(run.events, QStringList({outcome}));
    QCOMPARE(run.err, err);
    QCOMPARE(link.probe->writes().first(), QByteArray("T"));
    QCOMPARE(link.sim.orders().size(), 1);
    if (reply.isNull())
        QVERIFY(qAbs(link.sim.model.clockOffsetSecs) <= 2);
}

void TestCmdVexa73::packEndsAtOnce()
{
    Link link;
    QVERIFY(link.ok());
    link.sim.model.records = QStringList({Vexa73Sim::record(QString(30, '1')), Vexa73Sim::record(QString(30, '2'))});
    link.sim.model.recordsSent = 1;
    Run run;
    auto* pack = run.start(link, new CmdPackVexa73(link.probe, true));
    QCOMPARE(pack->name(), QStringLiteral("CmdPack"));
    QTRY_VERIFY(run.ended());
    QCOMPARE(run.events, QStringList({"finish"}));
    QCOMPARE(link.probe->writes(), QList<QByteArray>({"P"}));
    QTRY_COMPARE(link.sim.model.records.size(), 1);
}

QTEST_GUILESS_MAIN(TestCmdVexa73)
#include "tst_cmdvexa73.moc"
