// The client-request write scripts against a simulated terminal over loopback TCP, with a client that
// answers the script's requests as the RPC link does (later, from the event loop) or at once.

#include "basislib.h"
#include "cmdscriptdaytypeswrite.h"
#include "cmdscripteepromwrite.h"
#include "cmdscriptidtableread.h"
#include "cmdscriptidtablewrite.h"
#include "cmdscriptweektypeswrite.h"
#include "scriptrun.h"
#include "wirebytes.h"

#include <functional>

namespace {

// Drives the day-type, week-type, ID-table and EEPROM write scripts and checks what the terminal
// holds at the end. A factory builds a script and queues one answer per item on a Client; when the
// script signals a request, the Client passes the next answer to the script's slot and the script
// writes that item. The answer flagged last ends the run. The Client needs its probe before the
// script starts, since it notes the bytes written so far at each request. Further tests cover
// refused items, an answer nobody asked for, stray bytes and a client that stays silent.
const QString term = QStringLiteral("T2");

// The client's side of the pull protocol: one answer per request, in order.
struct Client
{
    // Each entry calls the script's slot with one item. With the list empty a request stays
    // unanswered, which holds the script in its waiting state.
    QList<std::function<void()>> answers;
    bool direct = false; // answer inside the request signal instead of from the event loop
    QList<int> writesAtRequest; // bytes the host had written when each request came
    TerminalSimProbe* probe = nullptr;

    // With direct set, the answer slot is entered while the request signal is still being emitted,
    // so the script must be ready for an answer before it emits.
    void onRequest(QObject* script)
    {
        writesAtRequest << probe->writtenBytes().size();
        if (answers.isEmpty())
            return;
        // Taken off the list before it runs: if an answer brings on the next request at once, this
        // method is entered again and must find the following answer in front.
        const auto answer = answers.takeFirst();
        // The timer has the script as its context, so a queued answer is dropped when the script
        // is deleted first. The answer holds the script as a raw pointer and would otherwise call
        // a dead object.
        if (direct)
            answer();
        else
            QTimer::singleShot(0, script, answer);
    }
};

using Setup = std::function<void(TerminalSim&)>;
using WriteFactory = std::function<CmdScript*(QIODevice*, Client*)>;
using Check = std::function<void(const TerminalSim::Model&)>;

// The factory keeps a copy of the items, so a data row can hold it and build the script later,
// once the link exists. The queued answers are bound to the script built in the same call.
WriteFactory dayTypes(const QList<DayType>& items)
{
    return [items](QIODevice* d, Client* c) {
        auto* s = new CmdScriptDayTypesWrite(QUuid::createUuid(), term, d, 5);
        // Only the final index sets last: two items give false, then true. Without items the queue
        // stays empty.
        for (int i = 0; i < items.size(); ++i)
            c->answers << [s, dt = items.at(i), last = i == items.size() - 1] { s->onNewDayTypeResponse(dt, last); };
        QObject::connect(s, &CmdScriptDayTypesWrite::sigNewDayTypeRequest, s, [c, s] { c->onRequest(s); });
        return s;
    };
}

WriteFactory weekTypes(const QList<WeekType>& items)
{
    return [items](QIODevice* d, Client* c) {
        auto* s = new CmdScriptWeekTypesWrite(QUuid::createUuid(), term, d, 5);
        for (int i = 0; i < items.size(); ++i)
            c->answers << [s, wt = items.at(i), last = i == items.size() - 1] { s->onNewWeekTypeResponse(wt, last); };
        QObject::connect(s, &CmdScriptWeekTypesWrite::sigNewWeekTypeRequest, s, [c, s] { c->onRequest(s); });
        return s;
    };
}

struct IdItem
{
    QString iButton;
    // Wider than the byte it ends up in, so that a test can pass 0x100 and see it refused.
    uint actByte;
    bool del;
};

// The script empties the table on its own when clear is set, before it asks for the first item, so
// no queued answer stands for the clearing.
WriteFactory idTable(bool clear, const QList<IdItem>& items)
{
    return [clear, items](QIODevice* d, Client* c) {
        auto* s = new CmdScriptIdTableWrite(QUuid::createUuid(), term, d, clear, 5);
        for (int i = 0; i < items.size(); ++i)
            c->answers << [s, item = items.at(i), last = i == items.size() - 1] {
                s->onNewIdElemResponse(item.iButton, item.actByte, item.del, last);
            };
        QObject::connect(s, &CmdScriptIdTableWrite::sigNewIdElemRequest, s, [c, s] { c->onRequest(s); });
        return s;
    };
}

// Items as numbers, or as texts when texts are given.
WriteFactory eeprom(bool wide, const QList<QPair<uint, uint>>& cells, const QStringList& texts = {})
{
    return [=](QIODevice* d, Client* c) {
        auto* s = new CmdScriptEepromWrite(QUuid::createUuid(), term, d, wide, 5);
        // Texts are address and value in turn, so four texts make two items.
        const int count = texts.isEmpty() ? cells.size() : texts.size() / 2;
        for (int i = 0; i < count; ++i) {
            const bool last = i == count - 1;
            if (texts.isEmpty())
                c->answers <<
                    [s, cell = cells.at(i), last] { s->onNewEepromValueResponse(cell.first, cell.second, last); };
            else
                c->answers << [s, a = texts.at(2 * i), v = texts.at(2 * i + 1), last] {
                    s->onNewEepromValueResponse(a, v, last);
                };
        }
        QObject::connect(s, &CmdScriptEepromWrite::sigNewEepromValueRequest, s, [c, s] { c->onRequest(s); });
        return s;
    };
}

// The terminal keeps the ID bytes in reverse order: 07060504030201 is stored as 01020304050607,
// and mediaB as 021cb801000000.
const QString mediaA = mediaId("07060504030201");
const QString mediaB = mediaId("00000001b81c02");
const QString mediaC = mediaId("AABBCCDDEEFF00");
const QString mediaD = mediaId("0000000000001F");

} // namespace

