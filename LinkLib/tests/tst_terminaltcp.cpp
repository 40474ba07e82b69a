// The TCP terminal against a simulated terminal and a simulated device server on loopback: connecting,
// the retry cycle, the device-server programming before each attempt, and the ports it refuses.

#include "linkfixture.h"
#include "outsidetext.h"
#include "tibbosim.h"

#include <QTcpSocket>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket whose accept queue is full: a further connection attempt gets no answer at all and
// neither succeeds nor fails.
struct FullBacklog
{
    // -1 means that no socket is held; the destructor closes only a descriptor of 0 or above.
    int fd = -1;
    QTcpSocket filler;

    // Binds to a free loopback port, listens with a backlog of 0 and lets the filler take the only
    // place in the queue. Nothing ever calls accept(), so the place stays taken for as long as
    // this object lives. Returns false if any step fails; a descriptor already made is then left
    // to the destructor.
    bool open()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves sin_port at 0, which asks the kernel to pick a free port; getsockname()
        // below reads back which one it chose.
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 0) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        filler.connectToHost(QHostAddress::LocalHost, m_port);
        // The kernel completes the handshake for a queued connection by itself, so this succeeds
        // although the listener never accepts it.
        return filler.waitForConnected(5000);
    }
    quint16 port() const { return m_port; }
    ~FullBacklog()
    {
        if (fd >= 0)
            ::close(fd);
    }

private:
    quint16 m_port = 0;
};

// The gaps between successive times.
QList<qint64> gaps(const QList<qint64>& times)
{
    // Times of 0, 5000 and 10010 give gaps of 5000 and 5010; fewer than two times give an empty
    // list.
    QList<qint64> result;
    for (int i = 1; i < times.size(); ++i)
        result << times.at(i) - times.at(i - 1);
    return result;
}

} // namespace

// The tests either start a SimTerminal, which brings a terminal and its simulated peer together,
// or build a TerminalTcp directly, mostly over settings of their own where the peer must refuse,
// hang or never be reached. Progress is read from exact log texts and signal counts, so the
// wording of the terminal's messages is part of what is tested.
class tst_TerminalTcp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void connectsOpensOnceAndReconnects();
    void refusedConnectionRetriesEveryFiveSeconds();
    void hangingConnectTimesOut();
    void linkClosedMidCommandFailsItAndRetries();
    void portsOutOfRange_data();
    void portsOutOfRange();
    void programsDeviceServerBeforeEveryAttempt();
    void deniedProgrammingStillConnects();
    void echoReply_data();
    void echoReply();
    void terminalWithoutConfiguration();
    void ownStatusKeptForTheProperty();
};

