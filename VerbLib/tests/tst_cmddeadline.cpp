// Every exchange ends in bounded time: against a terminal that answers SOH and then trickles noise (each
// byte would restart the block time-out), and on a link that closes, where composites and scripts fail at
// once as single commands do instead of retrying into the dead link.

#include "cmdaux.h"
#include "cmdauxboot.h"
#include "cmdauxeeprom.h"
#include "cmdauxeepromread.h"
#include "cmdauxeepromwrite.h"
#include "cmdauxreadqt.h"
#include "cmddaytype.h"
#include "cmddebug.h"
#include "cmddirect.h"
#include "cmdeeprom.h"
#include "cmdidtable.h"
#include "cmdscriptauxeepromread.h"
#include "cmdscriptauxqtread.h"
#include "cmdscriptdaytypesread.h"
#include "cmdscripteepromread.h"
#include "cmdscriptidtableread.h"
#include "cmdsendvexa73.h"
#include "cmdstatus.h"
#include "cmdstatusvexa62.h"
#include "cmdstatusvexa87.h"
#include "cmdtime.h"
#include "cmdvexa73.h"
#include "scriptrun.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using Factory = std::function<Cmd*(QIODevice*)>;
using ScriptFactory = std::function<CmdScript*(QIODevice*, uint retryLimit)>;

// Not a byte that completes or decides any reply: a digit, so that it even passes for part of one.
const QByteArray noise("7");
constexpr int mainNoiseGapMs = 2000; // below the block time-out of 5000 ms
constexpr int vexa73NoiseGapMs = 500; // below the device-73 block time-out of 1000 ms
// How late after its deadline an ending may come on a loaded machine.
constexpr int slackMs = 5000;

struct CmdRow
{
    const char* name;
    Factory make;
    int noiseGapMs = mainNoiseGapMs;
};

const std::vector<CmdRow>& commandRows()
{
    static const std::vector<CmdRow> rows {
        {"status", [](QIODevice* d) { return new CmdStatus(d, QUuid(), false, true, true, true); }},
        {"ping", [](QIODevice* d) { return new CmdPing(d); }},
        {"time", [](QIODevice* d) { return new CmdTime(d); }},
        {"direct", [](QIODevice* d) { return new CmdDirect(d, 3); }},
        {"EEPROM read", [](QIODevice* d) { return new CmdEepromRead(d, 0x1F, false); }},
        {"EEPROM write", [](QIODevice* d) { return new CmdEepromWrite(d, 0x10, 0x0A, false); }},
        {"day type get", [](QIODevice* d) { return new CmdDayTypeGet(d); }},
        {"day type set",
            [](QIODevice* d) {
                return new CmdDayTypeSet(d, DayType(3, DayTypeSpan(8, 0, 12, 0), DayTypeSpan(13, 0, 16, 30)));
            }},
        {"week type get", [](QIODevice* d) { return new CmdWeekTypeGet(d); }},
        {"week type set", [](QIODevice* d) { return new CmdWeekTypeSet(d, WeekType(2, 1, 2, 3, 4, 5, 6, 7)); }},
        {"ID count", [](QIODevice* d) { return new CmdIdTableCount(d); }},
        {"ID element get", [](QIODevice* d) { return new CmdIdElemGet(d); }},
        {"ID add", [](QIODevice* d) { return new CmdIdElemAdd(d, QStringLiteral("A200000001B81C02"), 0x21); }},
        {"debug", [](QIODevice* d) { return new CmdDebug(d, QUuid()); }},
        {"status 87", [](QIODevice* d) { return new CmdStatusVexa87(d, QUuid(), false, true, true, true); }},
        {"ping 87", [](QIODevice* d) { return new CmdPingVexa87(d); }},
        {"status 62", [](QIODevice* d) { return new CmdStatusVexa62(d, QUuid(), false, true, true, true); }},
        {"AUX transmit", [](QIODevice* d) { return new CmdAuxTx(d, 0x12, 0x3A, false, false, 0); }},
        {"AUX fetch", [](QIODevice* d) { return new CmdAuxRx(d, 0x12, 0x3A, false); }},
        {"AUX word read", [](QIODevice* d) { return new CmdAuxEepromRead(d, 0x12, 0x3A, false); }},
        {"AUX word write", [](QIODevice* d) { return new CmdAuxEepromWrite(d, 0x12, 0x3A, 0x1234, false); }},
        {"AUX reboot", [](QIODevice* d) { return new CmdAuxReboot(d, 5); }},
        {"AUX block read", [](QIODevice* d) { return new CmdAuxReadQt(d, 0x1C, 2); }},
        {"device-73 status", [](QIODevice* d) { return new CmdStatusVexa73(d, QUuid(), true, false); },
            vexa73NoiseGapMs},
        {"device-73 download", [](QIODevice* d) { return new CmdSendVexa73(d, true); }, vexa73NoiseGapMs},
    };
    return rows;
}

struct ScriptRow
{
    const char* name;
    ScriptFactory make;
};

