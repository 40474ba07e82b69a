// The terminal core on a TCP terminal against the simulated terminal: registrations and the on-line
// switch, one exchange at a time, the results of commands, and the ping and clock timers.

#include "cmdonline.h"
#include "linkfixture.h"
#include "logfiles.h"
#include "logger.h"
#include "outsidetext.h"
#include "textform_p.h"
#include "wire.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace Wire;

namespace {

const QString good1 = QStringLiteral("25101508304501A000044332211000005");
const QString good2 = QStringLiteral("25101508304601A000044332211000006");

// The terminal's notices and results in the order they came.
struct Events
{
    QStringList names;
    QList<RegistrationList> lists;

    explicit Events(Terminal* t)
    {
        QObject::connect(t, &Terminal::sigRegs, t, [this](const RegistrationList& l) {
            names << "regs";
            lists << l;
        });
        QObject::connect(t, &Terminal::sigRegsDispatch, t, [this](const RegistrationList& l) {
            names << "dispatch";
            lists << l;
        });
        QObject::connect(t, &Terminal::sigLogRegWrite, t, [this] { names << "reglog"; });
        QObject::connect(t, &Terminal::sigTermWorking, t, [this](bool on) { names << (on ? "working" : "free"); });
        QObject::connect(t, &Terminal::sigPingFailed, t, [this] { names << "pingFailed"; });
        QObject::connect(t, &Terminal::sigTimeout, t, [this] { names << "timeout"; });
        QObject::connect(t, &Terminal::sigIgnoreRegs, t, [this](bool off) { names << (off ? "offline" : "online"); });
    }
    void clear()
    {
        names.clear();
        lists.clear();
    }
};

using Request = std::function<void(Terminal*, QUuid)>;
// A request that carries a client's text, as a single command or as a job's item.
using TextRequest = std::function<void(Terminal*, QUuid, const QString&)>;

// A job's next item, sent when the terminal asks for it.
template<class Ask, class Answer> void answerWith(Terminal* t, Ask ask, Answer answer)
{
    QObject::connect(t, ask, t, [t, answer](QUuid) { QTimer::singleShot(0, t, [t, answer] { answer(t); }); });
}

} // namespace

Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(TextRequest)

class tst_Terminal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void liveBlockWithABadLine();
    void downloadedBlock();
    void storeFirst_data();
    void storeFirst();
    void storeInDoubt_data();
    void storeInDoubt();
    void offLineRefusesAndMaintenanceFreezes();
    void statusWhileDownloadBlockOpen();
    void blockRightAfterStatusReply_data();
    void blockRightAfterStatusReply();
    void oneJobAtATime();
    void clientsServedInTurn();
    void refusedValuesFreeTheTerminal_data();
    void refusedValuesFreeTheTerminal();
    void refusedTextsLoggedEscaped_data();
    void refusedTextsLoggedEscaped();
    void timeoutCountsAsFailedPing();
    void pingAfterSilenceOnly();
    void clockSetEveryPeriod();
    void zeroPeriodsLeaveTimersOff();
};

void tst_Terminal::liveBlockWithABadLine()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Events events(t.terminal.get());
    QList<QVariantList> regLog;
    connect(t.terminal.get(), &Terminal::sigLogRegWrite, this, [&regLog](int level, const QString& msg) {
        regLog << QVariantList {level, msg};
    });

    t.sim.clearLog();
    t.sim.send(TerminalSim::opening(false) + TerminalSim::block({good1, "garbage", good2}));
    QTRY_COMPARE(events.names.count("regs"), 1);
    QTRY_COMPARE(t.sim.received(), QByteArray(1, ACK)); // the ACK goes out after the registrations
    QCOMPARE(events.names, (QStringList {"reglog", "reglog", "regs", "dispatch", "free"}));
    const RegistrationList list = events.lists.first();
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.block(), false);
    QCOMPARE(list.termIdx(), 1);
    QVERIFY(list.at(0).raw().startsWith(good1));
    QVERIFY(list.at(1).raw().startsWith(good2));
    QCOMPARE(events.lists.at(1).count(), 2);
    QCOMPARE(regLog.size(), 2);
    QCOMPARE(regLog.at(0).at(0).toInt(), 1);
    // The registrations' text forms are those of their text-stream operators.
    const auto streamed = [](const auto& value) {
        QString text;
        QTextStream stream(&text);
        stream << value;
        stream.flush();
        return text;
    };
    for (int i = 0; i < 2; ++i)
        QCOMPARE(regLog.at(i).at(1).toString(), list.at(i).raw() + ' ' + streamed(list.at(i)) + " T1");
    QCOMPARE(t.log->count("[T1] REGS 3: " + streamed(list)), 1);
}

