// The command script base and the read scripts against a simulated terminal over loopback TCP.

#include "basislib.h"
#include "cmdscriptdaytypesread.h"
#include "cmdscripteepromread.h"
#include "cmdscriptidtableread.h"
#include "cmdscriptweektypesread.h"
#include "scriptrun.h"
#include "wirebytes.h"

#include <QCoreApplication>
#include <QTranslator>

#include <functional>

namespace {

using Setup = std::function<void(TerminalSim&)>;
// Makes the script on the device and records each element it reports as one line of text.
using ScriptFactory = std::function<CmdScript*(QIODevice*, QStringList*)>;

// The scripts put this name in front of their log lines, as in "[T1|CmdScriptEepromRead]", and
// retries() compares that prefix literally, so a change here must be made there too.
const QString narrowTerm = QStringLiteral("T1");

// The media ID of 7 ID bytes in the terminal's order.
QString mediaId(const QByteArray& wireId)
{
    // Whole bytes are reversed before the hex conversion, not hex digits: 10 02 03 04 05 06 F7
    // becomes "f7060504030210". The argument itself stays in wire order. The leading :: on the
    // call below picks the library's function, which takes the text; without it the name would
    // resolve to this helper.
    QByteArray display = wireId;
    std::reverse(display.begin(), display.end());
    return ::mediaId(QString::fromLatin1(display.toHex()));
}

// Only describes a read; the script is made when a test calls the returned factory with a device.
// Both ends of the range are read, so 0x10 to 0x12 gives three elements. The limit counts retries,
// not tries.
ScriptFactory eepromRead(quint32 begin, quint32 end, bool wide, unsigned int limit = 5)
{
    // Captured by value because the factory is stored in a test row and runs long after this
    // function has returned. The list is passed as a pointer, so it must outlive the script's
    // signals.
    return [=](QIODevice* d, QStringList* items) {
        auto* s = new CmdScriptEepromRead(QUuid::createUuid(), begin, end, narrowTerm, d, wide, limit);
        // The script is also the context object, so the connection ends with it. Address 16
        // holding 0x1234 is recorded as "16=4660 10=1234", which checks the numbers and their hex
        // texts together.
        QObject::connect(s, &CmdScriptEepromRead::sigEepromRead, s,
            [items](QUuid, uint addr, uint value, const QString& addrHex, const QString& valueHex) {
                *items << QStringLiteral("%1=%2 %3=%4").arg(addr).arg(value).arg(addrHex, valueHex);
            });
        return s;
    };
}

ScriptFactory dayTypesRead()
{
    return [](QIODevice* d, QStringList* items) {
        auto* s = new CmdScriptDayTypesRead(QUuid::createUuid(), narrowTerm, d, 5);
        QObject::connect(s, &CmdScriptDayTypesRead::sigDayType, s, [items](QUuid, DayType dt) { *items << text(dt); });
        return s;
    };
}

ScriptFactory weekTypesRead()
{
    return [](QIODevice* d, QStringList* items) {
        auto* s = new CmdScriptWeekTypesRead(QUuid::createUuid(), narrowTerm, d, 5);
        QObject::connect(
            s, &CmdScriptWeekTypesRead::sigWeekType, s, [items](QUuid, WeekType wt) { *items << text(wt); });
        return s;
    };
}

ScriptFactory idTableRead()
{
    return [](QIODevice* d, QStringList* items) {
        auto* s = new CmdScriptIdTableRead(QUuid::createUuid(), narrowTerm, d, 5);
        // The count is recorded in the same list as the elements, so a test sees that it comes
        // first, and a table of n entries yields n + 1 lines.
        QObject::connect(s, &CmdScriptIdTableRead::sigIdTableCount, s,
            [items](QUuid, uint count) { *items << QStringLiteral("count %1").arg(count); });
        QObject::connect(s, &CmdScriptIdTableRead::sigIdElemGet, s, [items](QUuid, uint idx, QString id, uint act) {
            *items << QStringLiteral("%1 %2 %3").arg(idx).arg(id).arg(act);
        });
        return s;
    };
}

// The numbers 1, 2 and 7 leave a gap, so a read has to skip the unset types and keep the order.
// The first byte repeats the type's number, then come hour and minute pairs: 8, 0, 12, 0 reads as
// "From 08:00 To 12:00".
void threeDayTypes(TerminalSim& sim)
{
    sim.model.dayTypes[1] = fieldBytes({1, 8, 0, 12, 0, 13, 0, 16, 30});
    sim.model.dayTypes[2] = fieldBytes({2, 6, 0, 10, 0, 0, 0, 0, 0});
    sim.model.dayTypes[7] = fieldBytes({7, 22, 15, 23, 59, 0, 0, 6, 5});
}

// Gives the terminal's end of list a text of another language, in whichever class it is failed.
class EotTranslator : public QTranslator
{
public:
    // A translator without a loaded file counts as empty, and installTranslator() would then
    // return false.
    bool isEmpty() const override { return false; }
    // The context is ignored, so the text is replaced whichever class asks for it. A null string
    // means "no translation here", and all other texts stay as they are.
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        return qstrcmp(sourceText, "EOT") == 0 ? QStringLiteral("Listenende") : QString();
    }
};

} // namespace

