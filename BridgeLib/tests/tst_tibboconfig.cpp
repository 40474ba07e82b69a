// The device-server link and its commands against the device-server simulator on loopback UDP.

#include "journallibinitializer.h"
#include "logtexts.h"
#include "tibbocmd.h"
#include "tibboconfig.h"
#include "tibbosim.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

using Datagrams = QList<QByteArray>;

namespace {

// Longer than the eight characters a log-in sends, so commands() can tell a cut password from a
// whole one: the datagram must be "Lsecret12".
const QString password = QStringLiteral("secret12345");

} // namespace

// The tests make their own links and, where they need one, their own simulator, so a prepared
// reply or a changed setting does not carry over to the next test. The command counter is shared
// by the whole process, so no test may count on a fixed sequence number.
class TstTibboConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectsOnlyWhenAsked();
    void socketErrorEndsConnecting();
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once
    // per row.
    void commands_data();
    void commands();
    void replies_data();
    void replies();
    void splitReplies_data();
    void splitReplies();
    void incompleteReplyTimesOut();
    void rebootWithoutAnswer();
    void deniedLogInSendsNothingMore();
    void consecutiveSequenceNumbers();
    void strangersAreIgnored_data();
    void strangersAreIgnored();
    void lateReplyIsNotTheNextCommandsReply();
    void refusedPortDoesNotHideLaterReplies();
};

// Qt Test calls this once, before the first test function.
void TstTibboConfig::initTestCase()
{
    JournalLibInitializer::init();
}