void tst_Terminal::downloadedBlock()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Events events(t.terminal.get());
    t.sim.model.regs = QStringList {good1, good2};
    t.terminal->send();
    QTRY_COMPARE_WITH_TIMEOUT(events.names.count("regs"), 1, 10000);
    QCOMPARE(events.lists.first().block(), true);
    QCOMPARE(events.lists.first().count(), 2);
    QCOMPARE(t.log->count("[T1] send"), 1);
}

// Store-first: the block goes to the store and nothing else happens until the store answers. Stored: the
// ACK goes out, then the numbered registrations are handed on in their usual order. Not stored: NAK only.
void tst_Terminal::storeFirst_data()
{
    QTest::addColumn<bool>("beforeOpening"); // set as the manager does, before the terminal opens
    QTest::addColumn<bool>("stored");
    QTest::addRow("stored") << false << true;
    QTest::addRow("stored, set before the opening") << true << true;
    QTest::addRow("not stored") << false << false;
}

void tst_Terminal::storeFirst()
{
    QFETCH(bool, beforeOpening);
    QFETCH(bool, stored);
    SimTerminal t;
    QVERIFY(t.start());
    Terminal* term = t.terminal.get();
    if (beforeOpening)
        term->setStoreFirst(true);
    QVERIFY(t.ready());
    if (!beforeOpening)
        term->setStoreFirst(true);
    Events events(term);
    // The ACK is written before the " REGS " line when it waits in the socket's buffer as the line comes.
    connect(term, &Terminal::sigLogWrite, this, [&events, term](int, const QString& text) {
        if (text.startsWith(QStringLiteral("[T1] REGS ")))
            events.names << (term->device()->bytesToWrite() == 1 ? "REGS after ACK" : "REGS");
    });
    QSignalSpy stores(term, &Terminal::sigStoreRegs);

    t.sim.clearLog();
    t.sim.send(TerminalSim::opening(false) + TerminalSim::block({good1, "garbage", good2}));
    QTRY_COMPARE(stores.size(), 1);
    QCOMPARE(stores.first().at(0).value<QObject*>(), term);
    const RegistrationList list = stores.first().at(2).value<RegistrationList>();
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.termIdx(), 1);
    QCOMPARE(events.names, QStringList());

    term->onRegsStored(stores.first().at(1).toULongLong(), 41, stored);
    if (stored) {
        QCOMPARE(events.names, (QStringList {"REGS after ACK", "reglog", "reglog", "regs", "dispatch", "free"}));
        for (const RegistrationList& handed : events.lists) {
            QCOMPARE(handed.count(), 2);
            QCOMPARE(handed.at(0).seq(), 41);
            QCOMPARE(handed.at(1).seq(), 42);
            QVERIFY(handed.at(1).raw().startsWith(good2));
        }
        QCOMPARE(t.log->count("[T1] REGS 3: " + textForm(list)), 1);
    } else {
        QCOMPARE(events.names, QStringList {"free"});
        QCOMPARE(t.log->level("[T1] Registration(s) not stored - NAK"), int(LogWarning));
    }
    // One answer only: none went out before the store's.
    QTRY_COMPARE(t.sim.received(), QByteArray(1, stored ? ACK : NAK));
    // The terminal is free again for a command.
    QSignalSpy statuses(term, &Terminal::sigStatus);
    term->status(QUuid::createUuid());
    QTRY_COMPARE(statuses.size(), 1);
}