// QTest columns and QFETCH carry their values through the meta-type system, so these types have to
// be declared to it, and the macro must stand outside the namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(ScriptFactory)
Q_DECLARE_METATYPE(TerminalSim::Fault)

class TestCmdScript : public QObject
{
    Q_OBJECT
private slots:
    void retries_data();
    void retries();
    void reads_data();
    void reads();
    void refusedRange_data();
    void refusedRange();
    void lastReadTimesOutOnce();
    void cancel();
    void endOfListTranslated_data();
    void endOfListTranslated();
};

// A step that keeps failing is tried limit + 1 times, each retry after the failure before it; then the
// script ends with the error flag.
void TestCmdScript::retries_data()
{
    QTest::addColumn<unsigned int>("limit");
    QTest::addColumn<TerminalSim::Fault>("fault");
    QTest::addColumn<QString>("reason");

    // The u suffix matters: a test row accepts only the exact column type, and a plain 0 would be
    // an int.
    QTest::addRow("limit 0, NAK") << 0u << TerminalSim::Fault::Nak << fmtUnknownResponse(Wire::NAK);
    QTest::addRow("limit 2, NAK") << 2u << TerminalSim::Fault::Nak << fmtUnknownResponse(Wire::NAK);
    QTest::addRow("limit 5, silence") << 5u << TerminalSim::Fault::Silence << "Timeout";
}