void TstTibboConfig::connectsOnlyWhenAsked()
{
    TibboSim sim;
    // Without a host the constructor must leave the socket alone; this link is connected by hand
    // further down.
    TibboConfig idle;
    QCOMPARE(idle.sock()->state(), QAbstractSocket::UnconnectedState);

    TibboConfig at(sim.host(), sim.port(), password);
    QCOMPARE(at.sock()->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(at.hostName(), sim.host());
    QCOMPARE(at.hostPort(), sim.port());
    QCOMPARE(at.password(), password);

    // connected() follows the "connected" log line, once per connect.
    QSignalSpy logs(&idle, &TibboConfig::sigLogWrite);
    // Collects the newest log text at the moment of each connected() signal, which proves the
    // order of the two and not just that both happened.
    QStringList lastLogAtConnected;
    // constLast() needs a non-empty list, so this lambda itself depends on the log line coming
    // first.
    connect(&idle, &TibboConfig::connected, this, [&] { lastLogAtConnected << logTexts(logs).constLast(); });
    idle.connectToHost(sim.host(), sim.port());
    QCOMPARE(idle.sock()->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(lastLogAtConnected.size(), 1);
    const QString prefix = QStringLiteral("[TibboConfig|127.0.0.1|%1] ").arg(sim.port());
    QVERIFY2(lastLogAtConnected.first().startsWith(prefix + QStringLiteral("connected [")),
        qPrintable(lastLogAtConnected.first()));
    // The prefix ends in a space and the text begins with one, so two spaces stand before
    // "connecting".
    QVERIFY(logTexts(logs).first().startsWith(prefix + QStringLiteral(" connecting [")));
    // The link keeps a timer as a child object; after a successful connect it must not be left
    // running.
    QVERIFY(!idle.findChild<QTimer*>()->isActive());
}

void TstTibboConfig::socketErrorEndsConnecting()
{
    // A host name that cannot be resolved is refused by the socket without asking any name server.
    TibboConfig link;
    // The spy is attached before connecting, so an error raised during the call itself is counted
    // too.
    QSignalSpy errors(&link, qOverload<bool, const QString&>(&TibboConfig::error));
    link.connectToHost(QString(), 1);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toBool(), true);
    QVERIFY(!errors.first().at(1).toString().isEmpty());
    // A timer still running here could report a second failure for the same attempt.
    QVERIFY(!link.findChild<QTimer*>()->isActive());
    QCOMPARE(link.sock()->state(), QAbstractSocket::UnconnectedState);
}

// Each row names a slot of the link, the exact datagrams it must cause, in order, and what must
// come back.
void TstTibboConfig::commands_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("argument"); // null: the slot takes none
    QTest::addColumn<Datagrams>("sent");
    QTest::addColumn<QByteArray>("valueSignal"); // empty: the command reads nothing
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("setting"); // the simulator's setting a set command changes

    // A null string, not just an empty one: commands() uses isNull() to choose between the slot
    // call with an argument and the one without.
    const QString none;
    // The log-in carries the first 8 characters of the password.
    const QByteArray login = "Lsecret12";
    // The log-in is a plain command, so nothing precedes its own datagram, unlike the commands
    // that need a log-in first.
    QTest::addRow("login") << QByteArray("login") << none << Datagrams {login} << QByteArray() << none << QByteArray();
    QTest::addRow("logout") << QByteArray("logout") << none << Datagrams {"O"} << QByteArray() << none << QByteArray();
    QTest::addRow("firmware") << QByteArray("firmware") << none << Datagrams {"V"} << QByteArray("firmware")
                              << QStringLiteral("3.62/DS203") << QByteArray();
    QTest::addRow("echo") << QByteArray("echo") << none << Datagrams {"X"} << QByteArray("echo")
                          << QStringLiteral("0.36.119.48.28.162/HALL/GATE01") << QByteArray();
    QTest::addRow("status") << QByteArray("status") << none << Datagrams {"U"} << QByteArray("status")
                            << QStringLiteral("00") << QByteArray();
    QTest::addRow("buzz") << QByteArray("buzz") << none << Datagrams {"B"} << QByteArray() << none << QByteArray();
    // TibboCmdInit derives from TibboCmdNeedLogin, so the log-in datagram goes out before its "I".
    QTest::addRow("init") << QByteArray("init") << none << Datagrams {login, "I"} << QByteArray() << none
                          << QByteArray();

    // One entry yields two rows, a get and a set, because both use the same two letters.
    struct Setting
    {
        const char* getSlot;
        const char* setSlot;
        const char* code; // the two letters after G and S
        const char* current; // the simulator's default
        // Differs from the default in every entry, so a set command that changed nothing would
        // fail the row.
        const char* next;
    };
    const Setting settings[] = {
        {"ip", "setIP", "IP", "127.0.0.1", "127.0.0.9"},
        {"ownerName", "setOwnerName", "ON", "HALL", "DEPOT"},
        {"deviceName", "setDeviceName", "DN", "GATE01", "GATE02"},
        {"port", "setPort", "PN", "1001", "2001"},
        {"conTimeout", "setConTimeout", "CT", "5", "0"},
        {"protocol", "setProtocol", "TP", "0", "1"},
        {"routingMode", "setRoutingMode", "RM", "1", "0"},
        {"flowControl", "setFlowControl", "FC", "1", "0"},
        {"baudRate", "setBaudRate", "BR", "5", "3"},
    };
    for (const Setting& s : settings) {
        const QByteArray code(s.code);
        // For the code IP the get row expects the log-in and then "GIP".
        QTest::addRow("%s", s.getSlot) << QByteArray(s.getSlot) << none << Datagrams {login, 'G' + code}
                                       << QByteArray(s.getSlot) << QString::fromLatin1(s.current) << QByteArray();
        QTest::addRow("%s", s.setSlot) << QByteArray(s.setSlot) << QString::fromLatin1(s.next)
                                       << Datagrams {login, 'S' + code + s.next} << QByteArray() << none << code;
    }
}

void TstTibboConfig::commands()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, argument);
    QFETCH(Datagrams, sent);
    QFETCH(QByteArray, valueSignal);
    QFETCH(QString, value);
    QFETCH(QByteArray, setting);

    TibboSim sim;
    // Both ends get the same full password, although the log-in carries just its beginning.
    sim.model().password = password;
    TibboConfig link(sim.host(), sim.port(), password);
    QSignalSpy finished(&link, &TibboConfig::finished);
    QSignalSpy busy(&link, &TibboConfig::busy);
    // Stays null for rows without a value signal, which skips the value checks below.
    std::unique_ptr<QSignalSpy> values;
    // The spy takes a signal in the string form that SIGNAL() produces, with a leading '2': the
    // slot ip becomes "2ip(QString)".
    if (!valueSignal.isEmpty())
        values = std::make_unique<QSignalSpy>(&link, QByteArray('2' + valueSignal + "(QString)").constData());

    // Slots are called by name, so a misspelt name or a wrong argument type shows up at run time
    // as a false result.
    const bool invoked = argument.isNull()
        ? QMetaObject::invokeMethod(&link, slot.constData())
        : QMetaObject::invokeMethod(&link, slot.constData(), Q_ARG(QString, argument));
    QVERIFY(invoked);

    // The log-in reports through the link too: one outcome per datagram.
    QTRY_COMPARE(finished.count(), sent.size());
    for (const QList<QVariant>& outcome : finished)
        QCOMPARE(outcome, (QList<QVariant> {false, QStringLiteral("OK")}));
    // The order counts as well: a setting sent ahead of its log-in would fail here.
    QCOMPARE(sim.received(), sent);
    // The first and last states are checked, not the number of signals, because a command that
    // needs a log-in may emit busy(true) twice: in start() and again in realStart().
    QCOMPARE(busy.first().at(0).toBool(), true);
    QCOMPARE(busy.last().at(0).toBool(), false);
    if (values) {
        QCOMPARE(values->count(), 1);
        QCOMPARE(values->first().at(0).toString(), value);
    }
    // The acknowledgement alone does not prove a change, so the simulator's stored value is
    // compared too.
    if (!setting.isEmpty())
        QCOMPARE(sim.model().settings.value(setting), argument);
    // Commands remove themselves with deleteLater(), which takes effect only when the event loop
    // runs again, hence the retry.
    QTRY_VERIFY(link.findChildren<TibboCmd*>().isEmpty());
}

