// The command base and the single commands against a simulated terminal, over loopback TCP and over a
// socat pseudo-terminal pair at 9600 baud.

#include "basislib.h"
#include "cmddirect.h"
#include "cmdnodata.h"
#include "cmdstatus.h"
#include "cmdtime.h"
#include "simlink.h"
#include "status.h"
#include "wirebytes.h"

#include <functional>

using Factory = std::function<Cmd*(QIODevice*)>;
Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(TerminalSim::At)

namespace {

enum class Ending { Finish, Fail, Cancel, TimeOut, Closed };

LinkKind currentWire()
{
    QFETCH_GLOBAL(LinkKind, wire);
    return wire;
}

// Brings the ending about on a command that waits for its reply, as the terminal, the host or the link
// would: the result, a NAK, a cancel, the receive timer's time-out, the device closing under it.
void bringAbout(Ending ending, Cmd* cmd, QIODevice* device)
{
    switch (ending) {
    case Ending::Finish:
        cmd->newData(QByteArray("\x06"
                                "0"));
        break;
    case Ending::Fail:
        cmd->newData(NAK);
        break;
    case Ending::Cancel:
        cmd->cancel();
        break;
    case Ending::TimeOut:
        QMetaObject::invokeMethod(cmd, "tmrRecvTimeout");
        break;
    case Ending::Closed:
        device->close();
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestCmd : public QObject
{
    Q_OBJECT
private slots:
    void exchange_data();
    void exchange();
    void firstByteNotAck_data();
    void firstByteNotAck();
    void bytesAfterAckAreDropped();
    void bytesBeforeStartAreIgnored();
    void silenceTimesOut();
    void gapBelowTimeoutKeepsWaiting();
    void initTestCase_data();
    void oneEndingOnly_data();
    void oneEndingOnly();
    void statusReply_data();
    void statusReply();
    void timeText_data();
    void timeText();
    void timeSetsTerminalClock();
    void idsRiseByOne();
    void peerClosesMidExchange_data();
    void peerClosesMidExchange();
    void garbageNeverBreaksACommand();
};

// Every command: SOH alone, the letter twice as two writes after the ACK, then its request; the outcome
// follows the terminal's answer.
void TestCmd::exchange_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QByteArray>("reply"); // scripted reply; empty: the simulated terminal's own
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("err");

    const auto direct
        = [](unsigned int index) { return Factory([index](QIODevice* d) { return new CmdDirect(d, index); }); };
    QTest::addRow("status") << Factory(
        [](QIODevice* d) { return new CmdStatus(d, QUuid::createUuid(), false, true, true, true); })
                            << QByteArray() << QByteArray("S") << QByteArray() << "finish" << QString();
    QTest::addRow("ping") << Factory([](QIODevice* d) { return new CmdPing(d); }) << QByteArray() << QByteArray("S")
                          << QByteArray() << "finish" << QString();
    QTest::addRow("send buffer") << Factory([](QIODevice* d) { return new CmdSend(d); }) << QByteArray()
                                 << QByteArray("T") << QByteArray() << "finish" << QString();
    QTest::addRow("pack") << Factory([](QIODevice* d) { return new CmdPack(d); }) << QByteArray() << QByteArray("P")
                          << QByteArray() << "finish" << QString();
    QTest::addRow("clear ID table") << Factory([](QIODevice* d) { return new CmdIdTableClear(d); }) << QByteArray()
                                    << QByteArray("k") << QByteArray() << "finish" << QString();
    QTest::addRow("reset lists") << Factory([](QIODevice* d) { return new CmdIdTableReset(d); }) << QByteArray()
                                 << QByteArray("r") << QByteArray() << "finish" << QString();
    QTest::addRow("direct 3") << direct(3) << QByteArray() << QByteArray("Q") << withCheck("3") << "finish"
                              << QString();
    QTest::addRow("direct 7 out of range") << direct(7) << QByteArray() << QByteArray("Q") << withCheck("7") << "fail"
                                           << "Direct command index 7 is out of range";
    // "11" checks to 0x00: the zero byte still goes out as part of the frame.
    QTest::addRow("direct 11, zero check byte")
        << direct(11) << QByteArray() << QByteArray("Q") << QByteArray("11\0", 3) << "fail"
        << "Direct command index 11 is out of range";
    QTest::addRow("direct ACK 1") << direct(3)
                                  << QByteArray("\x06"
                                                "1")
                                  << QByteArray("Q") << withCheck("3") << "fail" << fmtUnknownResponse('1');
    QTest::addRow("direct NAK") << direct(3) << NAK << QByteArray("Q") << withCheck("3") << "fail"
                                << "NAK";
    const Factory time([](QIODevice* d) { return new CmdTime(d); });
    QTest::addRow("time ACK") << time << QByteArray() << QByteArray("D") << QByteArray() << "finish" << QString();
    QTest::addRow("time NAK") << time << NAK << QByteArray("D") << QByteArray() << "fail"
                              << "NAK";
    QTest::addRow("time other") << time << QByteArray("Z") << QByteArray("D") << QByteArray() << "fail"
                                << fmtUnknownResponse('Z');
}

void TestCmd::exchange()
{
    QFETCH(Factory, make);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, letter);
    QFETCH(QByteArray, request);
    QFETCH(QString, outcome);
    QFETCH(QString, err);

    SimLink link(currentWire());
    QVERIFY(link.ok());
    if (!reply.isEmpty())
        link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, reply);
    Outcome out;
    out.run(link, make(link.probe));
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), outcome}));
    QCOMPARE(out.err, err);

    const QList<QByteArray> writes = link.probe->writes();
    QVERIFY(writes.size() >= 3);
    QCOMPARE(writes.mid(0, 3), QList<QByteArray>({SOH, letter, letter}));
    QTRY_COMPARE(link.sim.requests().size(), 1);
    const TerminalSim::Request seen = link.sim.requests().first();
    QCOMPARE(seen.letters, letter + letter);
    if (letter == "D")
        QCOMPARE(seen.payload.size(), 15); // its text is checked in timeSetsTerminalClock
    else
        QCOMPARE(seen.payload, request);
    QCOMPARE(writes.mid(3).join(), seen.payload);
}