void TestCmdScript::retries()
{
    QFETCH(unsigned int, limit);
    QFETCH(TerminalSim::Fault, fault);
    QFETCH(QString, reason);

    // A silent terminal is waited out in a short time; a NAK keeps the whole time to come.
    const ShortBlockTimeout timeout(fault == TerminalSim::Fault::Silence ? 300 : Cmd::BlockTimeoutMs);
    SimLink link;
    QVERIFY(link.ok());
    // One fault for each try, the first included. With one fewer the last retry would succeed and
    // the script would end without an error.
    for (unsigned int i = 0; i <= limit; ++i)
        link.sim.inject(TerminalSim::At::Soh, fault);
    QStringList items;
    ScriptRun run;
    run.run(link, eepromRead(0x10, 0x10, false, limit)(link.probe, &items));
    // The wait grows with the limit because each try may use up a whole block timeout; limit 5
    // makes six tries and gets seven timeouts of room.
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), int(limit + 2) * Cmd::BlockTimeoutMs);

    QStringList expected {QStringLiteral("start")};
    // A timeout is recorded as a bare "timeout" event, any other failure with its text. The retry
    // line that follows carries the reason in both cases.
    const QString failure = reason == QLatin1String("Timeout") ? QStringLiteral("timeout") : "fail:" + reason;
    for (unsigned int retry = 1; retry <= limit; ++retry)
        expected << failure << QStringLiteral("retry:%1/%2:%3").arg(retry).arg(limit).arg(reason);
    // The last failure has no retry after it. For limit 2 the whole list is start, failure, retry
    // 1/2, failure, retry 2/2, failure, finished; for limit 0 it is start, failure, finished.
    expected << failure << QStringLiteral("finished");
    QCOMPARE(run.events, expected);
    QCOMPARE(run.err, true);
    QCOMPARE(run.msg, QStringLiteral("Retry count exceeded"));
    QCOMPARE(link.sim.sohCount(), int(limit) + 1);
    QVERIFY(items.isEmpty());
    QVERIFY(run.logged(QStringLiteral(" retry count exceeded")));
    QVERIFY(run.logged(QStringLiteral("[T1|CmdScriptEepromRead] script finished: err=1, msg='Retry count exceeded'")));
    if (limit > 0)
        QVERIFY(run.logged(QStringLiteral("[T1|CmdScriptEepromRead] retry %1 of %1").arg(limit)));
    // The script object goes away by itself after it has finished, but not necessarily at once,
    // hence the wait.
    QTRY_VERIFY(run.script.isNull());
}