// A store that answers after the listener gave up (NAK): the terminal sends the block again. Each step:
// "ok" or "refuse" answers the oldest unanswered store, "repeat" sends the block again, "other" another
// block. A block stored after its NAK reaches the databases once and its repeat is ACKed without a store.
void tst_Terminal::storeInDoubt_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("stores");
    QTest::addColumn<int>("handedOn");
    QTest::addColumn<QByteArray>("answers"); // after the first NAK

    const QByteArray ack(1, ACK);
    const QByteArray nak(1, NAK);
    QTest::addRow("stored after its NAK, then repeated") << "ok repeat" << 1 << 1 << ack;
    QTest::addRow("repeated while in doubt, then stored") << "repeat ok" << 1 << 1 << ack;
    QTest::addRow("repeated while in doubt, then refused") << "repeat refuse" << 1 << 0 << nak;
    QTest::addRow("refused after its NAK: the repeat is stored") << "refuse repeat ok" << 2 << 1 << ack;
    QTest::addRow("another block forgets the stored one") << "ok other ok repeat ok" << 3 << 3 << ack + ack;
}

void tst_Terminal::storeInDoubt()
{
    QFETCH(QString, steps);
    QFETCH(int, stores);
    QFETCH(int, handedOn);
    QFETCH(QByteArray, answers);
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Terminal* term = t.terminal.get();
    term->setStoreFirst(true);
    Events events(term);
    QSignalSpy storeSpy(term, &Terminal::sigStoreRegs);
    const QByteArray block = TerminalSim::opening(false) + TerminalSim::block({good1});
    const QString waiting = QStringLiteral("[T1] Registration(s) sent again while their store is in doubt - "
                                           "waiting for its answer");
    const QString storedEarlier = QStringLiteral("[T1] Registration(s) stored before - ACK, not stored again");

    t.sim.clearLog();
    t.sim.send(block);
    QTRY_COMPARE_WITH_TIMEOUT(t.sim.received(), QByteArray(1, NAK), 5 * CmdOnLine::StoreAnswerMs);
    QCOMPARE(storeSpy.size(), 1);
    QCOMPARE(t.log->level("[T1] Registration store did not answer in time - NAK"), int(LogWarning));
    QCOMPARE(events.names, QStringList {"free"});

    int answered = 0;
    for (const QString& step : steps.split(' ')) {
        if (step == "ok" || step == "refuse") {
            term->onRegsStored(storeSpy.at(answered).at(1).toULongLong(), 100 * (answered + 1), step == "ok");
            ++answered;
            continue;
        }
        // The terminal has taken the block once it is stored, ACKed as stored before or waiting for the earlier
        // answer. Not the bytes the simulator received: the answer of the step before may still be on its way.
        const int storesBefore = storeSpy.size();
        const int waitingBefore = t.log->count(waiting);
        const int storedBefore = t.log->count(storedEarlier);
        t.sim.send(step == "repeat" ? block : TerminalSim::opening(false) + TerminalSim::block({good2}));
        QTRY_VERIFY(storeSpy.size() > storesBefore || t.log->count(waiting) > waitingBefore
            || t.log->count(storedEarlier) > storedBefore);
    }
    QCOMPARE(storeSpy.size(), stores);
    QCOMPARE(events.names.count("regs"), handedOn);
    QCOMPARE(events.names.count("dispatch"), handedOn);
    if (steps.startsWith("ok repeat")) {
        QCOMPARE(events.lists.first().at(0).seq(), 100);
        QCOMPARE(t.log->level("[T1] Registration(s) stored after their NAK - their repeat will be ACKed, not "
                              "stored again"),
            int(LogWarning));
        QCOMPARE(t.log->level(storedEarlier), int(LogWarning));
    }
    QTRY_COMPARE(t.sim.received(), NAK + answers);
}

void tst_Terminal::offLineRefusesAndMaintenanceFreezes()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Events events(t.terminal.get());
    SettingsIni* ini = SettingsIniInstance();

    t.terminal->ignoreRegs(true);
    QCOMPARE(t.log->count("[T1] OnLine set to 0"), 1);
    QCOMPARE(ini->valueTerminal(1, "OnLine", -1).toInt(), 0);
    t.terminal->ignoreRegs(true);
    QCOMPARE(t.log->count("[T1] OnLine set to 0"), 1);
    QCOMPARE(events.names, (QStringList {"offline", "offline"}));

    t.sim.clearLog();
    t.sim.send(TerminalSim::opening(false) + TerminalSim::block({good1}));
    QTRY_COMPARE(t.sim.received(), QByteArray(1, NAK));
    QTRY_COMPARE(t.log->count("[T1] Registration(s) ignored - offline"), 1);
    QCOMPARE(events.names.count("regs"), 0);

    // In maintenance the switch stays where it is and is only reported.
    ini->setValueServiceMaintenance(true);
    t.terminal->ignoreRegs(false);
    QCOMPARE(events.names.last(), QStringLiteral("offline"));
    QCOMPARE(ini->valueTerminal(1, "OnLine", -1).toInt(), 0);
    QCOMPARE(t.log->count("[T1] OnLine set to 1"), 0);

    ini->setValueServiceMaintenance(false);
    t.terminal->ignoreRegs(false);
    QCOMPARE(events.names.last(), QStringLiteral("online"));
    QCOMPARE(ini->valueTerminal(1, "OnLine", -1).toInt(), 1);
    t.sim.clearLog();
    t.sim.send(TerminalSim::opening(false) + TerminalSim::block({good1}));
    QTRY_COMPARE(events.names.count("regs"), 1);
    QTRY_COMPARE(t.sim.received(), QByteArray(1, ACK)); // the ACK goes out after the registrations
}

