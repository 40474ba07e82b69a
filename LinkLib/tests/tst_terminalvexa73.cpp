// The device-73 terminal against the simulated device on a socat pseudo-terminal pair: the wake-up burst
// before an operation on a sleeping device, the restart of a command that asked for a wake-up, the buffer
// download that a ping starts, the records that are not registrations, the refused downloads, and an
// opening that is retried.

#include "cmdvexa73.h"
#include "linkfixture.h"
#include "serialline.h"
#include "terminalvexa73.h"
#include "vexa73sim.h"

#include <memory>

namespace {

const QByteArray burst(60, '\0');
// The awake time and the download's delay in the tests that only wait for them to pass; the tests of the
// 4000 ms and the 1000 ms leave the terminal's own.
constexpr int shortAwakeMs = 500;
constexpr int shortDownloadDelayMs = 100;

// A record as the device stores it: media AB12CD34, code 1, 14:07:09, the given day and month bytes.
QString record(const QString& dayByte, const QString& monthByte)
{
    return Vexa73Sim::record(QStringLiteral("00AB12CD34000001090714") + dayByte + monthByte + QStringLiteral("0000"));
}

} // namespace

// A configured device-73 terminal (index 1, named D73) on the host's end of a pair, the simulated device on
// the other end; the orders the device took, with their times on the log's clock.
struct Vexa73Line
{
    SerialPair pair;
    Vexa73Sim sim;
    std::unique_ptr<TerminalVexa73> terminal;
    std::unique_ptr<LogRecorder> log;
    std::unique_ptr<QSignalSpy> pings;
    std::unique_ptr<QSignalSpy> regs;
    std::unique_ptr<QSignalSpy> dispatched;
    QList<QPair<qint64, QByteArray>> orders;

    // The pair is made first unless the port is to appear later.
    bool start(const QVariantMap& keys = {}, bool portNow = true)
    {
        if (portNow && !attachSim())
            return false;
        QVariantMap all {{QStringLiteral("Type"), 3}, {QStringLiteral("Name"), QStringLiteral("D73")},
            {QStringLiteral("Port"), pair.hostPath()}};
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            all.insert(it.key(), it.value());
        openIni(1, all);
        terminal = std::make_unique<TerminalVexa73>(1, nullptr);
        terminal->setRetryDelayForTest(shortRetryMs);
        terminal->setFirstPingDelayForTest(shortFirstPingMs);
        log = std::make_unique<LogRecorder>(terminal.get());
        pings = std::make_unique<QSignalSpy>(terminal.get(), &Terminal::sigPingSucceeded);
        regs = std::make_unique<QSignalSpy>(terminal.get(), &Terminal::sigRegs);
        dispatched = std::make_unique<QSignalSpy>(terminal.get(), &Terminal::sigRegsDispatch);
        QObject::connect(&sim, &Vexa73Sim::sigOrder, &sim, [this](const QByteArray& order) {
            orders.append({log ? log->now() : 0, order});
        });
        return true;
    }
    bool attachSim()
    {
        if (!pair.start())
            return false;
        sim.attach(&pair.terminal);
        return true;
    }
    QList<qint64> orderTimes(const QByteArray& order) const
    {
        QList<qint64> times;
        for (const auto& taken : orders)
            if (taken.second == order)
                times << taken.first;
        return times;
    }

    ~Vexa73Line()
    {
        dispatched.reset();
        regs.reset();
        pings.reset();
        terminal.reset();
        closeIni();
    }
};

class tst_TerminalVexa73 : public QObject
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
        closeIni();
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
    }

    void wakesOnlyASleepingDevice();
    void commandThatAskedForAWakeUpIsRestarted();
    void deviceThatNeverWakesEndsInATimeout();
    void pingDownloadsTheBuffer();
    void clientStatusNeverDownloads();
    void recordsThatAreNoRegistrations_data();
    void recordsThatAreNoRegistrations();
    void downloadRefused_data();
    void downloadRefused();
    void retriedOpeningHandlesEachRequestOnce();
};