// Anything but ACK after SOH ends the command before a letter goes out.
void TestCmd::firstByteNotAck_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addRow("NAK") << NAK;
    QTest::addRow("EOT") << QByteArray("\x04");
    QTest::addRow("letter") << QByteArray("X");
    QTest::addRow("high byte with an ACK behind it") << QByteArray("\xF0\x06");
}

void TestCmd::firstByteNotAck()
{
    QFETCH(QByteArray, answer);
    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.sim.inject(TerminalSim::At::Soh, TerminalSim::Fault::Raw, answer);
    Outcome out;
    out.run(link, new CmdStatus(link.probe, QUuid(), false, true, true, true));
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), QStringLiteral("fail")}));
    QCOMPARE(out.err, fmtUnknownResponse(answer.at(0)));
    QCOMPARE(link.probe->writes(), QList<QByteArray>({SOH}));
}

void TestCmd::bytesAfterAckAreDropped()
{
    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.sim.model.stoppedClock = QDateTime::currentDateTime();
    // The terminal's ACK comes with stray bytes, among them a CR that would count as a status line.
    link.sim.inject(TerminalSim::At::Soh, TerminalSim::Fault::Raw, QByteArray("\x06stray\r"));
    Outcome out;
    auto* status = out.run(link, new CmdStatus(link.probe, QUuid(), false, true, true, true));
    QStringList lines;
    QObject::connect(status, qOverload<CmdStatus*, QUuid>(&CmdStatus::sigCmdFinish), status,
        [&lines](CmdStatus* c) { lines = c->lines; });
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events.last(), QStringLiteral("finish"));
    QCOMPARE(lines, link.sim.statusLines());
}

// A stray ACK that reaches a command before it opened its exchange is no handshake: nothing goes out, and
// the exchange it opens later runs as usual.
void TestCmd::bytesBeforeStartAreIgnored()
{
    SimLink link(currentWire());
    QVERIFY(link.ok());
    auto* status = new CmdStatus(link.probe, QUuid(), false, true, true, true);
    QObject::connect(link.probe, &TerminalSimProbe::sigBytes, status, &Cmd::newData);
    link.sim.send(ACK);
    QTRY_COMPARE(link.hostReceived, ACK);
    QTest::qWait(20);
    QVERIFY(link.probe->writes().isEmpty());

    QObject::disconnect(link.probe, &TerminalSimProbe::sigBytes, status, &Cmd::newData); // run() connects it
    Outcome out;
    out.run(link, status);
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), QStringLiteral("finish")}));
    QCOMPARE(link.probe->writes().first(), SOH);
}