// QTest columns carry their values in a QVariant, which needs these declarations for the
// std::function types. They must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(WriteFactory)
Q_DECLARE_METATYPE(Check)

class TestCmdScriptWrite : public QObject
{
    Q_OBJECT
private slots:
    void writes_data();
    void writes();
    void idTableWrittenReadsBack();
    void refusedItems_data();
    void refusedItems();
    void secondAnswerIgnored();
    void strayBytesWhileWaiting();
    void clientSilence();
};

// The items reach the terminal in the client's order, each only after its answer; the script ends after
// the item flagged last.
void TestCmdScriptWrite::writes_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<WriteFactory>("make");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QStringList>("letters");
    // Counted in bytes: the clear command puts SOH and two letters on the wire first, which makes
    // 3.
    QTest::addColumn<int>("writesBeforeFirstRequest");
    QTest::addColumn<int>("retries");
    QTest::addColumn<Check>("check");

    const Setup none = [](TerminalSim&) {};
    const QList<DayType> days {DayType(1, DayTypeSpan(8, 0, 12, 0), DayTypeSpan(13, 0, 16, 30)),
        DayType(2, DayTypeSpan(22, 0, 23, 59), DayTypeSpan(0, 0, 6, 0))};
    const Check daysStored = [](const TerminalSim::Model& m) {
        QCOMPARE(m.dayTypes.keys(), QList<int>({1, 2}));
        QCOMPARE(m.dayTypes.value(1), fieldBytes({1, 8, 0, 12, 0, 13, 0, 16, 30}));
        QCOMPARE(m.dayTypes.value(2), fieldBytes({2, 22, 0, 23, 59, 0, 0, 6, 0}));
    };
    QTest::addRow("day types, client answers later")
        << none << dayTypes(days) << false << QStringList({"tt", "tt"}) << 0 << 0 << daysStored;
    QTest::addRow("day types, client answers at once")
        << none << dayTypes(days) << true << QStringList({"tt", "tt"}) << 0 << 0 << daysStored;
    QTest::addRow("week types") << none
                                << weekTypes({WeekType(0, 1, 1, 1, 1, 1, 2, 2), WeekType(3, 7, 6, 5, 4, 3, 2, 1)})
                                << false << QStringList({"uu", "uu"}) << 0 << 0
                                << Check([](const TerminalSim::Model& m) {
                                       QCOMPARE(m.weekTypes.value(0), fieldBytes({0, 1, 1, 1, 1, 1, 2, 2, 0}));
                                       QCOMPARE(m.weekTypes.value(3), fieldBytes({3, 7, 6, 5, 4, 3, 2, 1, 0}));
                                   });

    // This earlier entry shows whether the clearing took place: it is gone after a run with clear
    // and keeps index 0 after one without.
    const Setup holdsOne = [](TerminalSim& sim) { sim.model.idTable.append({fieldBytes({9, 9, 9, 9, 9, 9, 9}), 1}); };
    // "k" goes out before the first request; deleting what the terminal does not hold goes on.
    QTest::addRow("ID table with clear") << holdsOne
                                         << idTable(true,
                                                {{mediaA, 0x21, false}, {mediaB, 0x22, false}, {mediaC, 0x23, true},
                                                    {mediaA, 0x21, true}, {mediaD, 0x24, false}})
                                         << false << QStringList({"kk", "ii", "ii", "ee", "ee", "ii"}) << 3 << 0
                                         << Check([](const TerminalSim::Model& m) {
                                                // mediaA and mediaB go in, deleting mediaC finds
                                                // nothing, mediaA is taken out and mediaD goes in,
                                                // which leaves mediaB and mediaD in that order.
                                                QCOMPARE(m.idTable.size(), 2);
                                                QCOMPARE(m.idTable.at(0).id, QByteArray::fromHex("021cb801000000"));
                                                QCOMPARE(m.idTable.at(0).action, quint8(0x22));
                                                QCOMPARE(m.idTable.at(1).id, QByteArray::fromHex("1f000000000000"));
                                            });
    QTest::addRow("ID table without clear") << holdsOne << idTable(false, {{mediaA, 0x21, false}}) << true
                                            << QStringList({"ii"}) << 0 << 0 << Check([](const TerminalSim::Model& m) {
                                                   QCOMPARE(m.idTable.size(), 2);
                                                   QCOMPARE(m.idTable.at(1).id, QByteArray::fromHex("01020304050607"));
                                               });

    QTest::addRow("EEPROM numbers") << none << eeprom(false, {{0x10, 0x1234}, {0xFF, 0x0001}}) << false
                                    << QStringList({"bb", "bb"}) << 0 << 0 << Check([](const TerminalSim::Model& m) {
                                           QCOMPARE(m.eeprom.value(0x10), 0x1234u);
                                           QCOMPARE(m.eeprom.value(0xFF), 0x0001u);
                                       });
    QTest::addRow("EEPROM texts, device 87")
        << Setup([](TerminalSim& sim) { sim.model.family = TerminalSim::Family::Vexa87; })
        << eeprom(true, {}, {"0100", "7f", "FFFF", "a5"}) << false << QStringList({"bb", "bb"}) << 0 << 0
        << Check([](const TerminalSim::Model& m) {
               QCOMPARE(m.eeprom.value(0x100), 0x7Fu);
               QCOMPARE(m.eeprom.value(0xFFFF), 0xA5u);
           });
    // A refused write is sent again with the same values; the client is not asked again.
    QTest::addRow("EEPROM, first write refused once")
        << Setup([](TerminalSim& sim) { sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Nak); })
        << eeprom(false, {{0x20, 0xABCD}, {0x21, 1}}) << false << QStringList({"bb", "bb", "bb"}) << 0 << 1
        << Check([](const TerminalSim::Model& m) { QCOMPARE(m.eeprom.value(0x20), 0xABCDu); });
}