void tst_Terminal::statusWhileDownloadBlockOpen()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Events events(t.terminal.get());
    QSignalSpy statuses(t.terminal.get(), &Terminal::sigStatus);
    t.sim.clearLog();
    t.sim.send(TerminalSim::opening(true));
    QTRY_COMPARE(t.sim.received(), QByteArray(1, ACK));

    const QUuid refused = QUuid::createUuid();
    t.terminal->status(refused);
    QCOMPARE(events.names, QStringList {"working"});
    QCOMPARE(t.log->texts().filter("|CmdStatus|").filter("] busy [").size(), 1);

    t.sim.send(TerminalSim::block({good1}));
    QTRY_COMPARE(events.names.count("regs"), 1);
    const QUuid admitted = QUuid::createUuid();
    t.terminal->status(admitted);
    QTRY_COMPARE(statuses.size(), 1);
    QCOMPARE(statuses.first().at(1).toUuid(), admitted);
    QCOMPARE(statuses.first().at(0).value<Status>().ok(), true);
}

// A terminal may send a block straight after its status reply, so that both come in one chunk: the reply
// ends where the block opens, and the listener answers the block at once.
void tst_Terminal::blockRightAfterStatusReply_data()
{
    QTest::addColumn<Request>("request");
    QTest::addRow("ping") << Request([](Terminal* t, QUuid) { t->ping(); });
    QTest::addRow("status") << Request([](Terminal* t, QUuid client) { t->status(client); });
}

void tst_Terminal::blockRightAfterStatusReply()
{
    QFETCH(Request, request);
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Events events(t.terminal.get());
    const QStringList status = t.sim.statusLines();
    QByteArray reply;
    for (const QString& line : status)
        reply += line.toUtf8() + CR;
    t.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw,
        reply + TerminalSim::opening(false) + TerminalSim::block({good1}));
    t.sim.clearLog();

    request(t.terminal.get(), QUuid::createUuid());
    QTRY_COMPARE(events.names.count("regs"), 1);
    QCOMPARE(events.lists.first().count(), 1);
    QVERIFY(events.lists.first().at(0).raw().startsWith(good1));
    QTRY_COMPARE(t.sim.received(), QByteArray(1, SOH) + "SS" + ACK);
    const QStringList finished = t.log->texts().filter(QStringLiteral("] finished: "));
    // The reply's last line ends the log line: nothing of the block was read as status.
    QVERIFY2(finished.last().contains(QStringLiteral(" | ") + status.last() + QStringLiteral(" [")),
        qPrintable(finished.last()));
}