// The time-out falls 5000 ms after the last byte; the timer is precise, so this holds to the millisecond.
void TestCmd::silenceTimesOut()
{
    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Silence);
    Outcome out;
    out.run(link, new CmdStatus(link.probe, QUuid(), false, true, true, true));
    QTRY_VERIFY_WITH_TIMEOUT(out.ended(), 8000);
    const qint64 silence = out.sinceLastByte.elapsed();
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), QStringLiteral("timeout")}));
    QCOMPARE(out.err, QString());
    QVERIFY2(silence >= 4999 && silence < 6000, qPrintable(QString::number(silence)));
    QCOMPARE(link.probe->writes().size(), 3); // SOH and the letters; nothing after the time-out
}

// The rest of the reply is handed on 4999 ms after its first part, measured on the host's side.
void TestCmd::gapBelowTimeoutKeepsWaiting()
{
    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.probe->delayAfter(10, 4999); // the ACK is read alone; the reply is cut after its tenth byte
    Outcome out;
    out.run(link, new CmdStatus(link.probe, QUuid(), false, true, true, true));
    QTRY_VERIFY_WITH_TIMEOUT(out.ended(), 8000);
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), QStringLiteral("finish")}));
}

// Every test runs on both wires: TCP, where a reply tends to come in one chunk, and the serial line,
// where its bytes come as the line delivers them.
void TestCmd::initTestCase_data()
{
    QTest::addColumn<LinkKind>("wire");
    QTest::addRow("tcp") << LinkKind::Tcp;
    QTest::addRow("pty") << LinkKind::Pty;
}

// However two endings meet (the second brought about in the slot of the first's outcome signal), a command
// reports the first only, with its reason, and is deleted once; and no byte that arrives later reaches it.
void TestCmd::oneEndingOnly_data()
{
    QTest::addColumn<Ending>("first");
    QTest::addColumn<Ending>("second");
    QTest::addColumn<QString>("event");
    QTest::addColumn<Cmd::Reason>("reason");

    const struct
    {
        Ending ending;
        const char* name;
        const char* event;
        Cmd::Reason reason;
    } endings[] = {{Ending::Finish, "finish", "finish", Cmd::Reason::None},
        {Ending::Fail, "fail", "fail", Cmd::Reason::Nak}, {Ending::Cancel, "cancel", "cancel", Cmd::Reason::Cancelled},
        {Ending::TimeOut, "time-out", "timeout", Cmd::Reason::TimeOut},
        {Ending::Closed, "device closed", "fail", Cmd::Reason::Closed}};
    for (const auto& first : endings) {
        for (const auto& second : endings) {
            QTest::addRow("%s, then %s", first.name, second.name)
                << first.ending << second.ending << QString::fromLatin1(first.event) << first.reason;
        }
    }
}

void TestCmd::oneEndingOnly()
{
    QFETCH(Ending, first);
    QFETCH(Ending, second);
    QFETCH(QString, event);
    QFETCH(Cmd::Reason, reason);

    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Silence);
    Outcome out;
    auto* direct = out.run(link, new CmdDirect(link.probe, 1));
    int deletions = 0;
    QObject::connect(direct, &QObject::destroyed, [&deletions] { ++deletions; });
    const auto then = [&second, direct, &link] { bringAbout(second, direct, link.probe); };
    for (auto signal : {&Cmd::sigCmdFinish, &Cmd::sigCmdFail, &Cmd::sigCmdTimeOut, &Cmd::sigCmdCancel})
        QObject::connect(direct, signal, direct, then);
    QTRY_COMPARE(link.sim.requests().size(), 1); // the request is out: the command waits for its reply

    bringAbout(first, direct, link.probe);
    QTRY_COMPARE(deletions, 1);
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), event}));
    QCOMPARE(out.reason, reason);
    if (link.probe->isOpen()) {
        // A round trip through the terminal: its bytes reach the host end, and nothing more is reported.
        const int before = link.hostReceived.size();
        link.sim.send(QByteArray("\x06"
                                 "0"));
        QTRY_COMPARE(link.hostReceived.size(), before + 2);
    }
    QCoreApplication::processEvents();
    QCOMPARE(out.events.size(), 2);
    QCOMPARE(deletions, 1);
}