void tst_TerminalVexa73::wakesOnlyASleepingDevice()
{
    Vexa73Line line;
    line.sim.model.asleep = true;
    QVERIFY(line.start());
    LogRecorder& log = *line.log;
    QCOMPARE(line.terminal->type(), Terminal::TypeVexa73);

    // Taken to be asleep from the start: the first ping wakes the device.
    QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 1, 15000);
    QCOMPARE(line.sim.received(), burst + "S");
    QCOMPARE(line.sim.wakeUps(), 1);
    const int begin = log.indexOf(QStringLiteral("[D73] Wake up begin."));
    QVERIFY(begin >= 0);
    QVERIFY(log.indexOf(QStringLiteral("[D73] Wake up end."), begin) > begin);
    QVERIFY(log.indexOf(QStringLiteral("[D73] ping"), begin) > begin);
    QCOMPARE(log.count(QStringLiteral("[D73] Wake up timeout.")), 0);

    // Within 4000 ms of the answer the device counts as awake: no zero byte.
    line.terminal->ping();
    QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 2, 10000);
    QCOMPARE(line.sim.received(), burst + "SS");
    const qint64 lastAnswer = log.now();

    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[D73] Wake up timeout.")), 1, 15000);
    const qint64 slept = log.times(QStringLiteral("[D73] Wake up timeout.")).first() - lastAnswer;
    QVERIFY2(slept >= 3900, qPrintable(QString::number(slept)));

    // Asleep again: the next ping wakes it first.
    line.terminal->ping();
    QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 3, 10000);
    QCOMPARE(line.sim.received(), burst + "SS" + burst + "S");
    QCOMPARE(log.count(QStringLiteral("[D73] Wake up begin.")), 2);
    QCOMPARE(log.count(QStringLiteral("[D73] Wake up end.")), 2);
}

void tst_TerminalVexa73::commandThatAskedForAWakeUpIsRestarted()
{
    Vexa73Line line;
    QVERIFY(line.start());
    line.terminal->setAwakeForTest(shortAwakeMs);
    LogRecorder& log = *line.log;
    QSignalSpy statuses(line.terminal.get(), &Terminal::sigStatus);
    QSignalSpy failures(line.terminal.get(), &Terminal::sigFail);
    QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[D73] Wake up timeout.")), 1, 15000);

    // The device sleeps through the first "S"; the command asks for a wake-up, survives the change of
    // speed, and its second "S" is answered.
    line.sim.injectReply(QByteArray());
    const QUuid client = QUuid::createUuid();
    line.terminal->status(client);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, 15000);
    QCOMPARE(statuses.first().at(1).toUuid(), client);
    QVERIFY(statuses.first().at(0).value<Status>().ok());
    QCOMPARE(failures.size(), 0);

    const QStringList lines = log.texts();
    QStringList restarts
        = lines.filter(QRegularExpression(QStringLiteral("^\\[D73\\|CmdStatus\\|\\d+\\] Restarting\\. \\[")));
    QCOMPARE(restarts.size(), 1);
    QCOMPARE(log.count(QStringLiteral("[D73] Wake up begin.")), 3);
    QCOMPARE(line.sim.received().right(burst.size() + 1), burst + "S");
    QCOMPARE(line.orderTimes("S").size(), 3);
}

void tst_TerminalVexa73::deviceThatNeverWakesEndsInATimeout()
{
    Vexa73Line line;
    line.sim.model.asleep = true;
    line.sim.model.wakeable = false;
    QVERIFY(line.start());
    LogRecorder& log = *line.log;
    QSignalSpy timeouts(line.terminal.get(), &Terminal::sigTimeout);
    QSignalSpy working(line.terminal.get(), &Terminal::sigTermWorking);

    // The first ping asks for a wake-up on every silent second, up to its limit, and then times out.
    QTRY_COMPARE_WITH_TIMEOUT(timeouts.size(), 1, 30000);
    const QRegularExpression restart(QStringLiteral("^\\[D73\\|CmdPing\\|\\d+\\] Restarting\\. \\["));
    QCOMPARE(log.texts().filter(restart).size(), CmdVexa73::maxWakeUps);
    QCOMPARE(log.count(QStringLiteral("[D73] Wake up begin.")), CmdVexa73::maxWakeUps + 1);
    QCOMPARE(line.sim.received(), (burst + "S").repeated(CmdVexa73::maxWakeUps + 1));
    QCOMPARE(line.pings->size(), 0);
    QCOMPARE(working.last().at(0).toBool(), false);

    // The terminal is free again: the next request is admitted, not refused as busy.
    line.terminal->status(QUuid::createUuid());
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[D73] status")), 1, 5000);
    QCOMPARE(log.texts().filter(QRegularExpression(QStringLiteral("\\] busy \\["))).size(), 0);
}