// The echo serves as the probe: it needs no log-in and passes on whatever follows the letter A, so
// each row shows the handling of the reply itself.
void TstTibboConfig::replies_data()
{
    QTest::addColumn<Datagrams>("reply");
    QTest::addColumn<bool>("err");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("echoed"); // null: no echo signal

    const QString none;
    QTest::addRow("accepted") << Datagrams {"Ax/HALL/GATE01"} << false << QStringLiteral("OK")
                              << QStringLiteral("x/HALL/GATE01");
    // QString("") is empty but not null, so replies() still expects one echo signal, carrying no
    // text.
    QTest::addRow("letter A alone") << Datagrams {"A"} << false << QStringLiteral("OK") << QString("");
    // The explicit lengths keep the zero byte, which would otherwise end the literal. Latin-1 maps
    // each byte to one character, so 0xFF must come back as U+00FF.
    QTest::addRow("binary after A") << Datagrams {QByteArray("A\0\xff\x01", 4)} << false << QStringLiteral("OK")
                                    << QString::fromLatin1(QByteArray("\0\xff\x01", 3));
    QTest::addRow("C") << Datagrams {"C"} << true << QStringLiteral("Error") << none;
    QTest::addRow("D") << Datagrams {"Dx/HALL/GATE01"} << true << QStringLiteral("Denied") << none;
    QTest::addRow("F") << Datagrams {"F"} << true << QStringLiteral("Failed") << none;
    QTest::addRow("R") << Datagrams {"R"} << true << QStringLiteral("Rejected") << none;
    // The letters are compared with case, so 'a' is neither an acceptance nor a known refusal.
    QTest::addRow("lower-case a") << Datagrams {"ax/HALL/GATE01"} << true << QStringLiteral("Unknown") << none;
    QTest::addRow("garbage") << Datagrams {QByteArray("\x02\x00\x7f", 3)} << true << QStringLiteral("Unknown") << none;
    // An empty datagram is still a datagram: the command gets no letter at all and must end at
    // once instead of waiting for its time-out.
    QTest::addRow("empty datagram") << Datagrams {""} << true << QStringLiteral("Unknown") << none;
    // Begins with a valid A and fits into one UDP datagram, but the 60000 bytes after the letter
    // exceed the 1024 a command accepts, so no echo may be emitted.
    QTest::addRow("oversized") << Datagrams {'A' + QByteArray(60000, 'x')} << true << QStringLiteral("Unknown") << none;
}

void TstTibboConfig::replies()
{
    QFETCH(Datagrams, reply);
    QFETCH(bool, err);
    QFETCH(QString, msg);
    QFETCH(QString, echoed);

    TibboSim sim;
    // Replaces the simulator's usual answer to "X" with the row's datagrams.
    sim.setReply("X", reply);
    TibboConfig link(sim.host(), sim.port(), QString());
    QSignalSpy finished(&link, &TibboConfig::finished);
    QSignalSpy echoes(&link, qOverload<const QString&>(&TibboConfig::echo));
    link.echo();

    // With no log-in in front, the first outcome is that of the echo itself.
    QVERIFY(finished.wait());
    QCOMPARE(finished.first(), (QList<QVariant> {err, msg}));
    QCOMPARE(echoes.count(), echoed.isNull() ? 0 : 1);
    if (!echoed.isNull())
        QCOMPARE(echoes.first().at(0).toString(), echoed);
    QTRY_VERIFY(link.findChildren<TibboCmd*>().isEmpty());
    // Counted again once the command object is gone, when it can no longer report a second
    // outcome.
    QCOMPARE(finished.count(), 1);
}