// Every element in the terminal's order, one request after another, and the end message.
void TestCmdScript::reads_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<ScriptFactory>("make");
    // The letters of each request in the order the terminal got them, retries included, so a
    // request too many or too few shows up even when the items are right.
    QTest::addColumn<QStringList>("letters");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("retries");

    // Typed as Setup rather than auto, because a bare lambda would not match the column's type.
    // The same holds for the Setup(...) and ScriptFactory(...) wrappers in the rows.
    const Setup none = [](TerminalSim&) {};
    const QStringList dayItems {QStringLiteral("DayType 1: From 08:00 To 12:00; From 13:00 To 16:30"),
        QStringLiteral("DayType 2: From 06:00 To 10:00; From 00:00 To 00:00"),
        QStringLiteral("DayType 7: From 22:15 To 23:59; From 00:00 To 06:05")};
    // Three day types take four "vv" requests: the last one is answered with the end of the list,
    // which the script takes as success and not as a failure to retry.
    QTest::addRow("day types") << Setup(threeDayTypes) << dayTypesRead() << QStringList({"rr", "vv", "vv", "vv", "vv"})
                               << dayItems << "OK" << 0;
    // A get answered with a wrong check byte is refused with NAK and asked again: the terminal sends the
    // same element, and the list stays whole and in order.
    QTest::addRow("day types, one wrong check byte") << Setup([](TerminalSim& sim) {
        threeDayTypes(sim);
        // Only one reply is spoilt, so the list costs five "vv" instead of four and exactly one
        // retry, and no day type is doubled or lost.
        sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::WrongCheck);
    }) << dayTypesRead() << QStringList({"rr", "vv", "vv", "vv", "vv", "vv"})
                                                     << dayItems << "OK" << 1;
    // The script can't know that the list is empty before it asks, so one "vv" still goes out.
    QTest::addRow("day types, none") << none << dayTypesRead() << QStringList({"rr", "vv"}) << QStringList() << "OK"
                                     << 0;
    QTest::addRow("week types") << Setup([](TerminalSim& sim) {
        sim.model.weekTypes[0] = fieldBytes({0, 1, 1, 1, 1, 1, 2, 2, 0});
        sim.model.weekTypes[4] = fieldBytes({4, 7, 6, 5, 4, 3, 2, 1, 0});
    }) << weekTypesRead() << QStringList({"rr", "ww", "ww", "ww"})
                                << QStringList({"WeekType 0: 1 1 1 1 1 2 2 ", "WeekType 4: 7 6 5 4 3 2 1 "}) << "OK"
                                << 0;
    QStringList idItems {QStringLiteral("count 5")};
    for (int i = 0; i < 5; ++i)
        idItems
            << QStringLiteral("%1 %2 %3").arg(i).arg(mediaId(fieldBytes({0x10 + i, 2, 3, 4, 5, 6, 0xF7}))).arg(i + 1);
    // "jj" fetches the count, "rr" comes before the first element, and then five entries take six
    // "ss", the last of them meeting the end of the list.
    QTest::addRow("ID table") << Setup([](TerminalSim& sim) {
        for (int i = 0; i < 5; ++i)
            sim.model.idTable.append({fieldBytes({0x10 + i, 2, 3, 4, 5, 6, 0xF7}), quint8(i + 1)});
    }) << idTableRead() << QStringList({"jj", "rr", "ss", "ss", "ss", "ss", "ss", "ss"})
                              << idItems << "OK" << 0;
    // A count of 0 ends the script right after "jj": neither "rr" nor "ss" is sent, and the end
    // message differs from "OK" although this is no error.
    QTest::addRow("ID table, empty") << none << idTableRead() << QStringList({"jj"}) << QStringList({"count 0"})
                                     << "Empty ID table" << 0;
    QTest::addRow("EEPROM range") << Setup([](TerminalSim& sim) {
        sim.model.eeprom[0x10] = 0x1234;
        sim.model.eeprom[0x12] = 0xFFFF;
    }) << eepromRead(0x10, 0x12, false)
                                  << QStringList({"aa", "aa", "aa"})
                                  << QStringList({"16=4660 10=1234", "17=0 11=0000", "18=65535 12=FFFF"}) << "OK" << 0;
    // 0xFF is the last address that two hex digits can hold. The read has to stop after it and not
    // go on to 0x100.
    QTest::addRow("EEPROM range at the top") << none << eepromRead(0xFE, 0xFF, false) << QStringList({"aa", "aa"})
                                             << QStringList({"254=0 FE=0000", "255=0 FF=0000"}) << "OK" << 0;
    // The wide form writes addresses with four digits, and this family's values are shown with
    // two: 0xAB gives "AB", where the narrow rows show four, as in "0000".
    QTest::addRow("EEPROM range at the top, device 87") << Setup([](TerminalSim& sim) {
        sim.model.family = TerminalSim::Family::Vexa87;
        sim.model.eeprom[0xFFFF] = 0xAB;
    }) << eepromRead(0xFFFE, 0xFFFF, true) << QStringList({"aa", "aa"})
                                                        << QStringList({"65534=0 FFFE=00", "65535=171 FFFF=AB"}) << "OK"
                                                        << 0;
    // This constructor reads its texts as hex without a prefix and in either case: "1e" is address
    // 30 and is reported back as "1E".
    QTest::addRow("EEPROM range from texts") << none << ScriptFactory([](QIODevice* d, QStringList* items) {
        auto* s = new CmdScriptEepromRead(QUuid(), QStringLiteral("1e"), QStringLiteral("1F"), narrowTerm, d, false, 5);
        QObject::connect(
            s, &CmdScriptEepromRead::sigEepromRead, s, [items](QUuid, uint addr, uint, const QString& addrHex) {
                *items << QStringLiteral("%1 %2").arg(addr).arg(addrHex);
            });
        return s;
    }) << QStringList({"aa", "aa"}) << QStringList({"30 1E", "31 1F"})
                                             << "OK" << 0;
    // A reversed range is empty, not an error: no request goes out and the script ends with "OK".
    QTest::addRow("EEPROM range, first above last")
        << none << eepromRead(0x12, 0x10, false) << QStringList() << QStringList() << "OK" << 0;
}