void TestCmdScriptWrite::writes()
{
    QFETCH(Setup, setup);
    QFETCH(WriteFactory, make);
    QFETCH(bool, direct);
    QFETCH(QStringList, letters);
    QFETCH(int, writesBeforeFirstRequest);
    QFETCH(int, retries);
    QFETCH(Check, check);

    SimLink link;
    QVERIFY(link.ok());
    setup(link.sim);
    Client client;
    client.direct = direct;
    client.probe = link.probe;
    ScriptRun run;
    run.run(link, make(link.probe, &client));
    QTRY_VERIFY(run.finished());
    QCOMPARE(run.msg, QStringLiteral("OK"));
    QCOMPARE(run.err, false);
    QCOMPARE(requestLetters(link.sim), letters);
    // The default -1 keeps a run without any request from passing for one with 0 bytes written.
    QCOMPARE(client.writesAtRequest.value(0, -1), writesBeforeFirstRequest);
    // Resends and the clear command bring no request. The row with clear has 6 letters, less 1 for
    // "kk", so 5 requests; the refused write has 3 letters, less 1 retry, so 2.
    QCOMPARE(client.writesAtRequest.size(), letters.size() - retries - (letters.first() == "kk" ? 1 : 0));
    QCOMPARE(run.count(QStringLiteral("retry:")), retries);
    if (retries > 0)
        QCOMPARE(link.sim.requests().at(1).payload, link.sim.requests().at(0).payload);
    // A QCOMPARE that fails in here leaves only the lambda; the test is marked as failed but goes
    // on to the next line.
    check(link.sim.model);
    QTRY_VERIFY(run.script.isNull());
}