void TstTibboConfig::splitReplies_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<Datagrams>("reply");
    QTest::addColumn<QByteArray>("valueSignal");
    QTest::addColumn<QString>("value");

    // The first piece holds "<1.2" without a closing bracket, so the command waits; joined with
    // ".3>" the text matches as 1.2.3.
    QTest::addRow("firmware, closing bracket later")
        << QByteArray("firmware") << QByteArray("V") << Datagrams {"A<1.2", ".3>"} << QByteArray("firmware")
        << QStringLiteral("1.2.3");
    // The match must stop at the first closing bracket, giving 1.2.3 and not "1.2.3> <4". The
    // second piece comes when the command is already done.
    QTest::addRow("firmware, brackets inside text")
        << QByteArray("firmware") << QByteArray("V") << Datagrams {"Av <1.2.3> <4>", "unused"} << QByteArray("firmware")
        << QStringLiteral("1.2.3");
    QTest::addRow("ip in three pieces") << QByteArray("ip") << QByteArray("GIP") << Datagrams {"A127.0", ".0", ".1"}
                                        << QByteArray("ip") << QStringLiteral("127.0.0.1");
}

void TstTibboConfig::splitReplies()
{
    QFETCH(QByteArray, slot);
    QFETCH(QByteArray, code);
    QFETCH(Datagrams, reply);
    QFETCH(QByteArray, valueSignal);
    QFETCH(QString, value);

    TibboSim sim;
    // The pieces arrive apart, so that the command has to wait for the rest.
    sim.setReply(code, reply, 100);
    TibboConfig link(sim.host(), sim.port(), QString());
    QSignalSpy finished(&link, &TibboConfig::finished);
    QSignalSpy values(&link, QByteArray('2' + valueSignal + "(QString)").constData());
    QVERIFY(QMetaObject::invokeMethod(&link, slot.constData()));

    // Waits for the value and not for finished(), which the log-in of the ip command raises first.
    QTRY_COMPARE(values.count(), 1);
    QCOMPARE(values.first().at(0).toString(), value);
    // The value is emitted just before finished() in the same call, so the last outcome here
    // belongs to the command and not to its log-in.
    QCOMPARE(finished.last(), (QList<QVariant> {false, QStringLiteral("OK")}));
}

void TstTibboConfig::incompleteReplyTimesOut()
{
    TibboSim sim;
    // Three numbers are accepted as a beginning but never completed.
    sim.setReply("GIP", {"A127.0.0"});
    TibboConfig link(sim.host(), sim.port(), QString());
    QSignalSpy finished(&link, &TibboConfig::finished);
    QSignalSpy ips(&link, qOverload<const QString&>(&TibboConfig::ip));
    QElapsedTimer sinceSent;
    // The clock starts when the simulator receives the request, which leaves the log-in and the
    // start delays out of the measurement.
    connect(&sim, &TibboSim::datagramReceived, this, [&](const QByteArray& datagram) {
        if (datagram == "GIP")
            sinceSent.start();
    });
    link.ip();

    // The log-in's outcome, then the command's.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 15000);
    const qint64 elapsed = sinceSent.elapsed();
    QCOMPARE(finished.last(), (QList<QVariant> {true, QStringLiteral("Timeout")}));
    // The partial reply restarts the 10000 ms wait almost at once, so the measured time stays
    // close to it. The 50 ms below allow for the request's travel time; the upper bound leaves
    // room for a busy machine.
    QVERIFY2(elapsed >= 9950 && elapsed < 12000, qPrintable(QString::number(elapsed)));
    // The incomplete address must not be reported along with the time-out.
    QCOMPARE(ips.count(), 0);
}