// Tells two events apart: "connected." is logged for each connection, while "opened" is logged
// once and not repeated when the link comes back.
void tst_TerminalTcp::connectsOpensOnceAndReconnects()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    const LogRecorder& log = *t.log;
    QCOMPARE(log.count("[T1] connected."), 1);
    QCOMPARE(log.count("[T1] opened"), 1);
    QCOMPARE(log.count("[T1] connecting to host 127.0.0.1 and TCP port " + QString::number(t.sim.port()) + "."), 1);
    // The opening and the connection each ask for a first ping: one runs, the other finds it running.
    QTRY_COMPARE(log.count("[T1] Unconditional first time ping."), 2);
    // Two pings were asked for, yet a single request reaches the simulator.
    QTRY_COMPARE(t.sim.requests().size(), 1);
    QCOMPARE(t.terminal->portInt(), uint(t.sim.port()));
    QCOMPARE(t.terminal->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(t.terminal->port(), QString());

    // The loss is made from the far end, so the socket reports error 1, QAbstractSocket's
    // RemoteHostClosedError, and the retry cycle has to restore the link without any call from the
    // test.
    t.sim.closePeer();
    QTRY_COMPARE_WITH_TIMEOUT(log.count("[T1] error 1: The remote host closed the connection"), 1, 5000);
    QTRY_COMPARE(log.count("[T1] Retrying in 5 sec"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("[T1] connected."), 2, 15000);
    // The second ping shows that the new connection carries commands again; the counts below are
    // read only after it, when a repeated opening would already have been logged.
    QTRY_COMPARE_WITH_TIMEOUT(t.pings->size(), 2, 10000);
    QCOMPARE(log.count("[T1] opened"), 1);
    QCOMPARE(log.count("[T1] Retrying in 5 sec"), 1);
}

void tst_TerminalTcp::refusedConnectionRetriesEveryFiveSeconds()
{
    const quint16 port = closedPort();
    openIni(1, {{"Name", "T1"}, {"Type", 1}, {"Host", "127.0.0.1"}, {"Port", port}, {"UdpUse", false}});
    TerminalTcp terminal(1, nullptr);
    LogRecorder log(&terminal);
    QSignalSpy errors(&terminal, &TerminalTcp::sigSockError);
    // Waits for at least three, not exactly three, because the count may pass three between two
    // looks.
    QTRY_VERIFY_WITH_TIMEOUT(log.count("[T1] error 0: Connection refused") >= 3, 20000);
    // A loaded machine may let the test look only once a fourth attempt has begun: the first three are read.
    const qint64 thirdRefusal = log.times("[T1] error 0: Connection refused").at(2);
    const QList<qint64> attempts
        = log.times("[T1] connecting to host 127.0.0.1 and TCP port " + QString::number(port) + ".");
    // With refusals at 0, 5000 and 10000 ms, an attempt begun at 15000 is left out and three
    // remain.
    const auto before = [thirdRefusal](qint64 at) { return at <= thirdRefusal; };
    QCOMPARE(int(std::count_if(attempts.begin(), attempts.end(), before)), 3);
    // Cut to three for the same reason; three times give the two gaps checked below.
    const QList<qint64> retries = log.times("[T1] Retrying in 5 sec").mid(0, 3);
    QCOMPARE(retries.size(), 3);
    for (qint64 gap : gaps(retries))
        QVERIFY2(gap >= 4900, qPrintable(QString::number(gap)));
    // The signal carries the bare error text, without the name and error number that the log line
    // has.
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Connection refused"));
    QCOMPARE(log.count("[T1] opened"), 0);
    closeIni();
}

void tst_TerminalTcp::hangingConnectTimesOut()
{
    // Declared before the terminal and so destroyed after it: the port stays blocked for as long
    // as the terminal can try it.
    FullBacklog backlog;
    QVERIFY(backlog.open());
    openIni(1, {{"Name", "T1"}, {"Type", 1}, {"Host", "127.0.0.1"}, {"Port", backlog.port()}, {"UdpUse", false}});
    TerminalTcp terminal(1, nullptr);
    terminal.setRetryDelayForTest(shortRetryMs); // the connect time-out keeps its 5000 ms
    LogRecorder log(&terminal);
    QSignalSpy errors(&terminal, &TerminalTcp::sigSockError);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("[T1] Connection timeout"), 1, 15000);
    const QString attempt = "[T1] connecting to host 127.0.0.1 and TCP port " + QString::number(backlog.port()) + ".";
    // Measured from the log line of the first attempt, so the time spent on setting up the test
    // does not count.
    const qint64 waited = log.times("[T1] Connection timeout").first() - log.times(attempt).first();
    QVERIFY2(waited >= 4900, qPrintable(QString::number(waited)));
    QCOMPARE(log.level("[T1] Connection timeout"), int(LogError));
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Connection timeout."));
    // The message text is fixed: it says 5 sec although the delay was shortened above.
    QTRY_COMPARE(log.count("[T1] Retrying in 5 sec"), 1);
    // A second attempt shows that a time-out leads into the retry cycle just as a refusal does.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(attempt), 2, 10000);
    closeIni();
}