// The media IDs that a write script put into the table come back identical from the read script.
void TestCmdScriptWrite::idTableWrittenReadsBack()
{
    const QList<IdItem> items {{mediaA, 0x21, false}, {mediaB, 0x01, false}, {mediaC, 0xFF, false}};
    SimLink link;
    QVERIFY(link.ok());
    Client client;
    client.probe = link.probe;
    ScriptRun write;
    // The clearing leaves just these three items in the table, so the two lists can be compared
    // whole.
    write.run(link, idTable(true, items)(link.probe, &client));
    QTRY_VERIFY(write.finished());
    QCOMPARE(write.msg, QStringLiteral("OK"));

    QStringList read;
    auto* reader = new CmdScriptIdTableRead(QUuid::createUuid(), term, link.probe, 5);
    QObject::connect(reader, &CmdScriptIdTableRead::sigIdElemGet, reader,
        [&read](QUuid, uint, const QString& id, uint act) { read << QStringLiteral("%1 %2").arg(id).arg(act); });
    ScriptRun run;
    run.run(link, reader);
    QTRY_VERIFY(run.finished());
    QCOMPARE(run.msg, QStringLiteral("OK"));
    QStringList written;
    for (const IdItem& item : items)
        written << QStringLiteral("%1 %2").arg(item.iButton).arg(item.actByte);
    QCOMPARE(read, written);
}

// An item that does not fit its wire fields ends the job with the reason; it never goes out.
void TestCmdScriptWrite::refusedItems_data()
{
    QTest::addColumn<WriteFactory>("make");
    QTest::addColumn<int>("written"); // items written before the refused one
    QTest::addColumn<QString>("text");

    QTest::addRow("EEPROM value too wide")
        << eeprom(false, {{0x10, 0x10000}}) << 0 << "EEPROM value 0x10000 does not fit in 4 hex digits";
    // An item is checked when its answer comes, not ahead of the run, so the valid first item has
    // already been written.
    QTest::addRow("EEPROM second address too wide")
        << eeprom(false, {{0x10, 1}, {0x100, 1}}) << 1 << "EEPROM address 0x100 does not fit in 2 hex digits";
    QTest::addRow("EEPROM text not hex") << eeprom(true, {}, {"12G4", "01"}) << 0
                                         << "EEPROM address '12G4' is not a hexadecimal number";
    QTest::addRow("media ID too short") << idTable(false, {{QStringLiteral("A20706050403"), 1, false}}) << 0
                                        << "Media ID 'A20706050403' is not 16 hex digits";
    QTest::addRow("action byte too big") << idTable(false, {{mediaA, 0x100, false}}) << 0
                                         << "Action byte 256 does not fit in one byte";
    QTest::addRow("day type time not valid") << dayTypes({DayType(1, DayTypeSpan(8, 60, 9, 0), DayTypeSpan())}) << 0
                                             << "Day type 1 has a time that is not valid";
    // The byte-array constructor is the way to a wrong count: QByteArray(8, 1) is eight bytes of
    // value 1.
    QTest::addRow("week type of 8 days") << weekTypes({WeekType(1, QByteArray(8, 1))}) << 0
                                         << "Week type 1 has 8 day types instead of 7";
}