void TstTibboConfig::rebootWithoutAnswer()
{
    TibboSim sim;
    TibboConfig link(sim.host(), sim.port(), QString());
    QSignalSpy finished(&link, &TibboConfig::finished);
    QElapsedTimer sinceSent;
    connect(&sim, &TibboSim::datagramReceived, this, [&](const QByteArray& datagram) {
        if (datagram == "E")
            sinceSent.start();
    });
    link.reboot();

    // The two outcomes are the log-in's and the reboot's.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 6000);
    const qint64 elapsed = sinceSent.elapsed();
    // Silence counts as success for a reboot, where another command would report "Timeout".
    QCOMPARE(finished.last(), (QList<QVariant> {false, QStringLiteral("OK")}));
    // The reboot waits 2000 ms, far less than the 10 seconds of an ordinary command; the lower
    // bound shows that it does wait.
    QVERIFY2(elapsed >= 1950 && elapsed < 4000, qPrintable(QString::number(elapsed)));
    // With an empty password the log-in is the bare letter "L".
    QCOMPARE(sim.received(), (Datagrams {"L", "E"}));
    QCOMPARE(sim.model().reboots, 1);
}

void TstTibboConfig::deniedLogInSendsNothingMore()
{
    TibboSim sim;
    // Every log-in is refused, so the set command behind it must never reach the simulator.
    sim.setReply("L", {"D"});
    TibboConfig link(sim.host(), sim.port(), QString());
    QSignalSpy finished(&link, &TibboConfig::finished);
    link.setPort(QStringLiteral("2001"));

    // Waits until no command object is left, because only then is it certain that nothing more
    // will be sent.
    QTRY_VERIFY(link.findChildren<TibboCmd*>().isEmpty());
    // The log-in and the command waiting for it both end with "Denied", yet the link must report
    // the refusal once.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), (QList<QVariant> {true, QStringLiteral("Denied")}));
    QCOMPARE(sim.received(), (Datagrams {"L"}));
    // The simulator still holds its default port.
    QCOMPARE(sim.model().settings.value("PN"), QStringLiteral("1001"));
}

void TstTibboConfig::consecutiveSequenceNumbers()
{
    TibboSim sim;
    TibboConfig link(sim.host(), sim.port(), QString());
    // Created directly after one another and without auto-start, so the two take neighbouring
    // numbers and stay idle until started.
    auto* first = new TibboCmdEcho(&link, false);
    auto* second = new TibboCmdStatus(&link, false);
    // The spies are in place before the event loop runs, so they also catch the "created" line,
    // which a command writes from a short timer after its construction.
    QSignalSpy firstLogs(first, &TibboCmd::sigLogWrite);
    QSignalSpy secondLogs(second, &TibboCmd::sigLogWrite);
    // Made outside the link, they report to no one but their own spies.
    QSignalSpy firstFinished(first, &TibboCmd::finished);
    QSignalSpy secondFinished(second, &TibboCmd::finished);
    // One command at a time on a link.
    connect(first, &TibboCmd::finished, second, &TibboCmd::start);
    first->start();
    // The sum reaches 2 when each has finished once.
    QTRY_COMPARE(firstFinished.count() + secondFinished.count(), 2);

    // Every line of a command begins "[name|seq|host|port] ".
    const QRegularExpression prefix(QStringLiteral("^\\[TibboCmdEcho\\|(\\d+)\\|"));
    const QRegularExpressionMatch firstPrefix = prefix.match(logTexts(firstLogs).first());
    QVERIFY(firstPrefix.hasMatch());
    // Read from the log because earlier tests in the same process have already used up numbers.
    const int seq = firstPrefix.captured(1).toInt();
    const QString head = QStringLiteral("[%1|%2|127.0.0.1|%3] ");
    const QString firstHead = head.arg(QStringLiteral("TibboCmdEcho")).arg(seq).arg(sim.port());
    const QString secondHead = head.arg(QStringLiteral("TibboCmdStatus")).arg(seq + 1).arg(sim.port());
    // Three lines per command, in this order; the last one also carries the reply without its
    // letter A.
    const QStringList expected[] = {
        {firstHead + "created", firstHead + "started", firstHead + "done: 0.36.119.48.28.162/HALL/GATE01"},
        {secondHead + "created", secondHead + "started", secondHead + "done: 00"},
    };
    const QStringList actual[] = {logTexts(firstLogs), logTexts(secondLogs)};
    for (int cmd = 0; cmd < 2; ++cmd) {
        // Checked before the loop, which would otherwise index past the end of a shorter log.
        QCOMPARE(actual[cmd].size(), expected[cmd].size());
        // The log text goes on with a bracketed part. Including " [" in the comparison makes the
        // message end where expected, so "done: 001" would not pass for "done: 00".
        for (int i = 0; i < expected[cmd].size(); ++i)
            QVERIFY2(actual[cmd].at(i).startsWith(expected[cmd].at(i) + " ["), qPrintable(actual[cmd].at(i)));
    }
}