void TestCmdScript::reads()
{
    QFETCH(Setup, setup);
    QFETCH(ScriptFactory, make);
    QFETCH(QStringList, letters);
    QFETCH(QStringList, items);
    QFETCH(QString, msg);
    QFETCH(int, retries);

    SimLink link;
    QVERIFY(link.ok());
    // The model must be filled before the script starts, since the first requests are answered
    // from it.
    setup(link.sim);
    QStringList got;
    ScriptRun run;
    run.run(link, make(link.probe, &got));
    QTRY_VERIFY(run.finished());
    QCOMPARE(got, items);
    QCOMPARE(run.msg, msg);
    QCOMPARE(run.err, false);
    QCOMPARE(run.count(QStringLiteral("retry:")), retries);
    QCOMPARE(requestLetters(link.sim), letters);
    QCOMPARE(link.sim.sohCount(), letters.size());
    QVERIFY(run.logged(QStringLiteral(" script finished: err=0, msg='%1'").arg(msg)));
    // The round trip flushes the line: a request sent after the end would have reached the
    // terminal by now and would raise the SOH count below.
    QVERIFY(link.roundTrip());
    QCOMPARE(link.sim.sohCount(), letters.size() + 1); // nothing follows the end but the round trip's SOH
    QVERIFY(run.script.isNull());
}

// A range that the family's addresses cannot reach is refused before anything goes out: it would
// otherwise shift the digits on the wire or, up to 0xFFFFFFFF, never end.
void TestCmdScript::refusedRange_data()
{
    QTest::addColumn<ScriptFactory>("make");
    QTest::addColumn<QString>("text");
    // The first address fits, so both ends have to be checked; the message names the one that
    // doesn't.
    QTest::addRow("up to 0xFFFFFFFF") << eepromRead(0xF0, 0xFFFFFFFF, false)
                                      << "EEPROM address 0xFFFFFFFF does not fit in 2 hex digits";
    QTest::addRow("whole 32-bit range, device 87")
        << eepromRead(0, 0xFFFFFFFF, true) << "EEPROM address 0xFFFFFFFF does not fit in 4 hex digits";
    // The width is checked before the order. Otherwise this range would pass as an empty one and
    // end with "OK".
    QTest::addRow("first address too wide, backwards")
        << eepromRead(0x100, 0x10, false) << "EEPROM address 0x100 does not fit in 2 hex digits";
    QTest::addRow("text not hex") << ScriptFactory([](QIODevice* d, QStringList*) {
        return new CmdScriptEepromRead(QUuid(), QStringLiteral("10"), QStringLiteral("x1"), narrowTerm, d, false, 5);
    }) << "EEPROM address 'x1' is not a hexadecimal number";
}

void TestCmdScript::refusedRange()
{
    QFETCH(ScriptFactory, make);
    QFETCH(QString, text);
    SimLink link;
    QVERIFY(link.ok());
    QStringList items;
    ScriptRun run;
    run.run(link, make(link.probe, &items));
    QTRY_VERIFY(run.finished());
    // There is no retry event although the limit is 5: trying again can't change a bad range, so
    // the refusal ends the script at once.
    QCOMPARE(run.events, QStringList({"start", "fail:" + text, "finished"}));
    QCOMPARE(run.err, true);
    QCOMPARE(run.msg, text);
    QVERIFY(link.roundTrip());
    QVERIFY(link.probe->writes().isEmpty());
    // The single SOH belongs to the round trip itself.
    QCOMPARE(link.sim.sohCount(), 1);
}