void tst_TerminalTcp::linkClosedMidCommandFailsItAndRetries()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    // Both spies are made after ready(), so nothing signalled during start-up is counted.
    QSignalSpy fails(t.terminal.get(), &Terminal::sigFail);
    QSignalSpy statuses(t.terminal.get(), &Terminal::sigStatus);
    // The fault must be set before the request is made: the simulator then closes the link at the
    // point where it would reply.
    t.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Close);
    t.terminal->status(QUuid::createUuid());
    QTRY_COMPARE_WITH_TIMEOUT(fails.size(), 1, 10000);
    // The command ends in exactly one outcome, a failure and no status.
    QCOMPARE(statuses.size(), 0);
    QTRY_COMPARE(t.log->count("[T1] Retrying in 5 sec"), 1);
    // Free again once reconnected: the first ping of the new connection runs.
    QTRY_COMPARE_WITH_TIMEOUT(t.pings->size(), 2, 15000);
    // Counted again after the reconnection, so that a second failure reported late for the same
    // command would show.
    QCOMPARE(fails.size(), 1);
}

void tst_TerminalTcp::portsOutOfRange_data()
{
    QTest::addColumn<QVariantMap>("keys");
    QTest::addColumn<QString>("error");
    QTest::addRow("TCP port 0") << QVariantMap {{"Port", 0}, {"UdpUse", false}} << "[T1] Port 0 is not a port";
    // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, a valid port of some other service.
    QTest::addRow("TCP port 70000") << QVariantMap {{"Port", 70000}, {"UdpUse", false}}
                                    << "[T1] Port 70000 is not a port";
    // The TCP port is in range here, so only UdpPort can cause the error. 65536 is the first value
    // that does not fit in 16 bits.
    QTest::addRow("UDP port 65536") << QVariantMap {{"Port", 1001}, {"UdpUse", true}, {"UdpPort", 65536}}
                                    << "[T1] UdpPort 65536 is not a port";
}

// A port beyond 16 bits would be cut and reach another service: nothing is sent anywhere, and the retry
// cycle reports it again.
void tst_TerminalTcp::portsOutOfRange()
{
    QFETCH(QVariantMap, keys);
    QFETCH(QString, error);
    // These keys are common to all rows; the row itself supplies the ports and UdpUse.
    keys.insert("Name", "T1");
    keys.insert("Type", 1);
    keys.insert("Host", "127.0.0.1");
    openIni(1, keys);
    TerminalTcp terminal(1, nullptr);
    terminal.setRetryDelayForTest(shortRetryMs);
    LogRecorder log(&terminal);
    // Seeing the error twice proves that the cycle goes on and checks the port again on each
    // round.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(error), 2, 15000);
    QCOMPARE(log.level(error), int(LogError));
    // The whole log up to the second report is searched, so both rounds are covered.
    for (const QString& text : log.texts()) {
        QVERIFY2(!text.contains(" connecting to host "), qPrintable(text));
        QVERIFY2(!text.contains(" sending configuration."), qPrintable(text));
    }
    closeIni();
}

void tst_TerminalTcp::programsDeviceServerBeforeEveryAttempt()
{
    // Declared before the SimTerminal and so destroyed after it: the device server is there for as
    // long as the terminal may program it.
    TibboSim tibbo;
    SimTerminal t;
    QVERIFY(t.start({{"UdpUse", true}, {"UdpPort", tibbo.port()}}));
    QVERIFY(t.ready());
    const LogRecorder& log = *t.log;
    // The names come from the device server's echo reply; the settings passed here hold none.
    QCOMPARE(t.terminal->deviceOwnerName(), QStringLiteral("HALL_GATE01"));
    QCOMPARE(t.terminal->deviceOwner(), QStringLiteral("HALL"));
    QCOMPARE(t.terminal->deviceName(), QStringLiteral("GATE01"));
    const QString sent = "[T1] configuration sent to host 127.0.0.1 and UDP port " + QString::number(tibbo.port());
    const QString attempt = "[T1] connecting to host 127.0.0.1 and TCP port " + QString::number(t.sim.port()) + ".";
    QVERIFY(log.indexOf("[T1] sending configuration.") < log.indexOf(sent));
    // The order matters: the terminal connects only after the configuration has gone out, since
    // the device server is rebooted by the programming.
    QVERIFY(log.indexOf(sent) < log.indexOf(attempt));
    // The device server serves the terminal's TCP port.
    QCOMPARE(tibbo.model().settings.value("PN"), QString::number(t.sim.port()));

    t.sim.closePeer();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(attempt), 2, 20000);
    QCOMPARE(log.count("[T1] sending configuration."), 2);
    // Each inner indexOf finds the first occurrence and the outer one searches from the entry
    // after it. If the first stands at 4, the search goes on from 5 and finds the second, so this
    // compares the second round with itself.
    QVERIFY(log.indexOf(sent, log.indexOf(sent) + 1) < log.indexOf(attempt, log.indexOf(attempt) + 1));
    // One reboot for each programming, the first connection and the reconnection.
    QCOMPARE(tibbo.model().reboots, 2);
}