void TstTibboConfig::strangersAreIgnored_data()
{
    QTest::addColumn<QString>("from");
    QTest::addRow("another address") << QStringLiteral("127.0.0.2");
    // Same address as the device server, so the port alone gives the stranger away.
    QTest::addRow("another port") << QStringLiteral("127.0.0.1");
}

void TstTibboConfig::strangersAreIgnored()
{
    QFETCH(QString, from);

    TibboSim sim;
    // The stranger's denial reaches the client just before the device server's answer.
    sim.setIntruder(QHostAddress(from), "Dstranger");
    sim.setReply("X", {"Ax/HALL/GATE01"});
    TibboConfig link(sim.host(), sim.port(), QString());
    QSignalSpy finished(&link, &TibboConfig::finished);
    QSignalSpy echoes(&link, qOverload<const QString&>(&TibboConfig::echo));
    link.echo();

    QVERIFY(finished.wait());
    // Had the denial been taken for the reply, its D would have ended the command with "Denied"
    // before the real answer came.
    QCOMPARE(finished.first(), (QList<QVariant> {false, QStringLiteral("OK")}));
    QCOMPARE(echoes.first().at(0).toString(), QStringLiteral("x/HALL/GATE01"));
}

void TstTibboConfig::lateReplyIsNotTheNextCommandsReply()
{
    TibboSim sim;
    // The echo is answered twice; the second copy arrives when no command is listening.
    sim.setReply("X", {"Aecho", "Aecho again"}, 100);
    TibboConfig link(sim.host(), sim.port(), QString());
    QSignalSpy finished(&link, &TibboConfig::finished);
    QSignalSpy sent(&sim, &TibboSim::replySent);
    QSignalSpy statuses(&link, qOverload<const QString&>(&TibboConfig::status));
    link.echo();
    // Both copies must have left the simulator before the next command starts, or the second could
    // arrive during that command.
    QTRY_COMPARE(sent.count(), 2);
    // The first copy completed the echo; the second must not produce another outcome.
    QCOMPARE(finished.count(), 1);

    link.status();
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.last(), (QList<QVariant> {false, QStringLiteral("OK")}));
    // If the waiting datagram were not dropped at the start of the status command, "echo again"
    // would appear here as the status.
    QCOMPARE(statuses.first().at(0).toString(), QStringLiteral("00"));
}

void TstTibboConfig::refusedPortDoesNotHideLaterReplies()
{
    // Nothing listens on the port at first: the system answers the command with a refusal (ICMP).
    quint16 port = 0;
    {
        // Binding to port 0 makes the system pick a free port. The socket closes at the end of the
        // block, which leaves the number known and the port without a listener.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        port = probe.localPort();
    }
    TibboConfig link(QStringLiteral("127.0.0.1"), port, QString());
    // Counts how often the socket wakes the command, including wake-ups that bring no datagram.
    QSignalSpy wakeUps(link.sock(), &QUdpSocket::readyRead);
    QSignalSpy finished(&link, &TibboConfig::finished);
    QSignalSpy echoes(&link, qOverload<const QString&>(&TibboConfig::echo));
    link.echo();
    // The refusal has now been noticed, so the answer below has to come through a socket that has
    // already seen an error.
    QTRY_COMPARE(wakeUps.count(), 1);

    // The device server comes up and answers: the waiting command still hears it.
    QUdpSocket server;
    // It must be the same port: the link's socket is connected to it and takes datagrams from
    // nowhere else.
    QVERIFY(server.bind(QHostAddress(QHostAddress::LocalHost), port));
    server.writeDatagram("Aback", QHostAddress(QHostAddress::LocalHost), link.sock()->localPort());
    // One outcome in all: the refusal did not end the command, and the later answer did.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), (QList<QVariant> {false, QStringLiteral("OK")}));
    QCOMPARE(echoes.first().at(0).toString(), QStringLiteral("back"));
}

// Creates a QCoreApplication without a GUI; the sockets, timers and deferred deletions in these
// tests need its event loop.
QTEST_GUILESS_MAIN(TstTibboConfig)
#include "tst_tibboconfig.moc"
