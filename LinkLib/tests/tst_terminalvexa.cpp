// The device-87 and device-62 terminals, over TCP and on a serial line, against the simulated terminal of
// their family: each runs its family's status, ping, reset and (device 87) debug read-out.

#include "linkfixture.h"
#include "serialline.h"
#include "terminalserialvexa62.h"
#include "terminalserialvexa87.h"
#include "terminaltcpvexa62.h"
#include "terminaltcpvexa87.h"

#include <functional>

namespace {

using Make = std::function<Terminal*(uint idx)>;

// Returns a factory instead of a terminal, so a data row can name a class while the object is
// built only once its settings are open. The result is a plain new with no parent, so the caller
// must take ownership.
template<class T> Make make()
{
    return [](uint idx) -> Terminal* { return new T(idx, nullptr); };
}

} // namespace

// Test data columns carry their values in QVariant, so both types must be declared as metatypes,
// at global scope and ahead of the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(Make)
Q_DECLARE_METATYPE(TerminalSim::Family)

class tst_TerminalVexa : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WarningGuard::install(); }
    // Qt Test calls this after each row, also after a failed one. The settings are closed first
    // because a failing QVERIFY2 returns at once.
    void cleanup()
    {
        closeIni();
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
    }

    void familyCommands_data();
    void familyCommands();
};

void tst_TerminalVexa::familyCommands_data()
{
    QTest::addColumn<Make>("makeTerminal");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<TerminalSim::Family>("family");
    // The number serves twice: it is written as the Type setting and later compared with what the
    // built terminal reports.
    QTest::addColumn<int>("type");
    QTest::addRow("serial device 87") << make<TerminalSerialVexa87>() << true << TerminalSim::Family::Vexa87 << 4;
    QTest::addRow("TCP device 87") << make<TerminalTcpVexa87>() << false << TerminalSim::Family::Vexa87 << 5;
    QTest::addRow("serial device 62") << make<TerminalSerialVexa62>() << true << TerminalSim::Family::Vexa62 << 7;
    QTest::addRow("TCP device 62") << make<TerminalTcpVexa62>() << false << TerminalSim::Family::Vexa62 << 8;
}

void tst_TerminalVexa::familyCommands()
{
    QFETCH(Make, makeTerminal);
    QFETCH(bool, serial);
    QFETCH(TerminalSim::Family, family);
    QFETCH(int, type);

    TerminalSim sim;
    sim.model.family = family;
    SerialPair pair;
    if (serial) {
        QVERIFY(pair.start());
        sim.attach(&pair.terminal);
        // On a serial line Port holds the path of the host's end; in the TCP branch the same key
        // holds the simulator's port number.
        openIni(1, {{"Type", type}, {"Name", "V1"}, {"Port", pair.hostPath()}});
    } else {
        QVERIFY(sim.listen());
        openIni(1, {{"Type", type}, {"Name", "V1"}, {"Host", "127.0.0.1"}, {"Port", sim.port()}, {"UdpUse", false}});
    }
    std::unique_ptr<Terminal> terminal(makeTerminal(1));
    // No event has been processed since construction, so the delay is in place before the first
    // wait starts the event loop.
    terminal->setFirstPingDelayForTest(shortFirstPingMs);
    QCOMPARE(int(terminal->type()), type);
    LogRecorder log(terminal.get());
    QSignalSpy pings(terminal.get(), &Terminal::sigPingSucceeded);
    QSignalSpy statuses(terminal.get(), &Terminal::sigStatus);
    QSignalSpy debugs(terminal.get(), &Terminal::sigDebug);

    // The first ping is the family's: a status answered with the family's longer reply.
    QTRY_COMPARE_WITH_TIMEOUT(pings.size(), 1, 15000);
    const QString pingName = family == TerminalSim::Family::Vexa87 ? "|CmdPingVexa87|" : "|CmdPingVexa62|";
    QCOMPARE(log.texts().filter(pingName).filter("] finished: ").size(), 1);

    const QUuid client = QUuid::createUuid();
    terminal->status(client);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, 10000);
    // The id handed to status comes back as the second argument, which ties the answer to its
    // requester.
    QCOMPARE(statuses.first().at(1).toUuid(), client);
    QVERIFY(statuses.first().at(0).value<Status>().ok());
    QCOMPARE(log.count("[V1] status"), 1);

    terminal->ping();
    QTRY_COMPARE_WITH_TIMEOUT(pings.size(), 2, 10000);

    terminal->reset();
    QCOMPARE(log.count("[V1] reset"), 1);
    QTRY_COMPARE(sim.requests().last().letters, QByteArray("YY"));

    // Counted only after the reset order has arrived, so a late "YY" cannot pass for a debug
    // request.
    const int requestsBefore = sim.requests().size();
    terminal->debug(client);
    if (family == TerminalSim::Family::Vexa87) {
        QCOMPARE(log.count("[V1] debug"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(debugs.size(), 1, 10000);
        QCOMPARE(debugs.first().at(0).toString(), QStringLiteral("RST 3\rERR 0"));
        QCOMPARE(debugs.first().at(1).toUuid(), client);
    } else {
        // The refusal is logged within the call itself; the wait then gives a wrongly sent request
        // time to reach the simulator.
        QCOMPARE(log.count("[V1] debug command not supported."), 1);
        QTest::qWait(300);
        QCOMPARE(sim.requests().size(), requestsBefore);
        QCOMPARE(debugs.size(), 0);
    }
    // Destroys the terminal while its recorder, the spies and the simulated line still exist;
    // leaving it to the end of the scope would destroy the recorder and spies first.
    terminal.reset();
}

NORVI_TEST_MAIN_IN_COPY(tst_TerminalVexa)
#include "tst_terminalvexa.moc"