void tst_TerminalTcp::deniedProgrammingStillConnects()
{
    TibboSim tibbo;
    // The log-in is answered with D, which the terminal reports as Denied.
    tibbo.setReply("L", {"D"});
    SimTerminal t;
    QVERIFY(t.start({{"UdpUse", true}, {"UdpPort", tibbo.port()}}));
    QVERIFY(t.ready());
    const QString denied = "[T1] error sending configuration to host 127.0.0.1 and UDP port "
        + QString::number(tibbo.port()) + ":Denied";
    QCOMPARE(t.log->count(denied), 1);
    QCOMPARE(t.log->level(denied), int(LogError));
    // The denial is logged first and the connection still follows, so a failed programming does
    // not hold up the attempt.
    QVERIFY(t.log->indexOf(denied) < t.log->indexOf("[T1] connected."));
    // The echo came before the denied log-in.
    QCOMPARE(t.terminal->deviceOwnerName(), QStringLiteral("HALL_GATE01"));
}

// The last part is the device and the one before it the owner, so "a/b/c" and "b/c" both give b
// and c. A reply that ends in a slash has an empty device, which is accepted without a warning. A
// reply without a slash changes neither name.
void tst_TerminalTcp::echoReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("warned");
    QTest::addRow("three parts") << "a/b/c"
                                 << "b"
                                 << "c" << false;
    QTest::addRow("ends in a slash") << "a/b/"
                                     << "b"
                                     << "" << false;
    QTest::addRow("two parts") << "b/c"
                               << "b"
                               << "c" << false;
    QTest::addRow("no slash keeps the names") << "abc"
                                              << "HALL"
                                              << "GATE01" << true;
    // The device server's text reaches the log escaped: a line end forges no line.
    QTest::addRow("no slash, a line end") << "ab\n[FATAL] c"
                                          << "HALL"
                                          << "GATE01" << true;
    // The names are stored with their line ends as received; only their log lines are escaped.
    QTest::addRow("names with line ends") << "a/b\n/c\r"
                                          << "b\n"
                                          << "c\r" << false;
}

void tst_TerminalTcp::echoReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, owner);
    QFETCH(QString, device);
    QFETCH(bool, warned);
    openIni(1, {{"Name", "T1"}, {"Port", closedPort()}, {"UdpUse", false}});
    TerminalTcp terminal(1, nullptr);
    // Before the first echo both names are empty and just the joining underscore is left.
    QCOMPARE(terminal.deviceOwnerName(), QStringLiteral("_"));
    LogRecorder log(&terminal);
    // The message is logged after the constructor has returned, which is why a recorder attached
    // afterwards still sees it.
    QTRY_VERIFY(log.count("[T1] postConstruct") == 1);
    // Gives the terminal known names first, so that a reply without a slash has something to keep.
    terminal.onEcho("x/HALL/GATE01");
    terminal.onEcho(reply);
    QCOMPARE(terminal.deviceOwner(), owner);
    QCOMPARE(terminal.deviceName(), device);
    QCOMPARE(terminal.deviceOwnerName(), owner + "_" + device);
    QCOMPARE(log.count("[T1] echo reply without owner and device: " + Journal::outsideText(reply)), warned ? 1 : 0);
    // One line is expected in every row. For a reply without a slash it is the HALL line of the
    // first echo, which shows that the rejected reply logged no owner; otherwise it comes from the
    // second echo.
    QCOMPARE(log.count("[T1] Owner: " + Journal::outsideText(owner)), 1);
    QCOMPARE(log.count("[T1] Device: " + Journal::outsideText(device)), 1);
    closeIni();
}