// While a job runs, a command and a second job are refused; the job goes on with its own items, and
// stays the one that scriptCancel() reaches.
void tst_Terminal::oneJobAtATime()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Terminal* term = t.terminal.get();
    for (uint addr = 0; addr < 0x40; ++addr)
        t.sim.model.eeprom[addr] = (addr * 7 + 3) & 0xFF;
    Events events(term);
    QSignalSpy starts(term, &Terminal::sigCmdScriptStart);
    QSignalSpy finishes(term, &Terminal::sigCmdScriptFinished);
    QSignalSpy statuses(term, &Terminal::sigStatus);
    QSignalSpy cellReads(term, qOverload<uint, uint, QString, QString>(&Terminal::sigEepromRead));
    const QUuid job = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    QList<QPair<uint, uint>> items;
    connect(term, qOverload<QUuid, uint, uint, QString, QString>(&Terminal::sigEepromRead), this,
        [&](QUuid id, uint addr, uint value) {
            QCOMPARE(id, job);
            items << qMakePair(addr, value);
            if (items.size() == 1) {
                term->status(QUuid::createUuid());
                term->eepromRead(5u);
                term->idtDayTypeGetAll(second);
            } else if (items.size() == 3) {
                term->scriptCancel();
            }
        });

    const int busyBefore = t.log->texts().filter("] busy [").size();
    term->eepromReadAll(job, 0u, 0x3Fu);
    QTRY_COMPARE_WITH_TIMEOUT(finishes.size(), 1, 10000);
    QCOMPARE(finishes.first(), (QList<QVariant> {job, false, QStringLiteral("Cancel")}));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().at(0).toUuid(), job);
    QCOMPARE(items.size(), 3);
    for (const auto& item : items)
        QCOMPARE(item.second, t.sim.model.eeprom.value(item.first));
    QCOMPARE(statuses.size(), 0);
    QCOMPARE(cellReads.size(), 0);
    QCOMPARE(t.log->texts().filter("] busy [").size(), busyBefore + 3);
    QCOMPARE(events.names.count("working"), 4); // the job's start and the three refusals

    // Free again: the next request runs.
    term->status(second);
    QTRY_COMPARE(statuses.size(), 1);
}

// A client that starts a job again as soon as its last one ends does not keep another client out: the other
// client, refused while a job ran, is served before the looping client's next job, even when it asks later.
void tst_Terminal::clientsServedInTurn()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Terminal* term = t.terminal.get();
    const QUuid looping = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    QStringList served;
    connect(term, &Terminal::sigCmdScriptStart, this, [&] {
        served << QStringLiteral("job");
        if (served.size() == 1)
            term->status(other); // refused: the first job runs
    });
    // Refused while the other client had its turn, the looping client asks again once that is over.
    connect(term, &Terminal::sigStatus, this, [&](Status, QUuid id) {
        if (id != other)
            return;
        served << QStringLiteral("status");
        QMetaObject::invokeMethod(
            term, [&] { term->eepromReadAll(looping, 0u, 1u); }, Qt::QueuedConnection);
    });
    int ended = 0;
    connect(term, &Terminal::sigCmdScriptFinished, this, [&](QUuid id) {
        QCOMPARE(id, looping);
        if (++ended == 3)
            return;
        term->eepromReadAll(looping, 0u, 1u);
        if (!served.contains(QStringLiteral("status")))
            term->status(other);
    });

    const int busyBefore = t.log->texts().filter("] busy [").size();
    term->eepromReadAll(looping, 0u, 1u);
    QTRY_COMPARE_WITH_TIMEOUT(ended, 3, 10000);
    QCOMPARE(served, (QStringList {"job", "status", "job", "job"}));
    // The status while the first job ran and the looping client's request while the other waited.
    QCOMPARE(t.log->texts().filter("] busy [").size(), busyBefore + 2);
}

void tst_Terminal::refusedValuesFreeTheTerminal_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("failure");
    QTest::addRow("EEPROM read of a text that is not hex")
        << Request([](Terminal* t, QUuid) { t->eepromRead(QStringLiteral("zz")); })
        << "EEPROM address 'zz' is not a hexadecimal number";
    QTest::addRow("AUX EEPROM job of a text that is not hex")
        << Request([](Terminal* t, QUuid q) { t->auxEepromReadAll(q, QStringLiteral("2x"), QStringLiteral("100")); })
        << "The AUX address is not a hexadecimal number";
}

// A request refused for its values sends nothing, and the next one runs.
void tst_Terminal::refusedValuesFreeTheTerminal()
{
    QFETCH(Request, request);
    QFETCH(QString, failure);
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    QSignalSpy fails(t.terminal.get(), &Terminal::sigFail);
    QSignalSpy statuses(t.terminal.get(), &Terminal::sigStatus);
    t.sim.clearLog();
    request(t.terminal.get(), QUuid::createUuid());
    QTRY_COMPARE(fails.size(), 1);
    QCOMPARE(fails.first().at(0).toString(), failure);
    const QUuid next = QUuid::createUuid();
    t.terminal->status(next);
    QTRY_COMPARE(statuses.size(), 1);
    QCOMPARE(statuses.first().at(1).toUuid(), next);
    QCOMPARE(t.sim.requests().size(), 1);
    QCOMPARE(t.sim.requests().first().letters, QByteArray("SS"));
}