const std::vector<ScriptRow>& scriptRows()
{
    static const std::vector<ScriptRow> rows {
        {"day types read", [](QIODevice* d, uint n) { return new CmdScriptDayTypesRead(QUuid(), "T1", d, n); }},
        {"ID table read", [](QIODevice* d, uint n) { return new CmdScriptIdTableRead(QUuid(), "T1", d, n); }},
        {"EEPROM read", [](QIODevice* d, uint n) { return new CmdScriptEepromRead(QUuid(), 0, 3, "T1", d, false, n); }},
        {"AUX word read",
            [](QIODevice* d, uint n) { return new CmdScriptAuxEepromRead(QUuid(), 0x12, 0, 3, "T1", d, false, n); }},
        {"AUX block read", [](QIODevice* d, uint n) { return new CmdScriptAuxQtRead(QUuid(), 0x1C, "T1", d, n); }},
    };
    return rows;
}

// One command or script on its own simulated terminal, which answers SOH and then, in place of the reply,
// sends one noise byte every gap.
struct NoisyRun
{
    const char* name;
    SimLink link;
    QTimer noiseTimer;
    Outcome out;
    ScriptRun script;
    int deadlineMs = 0;
    qint64 endedAfterMs = -1;

    NoisyRun(const char* name, int gapMs)
        : name(name)
    {
        link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Silence);
        QObject::connect(&noiseTimer, &QTimer::timeout, &noiseTimer, [this] { link.sim.send(noise); });
        noiseTimer.start(gapMs);
    }
    bool isScript = false;

    bool ended() const { return isScript ? script.finished() : out.ended(); }
};

// Starts the command as a terminal does: a composite takes its bytes through _sigCmdNewData.
Cmd* runAsTerminal(Outcome& out, SimLink& link, Cmd* cmd)
{
    out.run(link, cmd);
    if (auto* composite = qobject_cast<CmdAuxEeprom*>(cmd))
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, composite, &CmdAuxEeprom::_sigCmdNewData);
    return cmd;
}

enum class Closing { BeforeStart, InsteadOfReply };

// Closes the link as the row asks: at once (the command then starts on a dead link) or when the terminal
// would answer the first request.
bool closeLink(SimLink& link, Closing when)
{
    if (when == Closing::InsteadOfReply) {
        link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Close);
        return true;
    }
    QSignalSpy finished(link.probe, &QIODevice::readChannelFinished);
    link.sim.closePeer();
    return finished.wait(5000);
}

} // namespace

Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(ScriptFactory)
Q_DECLARE_METATYPE(Closing)

class TestCmdDeadline : public QObject
{
    Q_OBJECT
private slots:
    void noiseNeverHoldsAnExchange();
    void deadlineCoversTheLongestReply();
    void closedLinkEndsCommandAtOnce_data();
    void closedLinkEndsCommandAtOnce();
    void closedLinkEndsScriptAtOnce_data();
    void closedLinkEndsScriptAtOnce();
};

// All rows run at the same time, each on its own link, so that the table takes one deadline, not one per
// row. Each ends exactly once, by its deadline; a script whose step times out ends as its retries allow.
void TestCmdDeadline::noiseNeverHoldsAnExchange()
{
    std::vector<std::unique_ptr<NoisyRun>> runs;
    QElapsedTimer clock;
    clock.start();
    for (const CmdRow& row : commandRows()) {
        runs.emplace_back(new NoisyRun(row.name, row.noiseGapMs));
        NoisyRun& run = *runs.back();
        QVERIFY2(run.link.ok(), row.name);
        Cmd* cmd = runAsTerminal(run.out, run.link, row.make(run.link.probe));
        run.deadlineMs = cmd->exchangeDeadlineMs();
        const auto ended = [&run, &clock] {
            if (run.endedAfterMs < 0)
                run.endedAfterMs = clock.elapsed();
        };
        for (auto signal : {&Cmd::sigCmdFinish, &Cmd::sigCmdFail, &Cmd::sigCmdTimeOut, &Cmd::sigCmdCancel})
            QObject::connect(cmd, signal, cmd, ended);
    }
    for (const ScriptRow& row : scriptRows()) {
        runs.emplace_back(new NoisyRun(row.name, mainNoiseGapMs));
        NoisyRun& run = *runs.back();
        QVERIFY2(run.link.ok(), row.name);
        run.isScript = true;
        CmdScript* script = row.make(run.link.probe, 0); // the first time-out ends it
        QObject::connect(script, &CmdScript::sigCmdScriptFinished, script, [&run, &clock] {
            if (run.endedAfterMs < 0)
                run.endedAfterMs = clock.elapsed();
        });
        // The steps before the first reply finish at once; the noisy exchange is not repeated.
        run.deadlineMs = CmdPing(nullptr).exchangeDeadlineMs();
        run.script.run(run.link, script);
    }
    int longest = 0;
    for (const auto& run : runs)
        longest = std::max(longest, run->deadlineMs);
    const auto allEnded
        = [&runs] { return std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->ended(); }); };
    if (!QTest::qWaitFor(allEnded, longest + 3 * slackMs)) {
        QStringList open;
        for (const auto& run : runs) {
            if (!run->ended())
                open << QLatin1String(run->name);
        }
        QFAIL(qPrintable(QStringLiteral("no outcome: ") + open.join(QStringLiteral(", "))));
    }
    for (const auto& run : runs) {
        const QString what = QStringLiteral("%1: ended after %2 ms, deadline %3 ms")
                                 .arg(QLatin1String(run->name))
                                 .arg(run->endedAfterMs)
                                 .arg(run->deadlineMs);
        QVERIFY2(run->endedAfterMs <= run->deadlineMs + slackMs, qPrintable(what));
        if (!run->isScript)
            QVERIFY2(run->out.events.size() == 2, qPrintable(what + run->out.events.join(QLatin1Char(' '))));
        else
            QVERIFY2(run->script.err && run->script.count(QStringLiteral("finished")) == 1, qPrintable(what));
    }
}