void tst_TerminalVexa73::pingDownloadsTheBuffer()
{
    Vexa73Line line;
    const QString good1 = record(QStringLiteral("15"), QStringLiteral("03"));
    const QString month13 = record(QStringLiteral("15"), QStringLiteral("13"));
    const QString good2 = record(QStringLiteral("16"), QStringLiteral("03"));
    line.sim.model.records = QStringList {good1, month13, good2};
    QVERIFY(line.start());
    LogRecorder& log = *line.log;
    QList<QPair<int, QString>> regLog;
    QObject::connect(
        line.terminal.get(), &Terminal::sigLogRegWrite, line.terminal.get(), [&regLog](int level, const QString& text) {
            regLog.append({level, text});
        });

    QTRY_COMPARE_WITH_TIMEOUT(line.regs->size(), 2, 20000);
    QTRY_VERIFY(log.indexOf(QStringLiteral("[D73] Invalid registration 2: ") + month13) >= 0);
    QCOMPARE(log.level(QStringLiteral("[D73] Invalid registration 2: ") + month13), int(LogError));
    const QStringList buffer
        = log.texts().filter(QRegularExpression(QStringLiteral("^\\[D73\\|CmdPing\\|\\d+\\] Buffer contains 3 "
                                                               "registration\\(s\\)\\. Downloading\\. \\[")));
    QCOMPARE(buffer.size(), 1);

    // "D" follows the announcement by 1000 ms.
    const qint64 announcedAt = log.times(buffer.first().section(QStringLiteral(" ["), 0, 0)).first();
    QVERIFY(!line.orderTimes("D").isEmpty());
    const qint64 delay = line.orderTimes("D").first() - announcedAt;
    QVERIFY2(delay >= 950, qPrintable(QString::number(delay)));

    // Each record leaves alone, completed with the serial number of the status reply.
    const QStringList goods {good1, good2};
    for (int i = 0; i < 2; ++i) {
        const auto list = line.regs->at(i).at(0).value<RegistrationList>();
        QCOMPARE(list.count(), 1);
        QVERIFY(list.block());
        QCOMPARE(list.termIdx(), 1);
        QCOMPARE(list.at(0).raw(), goods.at(i) + QStringLiteral("001A"));
        QCOMPARE(list.at(0).raw().size(), 36);
        QCOMPARE(list.at(0).id(), 0x1Au);
        QCOMPARE(line.dispatched->at(i).at(0).value<RegistrationList>().at(0).raw(), list.at(0).raw());
        QCOMPARE(regLog.at(i).first, int(LogFatal));
        QVERIFY(regLog.at(i).second.startsWith(list.at(0).raw() + QLatin1Char(' ')));
        QVERIFY(regLog.at(i).second.endsWith(QStringLiteral("' D73")));
    }
    QTRY_COMPARE(line.dispatched->size(), 2);
    QTRY_VERIFY(
        !log.texts().filter(QRegularExpression(QStringLiteral("^\\[D73\\|CmdSend\\|\\d+\\] finished \\["))).isEmpty());
    QCOMPARE(line.sim.model.recordsSent, 3);
    QCOMPARE(line.regs->size(), 2);
    QCOMPARE(regLog.size(), 2);
}

void tst_TerminalVexa73::clientStatusNeverDownloads()
{
    Vexa73Line line;
    QVERIFY(line.start());
    line.terminal->setDownloadDelayForTest(shortDownloadDelayMs);
    LogRecorder& log = *line.log;
    QSignalSpy statuses(line.terminal.get(), &Terminal::sigStatus);
    QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 1, 15000);
    QCOMPARE(log.texts().filter(QStringLiteral("] No registrations in buffer. [")).size(), 1);

    line.sim.model.records = QStringList {record(QStringLiteral("15"), QStringLiteral("03"))};
    const QUuid client = QUuid::createUuid();
    line.terminal->status(client);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, 10000);
    QCOMPARE(statuses.first().at(0).value<Status>().buffer(), quint16(1));
    QCOMPARE(statuses.first().at(1).toUuid(), client);
    // A download would follow the reply after the (short) delay.
    QTest::qWait(5 * shortDownloadDelayMs);
    QCOMPARE(line.orderTimes("D").size(), 0);
    QCOMPARE(log.count(QStringLiteral("[D73] send")), 0);
    QCOMPARE(line.pings->size(), 1);
}