// Made without an index, the terminal reads no settings, is named "Term", is off-line, connects only when
// told to and does not retry.
void tst_TerminalTcp::terminalWithoutConfiguration()
{
    TerminalSim sim;
    QVERIFY(sim.listen());
    openIni(1, {});
    TerminalTcp terminal;
    terminal.setRetryDelayForTest(shortRetryMs);
    LogRecorder log(&terminal);
    QSignalSpy pings(&terminal, &Terminal::sigPingSucceeded);
    QTRY_COMPARE(log.count("[Term] postConstruct"), 1);
    // That something does not happen can be shown only by letting time pass before looking.
    QTest::qWait(200);
    QCOMPARE(log.count("[Term] opened"), 0);
    terminal.status(QUuid::createUuid()); // nothing is opened: no command is made
    QCOMPARE(log.count("[Term] status"), 1);
    QVERIFY(!log.texts().join('\n').contains("|CmdStatus|"));

    terminal.connectToHost("127.0.0.1", sim.port());
    // An explicit connection brings the first ping even without settings.
    QTRY_COMPARE_WITH_TIMEOUT(pings.size(), 1, 10000);
    QCOMPARE(log.count("[Term] OffLine"), 1);
    QSignalSpy regs(&terminal, &Terminal::sigRegs);
    sim.send(TerminalSim::opening(false));
    // Off-line, the terminal answers the opening message with the byte 0x15 and passes no
    // registration on.
    QTRY_VERIFY(sim.received().endsWith(QByteArray(1, 0x15)));
    QCOMPARE(regs.size(), 0);

    sim.closePeer();
    QTRY_COMPARE(log.count("[Term] error 1: The remote host closed the connection"), 1);
    QTest::qWait(5 * shortRetryMs); // well past a retry
    QCOMPARE(log.count("[Term] Retrying in 5 sec"), 0);
    // Still the one attempt made by the explicit call above.
    QCOMPARE(log.count("[Term] connecting to host 127.0.0.1 and TCP port " + QString::number(sim.port()) + "."), 1);
    closeIni();
}

// The terminal keeps the replies to its own status requests for its _status property; a client's reply
// passes by.
void tst_TerminalTcp::ownStatusKeptForTheProperty()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    // The fixture holds the terminal through its base class, while the status property and its
    // signal belong to TerminalTcp.
    auto* terminal = static_cast<TerminalTcp*>(t.terminal.get());
    QSignalSpy changed(terminal, &TerminalTcp::sigStatusChanged);
    QSignalSpy statuses(terminal, &Terminal::sigStatus);
    // Stands for a client's request: the reply is signalled, but the kept status stays as it was,
    // not ok.
    terminal->status(QUuid::createUuid());
    QTRY_COMPARE(statuses.size(), 1);
    QCOMPARE(changed.size(), 0);
    QVERIFY(!terminal->getStatus()->ok());

    // The terminal's own request: this reply is kept and its change signalled.
    terminal->statusQml();
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY(terminal->getStatus()->ok());
    QCOMPARE(terminal->getStatus()->version(), t.sim.model.version);
    // The property hands out the very object that getStatus() returns, not a copy.
    QCOMPARE(terminal->property("_status").value<StatusQml*>(), terminal->getStatus());
}

NORVI_TEST_MAIN_IN_COPY(tst_TerminalTcp)
#include "tst_terminaltcp.moc"