void TestCmdScriptWrite::refusedItems()
{
    QFETCH(WriteFactory, make);
    QFETCH(int, written);
    QFETCH(QString, text);
    SimLink link;
    QVERIFY(link.ok());
    Client client;
    client.probe = link.probe;
    ScriptRun run;
    run.run(link, make(link.probe, &client));
    QTRY_VERIFY(run.finished());
    QCOMPARE(run.events, QStringList({"start", "fail:" + text, "finished"}));
    QCOMPARE(run.err, true);
    QCOMPARE(run.msg, text);
    // After the round trip anything the script had sent has reached the terminal, so a request
    // sent by mistake would be counted below.
    QVERIFY(link.roundTrip());
    QCOMPARE(link.sim.requests().size(), written);
    QCOMPARE(link.sim.sohCount(), written + 1); // and the round trip's own
}

// A second answer to one request would restart the command already under way: it is dropped.
void TestCmdScriptWrite::secondAnswerIgnored()
{
    SimLink link;
    QVERIFY(link.ok());
    Client client;
    client.probe = link.probe;
    // Inside the request signal the first answer is taken at once, so the second call meets a
    // script that has no open request.
    client.direct = true;
    ScriptRun run;
    auto* script = static_cast<CmdScriptEepromWrite*>(eeprom(false, {{0x10, 1}, {0x11, 2}})(link.probe, &client));
    const auto first = client.answers.takeFirst();
    // The second call has other values and last set: if it were taken, 0x30 would be written or
    // the run would end before 0x11. The map compared at the end would show either.
    client.answers.prepend([first, script] {
        first();
        script->onNewEepromValueResponse(0x30u, 3u, true);
    });
    run.run(link, script);
    QTRY_VERIFY(run.finished());
    QCOMPARE(run.msg, QStringLiteral("OK"));
    QVERIFY(run.logged(QStringLiteral(" client response without a request, ignored")));
    QCOMPARE(link.sim.model.eeprom, (QMap<uint, uint>({{0x10, 1}, {0x11, 2}})));
}

// While the script waits for the client, a byte from the terminal reaches no command: nothing goes out
// until the answer.
void TestCmdScriptWrite::strayBytesWhileWaiting()
{
    SimLink link;
    QVERIFY(link.ok());
    Client client;
    client.probe = link.probe;
    ScriptRun run;
    auto* script = static_cast<CmdScriptEepromWrite*>(eeprom(false, {})(link.probe, &client));
    // A second listener on the request signal, so the bytes leave once the script waits. They are
    // ACK, ACK and NAK, which a running write command would take as its reply.
    QObject::connect(script, &CmdScriptEepromWrite::sigNewEepromValueRequest, script,
        [&link] { link.sim.send(QByteArray("\x06\x06\x15")); });
    run.run(link, script);
    QTRY_COMPARE(link.hostReceived.size(), 3);
    QVERIFY(link.roundTrip());
    // The round trip's own byte does not pass through the probe, so an empty list means that the
    // script sent nothing.
    QVERIFY(link.probe->writes().isEmpty());
    script->onNewEepromValueResponse(0x42u, 0x4242u, true);
    QTRY_VERIFY(run.finished());
    QCOMPARE(run.msg, QStringLiteral("OK"));
    QCOMPARE(link.sim.model.eeprom.value(0x42), 0x4242u);
}

// A client that does not answer within 5000 ms cancels the job; nothing went out.
void TestCmdScriptWrite::clientSilence()
{
    SimLink link;
    QVERIFY(link.ok());
    Client client;
    client.probe = link.probe;
    ScriptRun run;
    QElapsedTimer clock;
    // Started before the script, so the measured time cannot be shorter than the script's own
    // wait; 4900 leaves 100 ms for an early timer.
    clock.start();
    run.run(link, dayTypes({})(link.probe, &client));
    // QTRY_VERIFY gives up after 5 seconds by default, about the wait under test, hence the longer
    // limit.
    QTRY_VERIFY_WITH_TIMEOUT(run.events.contains(QStringLiteral("timeout")), 8000);
    QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(run.events, QStringList({"start", "finished", "timeout"}));
    QCOMPARE(run.err, false);
    QCOMPARE(run.msg, QStringLiteral("Cancel"));
    QVERIFY(run.logged(QStringLiteral("[T2|CmdScriptDayTypesWrite] client response timeout")));
    QCOMPARE(client.writesAtRequest, QList<int>({0}));
    QVERIFY(link.probe->writes().isEmpty());
    QTRY_VERIFY(run.script.isNull());
}

QTEST_GUILESS_MAIN(TestCmdScriptWrite)
#include "tst_cmdscriptwrite.moc"