void tst_Terminal::refusedTextsLoggedEscaped_data()
{
    QTest::addColumn<TextRequest>("request");
    QTest::addColumn<QString>("text");

    const QList<QPair<const char*, TextRequest>> requests {
        {"EEPROM read address", [](Terminal* t, QUuid, const QString& x) { t->eepromRead(x); }},
        {"EEPROM write value", [](Terminal* t, QUuid, const QString& x) { t->eepromWrite(QStringLiteral("10"), x); }},
        {"ID element media", [](Terminal* t, QUuid, const QString& x) { t->idElemAdd(x, 0x20); }},
        {"EEPROM job address",
            [](Terminal* t, QUuid q, const QString& x) { t->eepromReadAll(q, QStringLiteral("0"), x); }},
        {"ID table job item",
            [](Terminal* t, QUuid q, const QString& x) {
                answerWith(t, &Terminal::sigNewIdElemRequest,
                    [x](Terminal* t) { emit t->_sigNewIdElemResponse(x, 0x20, false, true); });
                t->idtElemSetAll(q);
            }},
        {"EEPROM job item",
            [](Terminal* t, QUuid q, const QString& x) {
                answerWith(t, &Terminal::sigNewEepromValueRequest,
                    [x](Terminal* t) { emit t->_sigNewEepromValueResponse(x, QStringLiteral("1"), true); });
                t->eepromWriteAll(q);
            }},
        {"AUX EEPROM job item",
            [](Terminal* t, QUuid q, const QString& x) {
                answerWith(t, &Terminal::sigNewAuxEepromValueRequest, [x](Terminal* t) {
                    emit t->_sigNewAuxEepromValueResponse(QStringLiteral("1"), x, QStringLiteral("1"), false, true);
                });
                t->auxEepromWriteAll(q);
            }},
    };
    QString megabyte;
    while (megabyte.size() < (1 << 20))
        megabyte += QStringLiteral("G\n");
    const QList<QPair<const char*, QString>> texts {
        {"forged line", QStringLiteral("1\n2026-01-01 00:00:00.000 [0x00000000] [0x00000000] [FATAL] stopped")},
        {"NUL bytes", QStringLiteral("12") + QChar(0) + QChar(0) + QStringLiteral("34")},
        {"1 MB", megabyte},
    };
    for (const auto& request : requests)
        for (const auto& text : texts)
            QTest::addRow("%s, %s", request.first, text.first) << request.second << text.second;
}

// A client's text that the terminal refuses reaches the log file escaped and cut, in well-formed lines of
// their own: a line end cannot forge a line, a NUL does not reach the file, a megabyte makes no megabyte's line.
void tst_Terminal::refusedTextsLoggedEscaped()
{
    QFETCH(TextRequest, request);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("service.log"));
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    LogOpen(path.toUtf8().constData());
    auto closeLog = qScopeGuard([] { LogClose(); });
    QSignalSpy fails(t.terminal.get(), &Terminal::sigFail);
    QSignalSpy jobs(t.terminal.get(), &Terminal::sigCmdScriptFinished);
    QSignalSpy statuses(t.terminal.get(), &Terminal::sigStatus);
    request(t.terminal.get(), QUuid::createUuid(), text);
    QTRY_VERIFY(!fails.isEmpty() || !jobs.isEmpty());
    // Once the terminal answers the next request, every line of the refusal has been handed to the log,
    // which writes all of them before it closes.
    t.terminal->status(QUuid::createUuid());
    QTRY_COMPARE(statuses.size(), 1);
    closeLog.dismiss();
    LogClose();

    const QStringList lines = fileLines(path);
    QVERIFY(lines.size() > 2);
    QStringList refusals;
    for (const QString& line : lines) {
        const Line parsed = parse(line);
        QVERIFY2(parsed.ok, qPrintable(line.left(300)));
        QVERIFY2(parsed.level != QLatin1String("FATAL"), qPrintable(line.left(300)));
        QVERIFY2(line.size() < 2048, qPrintable(line.left(300)));
        const auto control = std::find_if(line.cbegin(), line.cend(), [](QChar c) { return c < 0x20 || c == 0x7f; });
        QVERIFY2(control == line.cend(), qPrintable(line.left(300)));
        if (parsed.message.contains(QStringLiteral(" refused: ")))
            refusals << parsed.message;
    }
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals.first().contains(Journal::outsideText(text)), qPrintable(refusals.first().left(300)));
}