// A retry reads again the address read last, even when it ends the range.
void TestCmdScript::lastReadTimesOutOnce()
{
    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.eeprom[0x11] = 0x4242;
    bool silenced = false;
    // The fault is injected when the request for 0x11 arrives, so it hits the reply to that very
    // request. The flag limits it to the first one; without it each retry would be silenced as
    // well, until the limit was reached.
    QObject::connect(&link.sim, &TerminalSim::sigRequest, &link.sim, [&](const QByteArray&, const QByteArray& payload) {
        if (payload.startsWith("11") && !silenced) {
            silenced = true;
            link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Silence);
        }
    });
    QStringList items;
    ScriptRun run;
    run.run(link, eepromRead(0x10, 0x11, false)(link.probe, &items));
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 9000);
    QCOMPARE(run.events, QStringList({"start", "timeout", "retry:1/5:Timeout", "finished"}));
    QCOMPARE(run.msg, QStringLiteral("OK"));
    // 0x4242 is 16962. The address that timed out is reported once, by its retry.
    QCOMPARE(items, QStringList({"16=0 10=0000", "17=16962 11=4242"}));
    QStringList payloads;
    for (const TerminalSim::Request& r : link.sim.requests())
        payloads << QString::fromLatin1(r.payload.left(2));
    // Had the script moved on before the failure was known, the retry would have asked for the
    // address after 0x11, or for nothing at all.
    QCOMPARE(payloads, QStringList({"10", "11", "11"}));
}

// Cancelling ends the job with "Cancel" (no error); with no command running it does nothing.
void TestCmdScript::cancel()
{
    SimLink link;
    QVERIFY(link.ok());
    QStringList items;
    ScriptRun run;
    // The factory returns the base type, but the connection below needs the signal of the derived
    // class.
    auto* script = static_cast<CmdScriptEepromRead*>(eepromRead(0x00, 0xFF, false)(link.probe, &items));
    script->cancel(); // before exec(): no command yet
    QObject::connect(script, &CmdScriptEepromRead::sigEepromRead, script, [&](QUuid, uint addr) {
        if (addr == 2) // as a client's cancel comes: queued, from the event loop
            QTimer::singleShot(0, script, &CmdScript::cancel);
    });
    run.run(link, script);
    QTRY_VERIFY(run.finished());
    // A cancel is recorded neither as a failure nor as a retry, only as the end of the script.
    QCOMPARE(run.events, QStringList({"start", "finished"}));
    QCOMPARE(run.err, false);
    QCOMPARE(run.msg, QStringLiteral("Cancel"));
    // Addresses 0, 1 and 2 were reported before the queued cancel ran, out of a range of 256.
    QCOMPARE(items.size(), 3);
    QVERIFY(run.logged(QStringLiteral(" cancelled")));
    QVERIFY(link.roundTrip());
    // The request for address 3 never reaches the terminal, not even after the round trip.
    QCOMPARE(link.sim.requests().size(), 3);
}

QTEST_GUILESS_MAIN(TestCmdScript)
#include "tst_cmdscript.moc"

void TestCmdScript::endOfListTranslated_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<ScriptFactory>("make");
    QTest::addColumn<int>("items");

    QTest::addRow("day types") << Setup(threeDayTypes) << dayTypesRead() << 3;
    // One entry gives two items, because the count is recorded as well.
    QTest::addRow("ID table") << Setup([](TerminalSim& sim) {
        sim.model.idTable.append({fieldBytes({0x10, 2, 3, 4, 5, 6, 0xF7}), quint8(1)});
    }) << idTableRead() << 2;
}

// The list reads end on the terminal's EOT as such, whatever text the failure shows.
void TestCmdScript::endOfListTranslated()
{
    QFETCH(Setup, setup);
    QFETCH(ScriptFactory, make);
    QFETCH(int, items);

    // Declared before the link and the run, so it is destroyed after them. If a check fails and
    // leaves the function early, QTranslator's destructor takes it out of the application.
    EotTranslator translator;
    // Installed before the script is made, so that each text it looks up already comes out
    // translated.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    SimLink link;
    QVERIFY(link.ok());
    setup(link.sim);
    QStringList got;
    ScriptRun run;
    run.run(link, make(link.probe, &got));
    QTRY_VERIFY(run.finished());
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(got.size(), items);
    QCOMPARE(run.msg, QStringLiteral("OK"));
    QCOMPARE(run.err, false);
    // A script that recognised the end by the text "EOT" would see "Listenende" as an ordinary
    // failure and retry it, ending with an error instead of "OK".
    QCOMPARE(run.count(QStringLiteral("retry:")), 0);
}