// The reply is complete once it holds eight CR-separated parts, empty ones counted; its lines exclude
// empty ones and keep whatever of the next line came in the same chunk.
void TestCmd::statusReply_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the simulated terminal's own status
    QTest::addColumn<QVector<int>>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("bytesAtEnd"); // host bytes (ACK included) when the command finished; -1: all
    QTest::addColumn<QByteArray>("unclaimed"); // left for the listener

    QTest::addRow("simulated terminal") << QByteArray() << QVector<int>() << QStringList() << -1 << QByteArray();
    QTest::addRow("simulated terminal in small chunks")
        << QByteArray() << QVector<int>({3, 7, 1, 20}) << QStringList() << -1 << QByteArray();
    QTest::addRow("seventh CR ends it mid-chunk")
        << QByteArray("a\rb\rc\rd\re\rf\rg\rpart") << QVector<int>()
        << QStringList({"a", "b", "c", "d", "e", "f", "g", "part"}) << -1 << QByteArray();
    QTest::addRow("eighth line left for later")
        << QByteArray("a\rb\rc\rd\re\rf\rg\rh\r") << QVector<int>({14})
        << QStringList({"a", "b", "c", "d", "e", "f", "g"}) << 15 << QByteArray();
    QTest::addRow("empty lines count as parts") << QByteArray("a\r\rb\rc\r\rd\re\r") << QVector<int>()
                                                << QStringList({"a", "b", "c", "d", "e"}) << -1 << QByteArray();
    QTest::addRow("UTF-8 text") << QByteArray("V \xC3\xA4\r\r\r\r\r\r\r") << QVector<int>()
                                << QStringList({QStringLiteral("V \u00E4")}) << -1 << QByteArray();
    // A terminal may send its next block straight after the reply: it is left for the listener.
    const QByteArray block("\x01S\x02x\r\x03c");
    QTest::addRow("block straight after the reply")
        << QByteArray("a\rb\rc\rd\re\rf\rg\rh\r") + block << QVector<int>()
        << QStringList({"a", "b", "c", "d", "e", "f", "g", "h"}) << -1 << block;
}

void TestCmd::statusReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QVector<int>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(int, bytesAtEnd);
    QFETCH(QByteArray, unclaimed);

    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.sim.model.stoppedClock = QDateTime::currentDateTime();
    if (lines.isEmpty())
        lines = link.sim.statusLines();
    if (!reply.isEmpty())
        link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, reply);
    link.sim.splitNextReply(chunks, 30);
    const QUuid client = QUuid::createUuid();
    Outcome out;
    auto* status = out.run(link, new CmdStatus(link.probe, client, false, true, true, true));
    QStringList got;
    QByteArray left;
    QUuid gotClient;
    QObject::connect(
        status, qOverload<CmdStatus*, QUuid>(&CmdStatus::sigCmdFinish), status, [&](CmdStatus* c, QUuid id) {
            got = c->lines;
            left = c->unclaimed();
            gotClient = id;
            QVERIFY(out.events.size() == 1); // the typed signal comes before the base one
        });
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events.last(), QStringLiteral("finish"));
    QCOMPARE(got, lines);
    QCOMPARE(left, unclaimed);
    QCOMPARE(gotClient, client);
    if (reply.isEmpty()) { // the simulated terminal's status is a real one: the terminal's record reads it
        const Status parsed(got);
        QVERIFY(parsed.ok());
        QCOMPARE(parsed.dip(), link.sim.model.dip);
        QVERIFY(qAbs(parsed.datetime().secsTo(link.sim.clock())) <= 2);
    }
    if (bytesAtEnd >= 0)
        QCOMPARE(out.bytesAtEnd, bytesAtEnd);
}

void TestCmd::timeText_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("text");
    QTest::addRow("Tuesday") << QDateTime(QDate(2019, 10, 29), QTime(7, 48, 44)) << QByteArray("29410419207:48");
    QTest::addRow("Sunday") << QDateTime(QDate(2026, 1, 4), QTime(23, 5, 9)) << QByteArray("04001926023:05");
    QTest::addRow("Saturday") << QDateTime(QDate(2027, 7, 31), QTime(0, 0, 30)) << QByteArray("31307027600:00");
}