void tst_Terminal::timeoutCountsAsFailedPing()
{
    SimTerminal t;
    QVERIFY(t.start());
    QVERIFY(t.ready());
    Events events(t.terminal.get());
    QSignalSpy lastPing(t.terminal.get(), &Terminal::sigLastPing);
    t.terminal->lastPing();
    QCOMPARE(lastPing.takeFirst().at(0).toBool(), true);

    t.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Silence);
    t.terminal->time();
    QTRY_VERIFY_WITH_TIMEOUT(events.names.contains("timeout"), 15000);
    QCOMPARE(events.names, (QStringList {"working", "free", "pingFailed", "timeout"}));
    t.terminal->lastPing();
    QCOMPARE(lastPing.takeFirst().at(0).toBool(), false);
}

void tst_Terminal::pingAfterSilenceOnly()
{
    SimTerminal t;
    QVERIFY(t.start({{"Ping", true}, {"PingUnit", 0}, {"PingPeriod", 2}}));
    RequestRecorder requests(&t.sim);
    QVERIFY(t.ready());
    QCOMPARE(t.log->count("[T1] setting ping to 2 seconds of inactivity."), 1);

    // Bytes every 250 ms keep the ping timer from firing.
    const int before = requests.times("SS").size();
    qint64 lastSent = 0;
    for (int i = 0; i < 16; ++i) {
        t.sim.send("\r");
        lastSent = requests.now();
        QTest::qWait(250);
    }
    QCOMPARE(requests.times("SS").size(), before);

    QTRY_COMPARE_WITH_TIMEOUT(requests.times("SS").size(), before + 2, 10000);
    const QList<qint64> pings = requests.times("SS").mid(before);
    QVERIFY2(pings.at(0) - lastSent >= 1900, qPrintable(QString::number(pings.at(0) - lastSent)));
    QVERIFY2(pings.at(1) - pings.at(0) >= 1900, qPrintable(QString::number(pings.at(1) - pings.at(0))));
}

void tst_Terminal::clockSetEveryPeriod()
{
    SimTerminal t;
    QVERIFY(t.start({{"TimeSync", true}, {"TimeSyncUnit", 0}, {"TimeSyncPeriod", 1}}));
    RequestRecorder requests(&t.sim);
    QVERIFY(t.ready());
    QCOMPARE(t.log->count("[T1] setting time sync to 1 seconds"), 1);
    QCOMPARE(t.log->count("[T1] Ping not used."), 1);
    QTRY_COMPARE_WITH_TIMEOUT(requests.times("DD").size(), 3, 15000);
    // A periodic timer keeps its phase: a set delayed by a busy machine is followed by the next one sooner, so
    // two sets may come closer than the period, but three span at least one whole period.
    const QList<qint64> sets = requests.times("DD");
    QVERIFY2(sets.at(2) - sets.at(0) >= 1000, qPrintable(QString::number(sets.at(2) - sets.at(0))));
}

// A period of 0 would fire on every turn of the event loop: the timer stays off.
void tst_Terminal::zeroPeriodsLeaveTimersOff()
{
    SimTerminal t;
    QVERIFY(t.start({{"Ping", true}, {"PingPeriod", 0}, {"TimeSync", true}, {"TimeSyncPeriod", 0}}));
    RequestRecorder requests(&t.sim);
    QVERIFY(t.ready());
    QCOMPARE(t.log->level("[T1] PingPeriod 0: timer off"), int(LogWarning));
    QCOMPARE(t.log->level("[T1] TimeSyncPeriod 0: timer off"), int(LogWarning));
    QTest::qWait(500); // a timer of period 0 would have fired on many turns of the event loop by now
    QCOMPARE(requests.times("SS").size(), 1);
    QCOMPARE(requests.times("DD").size(), 0);
    QCOMPARE(t.log->texts().filter("] busy [").size(), 1); // the second first ping only
}

NORVI_TEST_MAIN_IN_COPY(tst_Terminal)
#include "tst_terminal.moc"