void tst_TerminalVexa73::recordsThatAreNoRegistrations_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("serialField"); // the serial number the status reply shows
    QTest::addRow("month 13") << record(QStringLiteral("15"), QStringLiteral("13")) << QString();
    QTest::addRow("day 0") << record(QStringLiteral("00"), QStringLiteral("03")) << QString();
    QTest::addRow("serial above FFFF") << record(QStringLiteral("15"), QStringLiteral("03")) << QStringLiteral("1FFFF");
}

void tst_TerminalVexa73::recordsThatAreNoRegistrations()
{
    QFETCH(QString, stored);
    QFETCH(QString, serialField);
    Vexa73Line line;
    line.sim.model.records = QStringList {stored};
    if (!serialField.isEmpty()) {
        QStringList lines = line.sim.statusLines();
        lines[2] = line.sim.model.version + QLatin1Char(' ') + serialField;
        line.sim.injectReply(lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    }
    QVERIFY(line.start());
    line.terminal->setDownloadDelayForTest(shortDownloadDelayMs);
    LogRecorder& log = *line.log;

    QTRY_VERIFY_WITH_TIMEOUT(
        !log.texts().filter(QRegularExpression(QStringLiteral("^\\[D73\\|CmdSend\\|\\d+\\] finished \\["))).isEmpty(),
        20000);
    const QString error = QStringLiteral("[D73] Invalid registration 1: ") + stored;
    QCOMPARE(log.count(error), 1);
    QCOMPARE(log.level(error), int(LogError));
    QCOMPARE(line.regs->size(), 0);
    QCOMPARE(line.dispatched->size(), 0);
}

void tst_TerminalVexa73::downloadRefused_data()
{
    QTest::addColumn<bool>("offLine");
    QTest::addColumn<QString>("error");
    QTest::addRow("serial number unknown") << false << QStringLiteral("[D73] Unknown serial number.");
    QTest::addRow("off-line") << true << QStringLiteral("[D73] OffLine. Ignoring registrations request.");
}

void tst_TerminalVexa73::downloadRefused()
{
    QFETCH(bool, offLine);
    QFETCH(QString, error);
    Vexa73Line line;
    line.sim.model.records = QStringList {record(QStringLiteral("15"), QStringLiteral("03"))};
    QVERIFY(line.start({{QStringLiteral("OnLine"), !offLine}}));
    line.terminal->setDownloadDelayForTest(shortDownloadDelayMs);
    LogRecorder& log = *line.log;
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[D73] opened")), 1, 10000);

    if (offLine) {
        // The ping finds the record, and its download is refused.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(error), 1, 15000);
    } else {
        // Before the first status reply there is no serial number to complete the records with.
        line.terminal->send();
        QCOMPARE(log.count(error), 1);
        QCOMPARE(line.sim.received(), QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 1, 15000);
    }
    QCOMPARE(log.level(error), int(LogError));
    QCOMPARE(log.count(QStringLiteral("[D73] send")), 0);
    QCOMPARE(line.orderTimes("D").size(), 0);
}

void tst_TerminalVexa73::retriedOpeningHandlesEachRequestOnce()
{
    Vexa73Line line;
    QVERIFY(line.start({}, false));
    LogRecorder& log = *line.log;
    QSignalSpy statuses(line.terminal.get(), &Terminal::sigStatus);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[D73] No such file or directory")), 1, 5000);
    QVERIFY(line.attachSim());
    QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 1, 20000);

    line.terminal->status(QUuid::createUuid());
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, 10000);
    line.terminal->ping();
    QTRY_COMPARE_WITH_TIMEOUT(line.pings->size(), 2, 10000);
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(log.texts().filter(QRegularExpression(QStringLiteral("^\\[D73\\|\\w+\\|\\d+\\] busy \\["))).size(), 0);
    QCOMPARE(log.texts().filter(QRegularExpression(QStringLiteral("^\\[D73\\|\\w+\\|\\d+\\] created \\["))).size(), 3);
    QCOMPARE(line.orderTimes("S").size(), 3);
    QCOMPARE(log.count(QStringLiteral("[D73] opened")), 1);
}

NORVI_TEST_MAIN_IN_COPY(tst_TerminalVexa73)
#include "tst_terminalvexa73.moc"