void TestCmd::timeText()
{
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, text);
    QCOMPARE(CmdTime::timeText(when), text);
}

// The terminal decodes the 14 characters and the check byte into the host's present time.
void TestCmd::timeSetsTerminalClock()
{
    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.sim.model.clockOffsetSecs = -100000;
    Outcome out;
    out.run(link, new CmdTime(link.probe));
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events.last(), QStringLiteral("finish"));
    const QByteArray payload = link.sim.requests().first().payload;
    QCOMPARE(payload, withCheck(payload.left(14)));
    QVERIFY2(qAbs(link.sim.clock().secsTo(QDateTime::currentDateTime())) <= 2, payload.constData());
}

// Ids are taken from one counter for all commands of the process, whatever their device.
void TestCmd::idsRiseByOne()
{
    SimLink first;
    SimLink second;
    QVERIFY(first.ok() && second.ok());
    QVector<unsigned int> ids;
    for (int i = 0; i < 4; ++i) {
        Cmd* cmd = i % 2 ? static_cast<Cmd*>(new CmdPing(second.probe)) : new CmdTime(first.probe);
        ids << cmd->id();
        delete cmd;
    }
    for (int i = 1; i < ids.size(); ++i)
        QCOMPARE(ids.at(i), ids.at(i - 1) + 1);
}

// A terminal that drops the connection ends the exchange at once with a failure.
void TestCmd::peerClosesMidExchange_data()
{
    QTest::addColumn<TerminalSim::At>("at");
    QTest::addRow("instead of the ACK") << TerminalSim::At::Soh;
    QTest::addRow("instead of the reply") << TerminalSim::At::Reply;
}

void TestCmd::peerClosesMidExchange()
{
    QFETCH(TerminalSim::At, at);
    // On a serial line the exchange ends in its time-out, which need not take long; over TCP the close must
    // come well before the whole one.
    const ShortBlockTimeout timeout(currentWire() == LinkKind::Pty ? 300 : Cmd::BlockTimeoutMs);
    SimLink link(currentWire());
    QVERIFY(link.ok());
    link.sim.inject(at, TerminalSim::Fault::Close);
    Outcome out;
    QElapsedTimer clock;
    clock.start();
    out.run(link, new CmdStatus(link.probe, QUuid(), false, true, true, true));
    QTRY_VERIFY_WITH_TIMEOUT(out.ended(), 8000);
    if (currentWire() == LinkKind::Pty) {
        // A serial line has no connection to lose: a terminal that falls silent is its time-out.
        QCOMPARE(out.events, QStringList({QStringLiteral("start"), QStringLiteral("timeout")}));
        return;
    }
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), QStringLiteral("fail")}));
    QCOMPARE(out.err, QStringLiteral("Connection closed"));
    QVERIFY(clock.elapsed() < 4000); // on the close, well before the 5 s time-out
}

// Random answers from the terminal: every command ends exactly once (unfinished ones are cancelled).
void TestCmd::garbageNeverBreaksACommand()
{
    const QVector<Factory> makers {
        [](QIODevice* d) { return new CmdStatus(d, QUuid(), false, true, true, true); },
        [](QIODevice* d) { return new CmdTime(d); },
        [](QIODevice* d) { return new CmdDirect(d, 4); },
        [](QIODevice* d) { return new CmdSend(d); },
    };
    SimLink link(currentWire());
    QVERIFY(link.ok());
    for (quint32 seed = 1; seed <= 24; ++seed) {
        link.sim.setGarbage(seed % 3 != 0, seed);
        // Some rounds answer SOH properly and garble only the reply.
        if (seed % 3 == 0)
            link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Garbage);
        Outcome out;
        Cmd* cmd = out.run(link, makers.at(int(seed) % makers.size())(link.probe));
        QTest::qWait(60);
        if (!out.ended())
            cmd->cancel();
        QCOMPARE(out.events.size(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(out.cmd.isNull());
    }
}

QTEST_GUILESS_MAIN(TestCmd)
#include "tst_cmd.moc"