// A long legitimate reply, paced as a 9600 baud line delivers it, ends well inside the deadline.
void TestCmdDeadline::deadlineCoversTheLongestReply()
{
    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.family = TerminalSim::Family::Vexa87;
    link.sim.model.debugText.clear();
    while (link.sim.model.debugText.size() < 4000)
        link.sim.model.debugText += "ERR 0 RST 3 BUF 0123456789ABCDEF\r";
    link.sim.splitNextReply(QVector<int>(48, 96), 100); // 960 bytes a second
    Outcome out;
    auto* debug = out.run(link, new CmdDebug(link.probe, QUuid()));
    QString text;
    QObject::connect(debug, &CmdDebug::sigCmdFinish, debug, [&text](CmdDebug* cmd) { text = cmd->text; });
    QTRY_VERIFY_WITH_TIMEOUT(out.ended(), 30000);
    QCOMPARE(out.events, QStringList({"start", "finish"}));
    QCOMPARE(text.size(), link.sim.model.debugText.size() - 1); // the last CR is not part of the text
}

// The terminal drops the link: a composite fails with "Connection closed" at once, as a single command
// does, without retrying its steps into the closed link (which took about 10 s of time-outs).
void TestCmdDeadline::closedLinkEndsCommandAtOnce_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<Closing>("when");
    const std::vector<std::pair<const char*, Factory>> commands {
        {"status", [](QIODevice* d) { return new CmdStatus(d, QUuid(), false, true, true, true); }},
        {"AUX word read", [](QIODevice* d) { return new CmdAuxEepromRead(d, 0x12, 0x3A, false); }},
        {"AUX word write", [](QIODevice* d) { return new CmdAuxEepromWrite(d, 0x12, 0x3A, 0x1234, false); }},
        {"AUX reboot", [](QIODevice* d) { return new CmdAuxReboot(d, 5); }},
        {"AUX block read", [](QIODevice* d) { return new CmdAuxReadQt(d, 0x1C, 2); }},
    };
    for (const auto& [name, make] : commands) {
        QTest::addRow("%s, closed before start", name) << make << Closing::BeforeStart;
        QTest::addRow("%s, closed instead of the reply", name) << make << Closing::InsteadOfReply;
    }
}

void TestCmdDeadline::closedLinkEndsCommandAtOnce()
{
    QFETCH(Factory, make);
    QFETCH(Closing, when);
    SimLink link;
    QVERIFY(link.ok());
    QVERIFY(closeLink(link, when));
    QElapsedTimer clock;
    clock.start();
    Outcome out;
    Cmd* cmd = runAsTerminal(out, link, make(link.probe));
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({"start", "fail"}));
    QCOMPARE(out.err, QStringLiteral("Connection closed"));
    QVERIFY(clock.elapsed() < 4000); // on the close, well before any time-out
    QVERIFY(out.cmd.isNull() || cmd->linkClosed());
}

// A script whose command fails on a closed link ends at once with that failure, without its retries.
void TestCmdDeadline::closedLinkEndsScriptAtOnce_data()
{
    QTest::addColumn<ScriptFactory>("make");
    QTest::addColumn<Closing>("when");
    for (const ScriptRow& row : scriptRows()) {
        QTest::addRow("%s, closed before start", row.name) << row.make << Closing::BeforeStart;
        QTest::addRow("%s, closed instead of the reply", row.name) << row.make << Closing::InsteadOfReply;
    }
}

void TestCmdDeadline::closedLinkEndsScriptAtOnce()
{
    QFETCH(ScriptFactory, make);
    QFETCH(Closing, when);
    SimLink link;
    QVERIFY(link.ok());
    QVERIFY(closeLink(link, when));
    QElapsedTimer clock;
    clock.start();
    ScriptRun run;
    run.run(link, make(link.probe, 5));
    QTRY_VERIFY(run.finished());
    QVERIFY(run.err);
    QCOMPARE(run.msg, QStringLiteral("Connection closed"));
    QCOMPARE(run.count(QStringLiteral("retry")), 0);
    QCOMPARE(run.count(QStringLiteral("fail:Connection closed")), 1);
    QVERIFY(clock.elapsed() < 4000);
}

QTEST_GUILESS_MAIN(TestCmdDeadline)
#include "tst_cmddeadline.moc"
