// The EEPROM, day-type, week-type and ID-table commands against a simulated terminal over loopback TCP.

#include "basislib.h"
#include "cmddaytype.h"
#include "cmdeeprom.h"
#include "cmdidtable.h"
#include "cmdnodata.h"
#include "simlink.h"
#include "wirebytes.h"

#include <functional>

namespace {

// The arguments of a command's typed finish signal after the command; records as their text form.
using Typed = QVariantList;
using Factory = std::function<Cmd*(QIODevice*, Typed*)>;
using Setup = std::function<void(TerminalSim::Model&)>;

// Runs single commands against the simulated terminal and checks the bytes sent, the outcome and
// the arguments of the typed finish signal. A data row holds a factory that builds the command on
// the link's probe and, through capture(), has those arguments copied into a list. value() makes
// each argument a QVariant, with records turned into text, so that a list compares with the
// expected one. The terminal answers from its model unless the row scripts a reply. Further tests
// cover values refused before sending, data written and read back, and a write that is never
// confirmed.
template<class T> QVariant value(const T& v)
{
    return QVariant::fromValue(v);
}

// Declared ahead of capture(), which would not find this overload otherwise: DayType lies outside
// the unnamed namespace, so argument-dependent lookup does not reach it and the template would be
// taken.
QVariant value(const DayType& dt)
{
    return text(dt);
}
QVariant value(const WeekType& wt)
{
    return text(wt);
}

// The signal's first parameter, a pointer to the command's own class, picks the typed overload of
// sigCmdFinish. out is overwritten when the signal comes and stays untouched if the command fails;
// it must outlive the command's signals.
template<class C, class... A> C* capture(C* cmd, void (C::*signal)(C*, A...), Typed* out)
{
    QObject::connect(cmd, signal, cmd, [out](C*, A... args) { *out = Typed {value(args)...}; });
    return cmd;
}

// Wire form of the day-type and week-type fields: each byte plus 0x30, so 8 becomes 0x38 and 30
// becomes 0x4E. 207 is the largest value that fits, as it gives 255.
QByteArray offset(const QByteArray& values)
{
    QByteArray bytes = values;
    for (char& b : bytes)
        b = char(b + 0x30);
    return bytes;
}

const DayType workDay(3, DayTypeSpan(8, 0, 12, 0), DayTypeSpan(13, 0, 16, 30));

} // namespace

Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(Setup)

class TestCmdTables : public QObject
{
    Q_OBJECT
private slots:
    void exchange_data();
    void exchange();
    void refused_data();
    void refused();
    void eepromRoundTrip_data();
    void eepromRoundTrip();
    void idElementRoundTrip();
    void writeAckThenNakTimesOut();
};

// One command against the terminal: the bytes after the doubled letter (the request and the host's ACK or
// NAK of a list element), the outcome, and the typed result.
void TestCmdTables::exchange_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QByteArray>("reply"); // scripted reply; empty: the simulated terminal's own
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("err"); // empty: the command finishes
    QTest::addColumn<Typed>("typed");

    const Setup none = [](TerminalSim::Model&) {};
    const Setup cellA5 = [](TerminalSim::Model& m) { m.eeprom[0x1F] = 0xA5; };
    const Setup wideCellA5 = [](TerminalSim::Model& m) {
        m.family = TerminalSim::Family::Vexa87;
        m.eeprom[0x1F] = 0xA5;
    };
    const Setup wide = [](TerminalSim::Model& m) { m.family = TerminalSim::Family::Vexa87; };
    const auto read = [](uint addr, bool wide) {
        return Factory([=](QIODevice* d, Typed* t) {
            return capture(new CmdEepromRead(d, addr, wide), &CmdEepromRead::sigCmdFinish, t);
        });
    };
    const auto write = [](uint addr, uint v, bool wide) {
        return Factory([=](QIODevice* d, Typed* t) {
            return capture(new CmdEepromWrite(d, addr, v, wide), &CmdEepromWrite::sigCmdFinish, t);
        });
    };
    // Check byte over the four value digits. A row that flips bits of it with a non-zero mask
    // always gets a byte that does not match.
    const char lrcA5 = lrc(QByteArray("00A5"));

    // The typed result has address and value first as numbers, then as texts: 0x1F and 165, then
    // 1F and 00A5.
    QTest::addRow("EEPROM read") << cellA5 << read(0x1F, false) << QByteArray() << QByteArray("a") << withCheck("1F")
                                 << QString() << Typed {0x1Fu, 165u, "1F", "00A5"};
    QTest::addRow("EEPROM read, device 87") << wideCellA5 << read(0x1F, true) << QByteArray() << QByteArray("a")
                                            << withCheck("001F") << QString() << Typed {0x1Fu, 165u, "001F", "A5"};
    QTest::addRow("EEPROM read, text address") << cellA5 << Factory([](QIODevice* d, Typed* t) {
        return capture(new CmdEepromRead(d, QStringLiteral("1f"), false), &CmdEepromRead::sigCmdFinish, t);
    }) << QByteArray() << QByteArray("a") << withCheck("1F")
                                               << QString() << Typed {0x1Fu, 165u, "1F", "00A5"};
    // zZ is no hex number, so the value is reported as 0, but the text comes through as received
    // and the command still finishes.
    QTest::addRow("EEPROM read, value text kept")
        << none << read(0x20, false) << ACK + withCheck("00zZ") << QByteArray("a") << withCheck("20") << QString()
        << Typed {0x20u, 0u, "20", "00zZ"};
    // The literal is split after \x06 because a hex escape takes in all hex digits that follow,
    // and 00A5 would become part of it.
    QTest::addRow("EEPROM read, wrong check byte") << cellA5 << read(0x1F, false)
                                                   << QByteArray("\x06"
                                                                 "00A5")
            + char(lrcA5 ^ 0x5A) << QByteArray("a") << withCheck("1F")
                                                   << lrcMismatchMsg(uchar(lrcA5), uchar(lrcA5 ^ 0x5A)) << Typed();
    QTest::addRow("EEPROM read, NAK") << none << read(0x1F, false) << NAK << QByteArray("a") << withCheck("1F") << "NAK"
                                      << Typed();
    QTest::addRow("EEPROM read, other answer") << none << read(0x1F, false) << QByteArray("X") << QByteArray("a")
                                               << withCheck("1F") << fmtUnknownResponse('X') << Typed();
    QTest::addRow("EEPROM write") << none << write(0x10, 0x0A, false) << QByteArray() << QByteArray("b")
                                  << withCheck("10000A") << QString() << Typed {0x10u, 0x0Au, "10", "000a"};
    // The wide form swaps the widths: four address digits and two value digits, so 0x123 and 0x7F
    // go out as 01237F.
    QTest::addRow("EEPROM write, device 87") << wide << write(0x123, 0x7F, true) << QByteArray() << QByteArray("b")
                                             << withCheck("01237F") << QString() << Typed {0x123u, 0x7Fu, "0123", "7f"};
    // The digits go out in upper case, but this command reports its texts in lower case; the read
    // command reports 1f as 1F.
    QTest::addRow("EEPROM write, texts") << none << Factory([](QIODevice* d, Typed* t) {
        return capture(new CmdEepromWrite(d, QStringLiteral("1a"), QStringLiteral("BeeF"), false),
            &CmdEepromWrite::sigCmdFinish, t);
    }) << QByteArray() << QByteArray("b") << withCheck("1ABEEF")
                                         << QString() << Typed {0x1Au, 0xBEEFu, "1a", "beef"};
    QTest::addRow("EEPROM write, NAK") << none << write(0x10, 1, false) << NAK << QByteArray("b") << withCheck("100001")
                                       << "NAK" << Typed();

    const Setup dayTypes = [](TerminalSim::Model& m) {
        m.dayTypes[1] = fieldBytes({1, 8, 0, 12, 0, 13, 0, 16, 30});
        m.weekTypes[2] = fieldBytes({2, 1, 2, 3, 4, 5, 6, 7, 0});
        // Room for 16 day types and 5 week types makes index 20 and index 9 out of range in the
        // set rows, although both fit their wire field.
        m.dayTypeCapacity = 16;
        m.weekTypeCapacity = 5;
    };
    const Factory dayGet
        = [](QIODevice* d, Typed* t) { return capture(new CmdDayTypeGet(d), &CmdDayTypeGet::sigCmdFinish, t); };
    const Factory weekGet
        = [](QIODevice* d, Typed* t) { return capture(new CmdWeekTypeGet(d), &CmdWeekTypeGet::sigCmdFinish, t); };
    const auto daySet
        = [](const DayType& dt) { return Factory([dt](QIODevice* d, Typed*) { return new CmdDayTypeSet(d, dt); }); };
    const auto weekSet
        = [](const WeekType& wt) { return Factory([wt](QIODevice* d, Typed*) { return new CmdWeekTypeSet(d, wt); }); };
    const QByteArray dayFields = offset(fieldBytes({1, 8, 0, 12, 0, 13, 0, 16, 30}));
    const char dayCheck = lrc(dayFields);

    QTest::addRow("day type get") << dayTypes << dayGet << QByteArray() << QByteArray("v") << ACK << QString()
                                  << Typed {"DayType 1: From 08:00 To 12:00; From 13:00 To 16:30"};
    // An empty model is answered with EOT. The command counts this as a failure named EOT and
    // sends neither ACK nor NAK, as there is no element to confirm.
    QTest::addRow("day type get, EOT") << none << dayGet << QByteArray() << QByteArray("v") << QByteArray() << "EOT"
                                       << Typed();
    QTest::addRow("day type get, wrong check byte")
        << dayTypes << dayGet << dayFields + ETX + char(dayCheck ^ 0x5A) << QByteArray("v") << NAK
        << lrcMismatchMsg(uchar(dayCheck), uchar(dayCheck ^ 0x5A)) << Typed();
    // The terminal's ninth field of a week type is a spare: what it holds does not matter.
    QTest::addRow("week type get") << dayTypes << weekGet
                                   << offset(fieldBytes({2, 1, 2, 3, 4, 5, 6, 7, 9})) + ETX
            + lrc(offset(fieldBytes({2, 1, 2, 3, 4, 5, 6, 7, 9})))
                                   << QByteArray("w") << ACK << QString() << Typed {"WeekType 2: 1 2 3 4 5 6 7 "};
    QTest::addRow("week type get, EOT") << none << weekGet << EOT << QByteArray("w") << QByteArray() << "EOT"
                                        << Typed();
    // ETX ends the nine fields: 3 becomes 33, hour 16 becomes 40, minute 30 becomes 4E. As plain
    // bytes the frame does not depend on offset().
    const QByteArray dayFrame = QByteArray("\x33\x38\x30\x3C\x30\x3D\x30\x40\x4E\x03");
    QTest::addRow("day type set") << dayTypes << daySet(workDay) << QByteArray() << QByteArray("t")
                                  << withCheck(dayFrame) << QString() << Typed();
    // For the index the command checks only the limit of the wire field, so 20 is sent in full and
    // the range error comes from the terminal's answer.
    QTest::addRow("day type set, index out of range")
        << dayTypes << daySet(DayType(20, DayTypeSpan(), DayTypeSpan())) << QByteArray() << QByteArray("t")
        << withCheck(offset(fieldBytes({20, 0, 0, 0, 0, 0, 0, 0, 0})) + ETX) << "Day type index 20 out of range"
        << Typed();
    QTest::addRow("day type set, NAK") << dayTypes << daySet(workDay) << NAK << QByteArray("t") << withCheck(dayFrame)
                                       << "NAK" << Typed();
    // After the ACK comes a result byte. 7 is not one the command knows, so it is reported as an
    // unknown response.
    QTest::addRow("day type set, other result")
        << dayTypes << daySet(workDay)
        << QByteArray("\x06"
                      "7")
        << QByteArray("t") << withCheck(dayFrame) << fmtUnknownResponse('7') << Typed();
    // Values below 10 plus 0x30 are ASCII digits, so the frame reads as index 2, day types 1 to 7
    // and a closing 0.
    QTest::addRow("week type set") << dayTypes << weekSet(WeekType(2, 1, 2, 3, 4, 5, 6, 7)) << QByteArray()
                                   << QByteArray("u") << withCheck(QByteArray("212345670\x03")) << QString() << Typed();
    QTest::addRow("week type set, index out of range")
        << dayTypes << weekSet(WeekType(9, 1, 1, 1, 1, 1, 1, 1)) << QByteArray() << QByteArray("u")
        << withCheck(QByteArray("911111110\x03")) << "Week type index 9 out of range" << Typed();

    // Twelve entries make the count two digits long, so a command that read only the first would
    // fail the row.
    const Setup twelve = [](TerminalSim::Model& m) {
        for (int i = 0; i < 12; ++i)
            m.idTable.append({fieldBytes({i, 2, 3, 4, 5, 6, 7}), 0x21});
    };
    const Factory count
        = [](QIODevice* d, Typed* t) { return capture(new CmdIdTableCount(d), &CmdIdTableCount::sigCmdFinish, t); };
    const Factory elemGet
        = [](QIODevice* d, Typed* t) { return capture(new CmdIdElemGet(d), &CmdIdElemGet::sigCmdFinish, t); };
    QTest::addRow("ID count") << twelve << count << QByteArray() << QByteArray("j") << QByteArray() << QString()
                              << Typed {12u};
    // A reply without a number does not fail the command: the count is 0, here for letters and in
    // the next row for bare CRs.
    QTest::addRow("ID count, no number") << none << count << QByteArray("abc\r") << QByteArray("j") << QByteArray()
                                         << QString() << Typed {0u};
    QTest::addRow("ID count, CRs only") << none << count << QByteArray("\r\r") << QByteArray("j") << QByteArray()
                                        << QString() << Typed {0u};
    // Index, slash, seven ID bytes in the terminal's order and the action byte. Reversed, 01 to 07
    // give the media ID 07060504030201; the last two digits are action 0x21.
    const QByteArray element5 = "5/0102030405060721";
    QTest::addRow("ID element") << none << elemGet << element5 + ETX + lrc(element5) << QByteArray("s") << ACK
                                << QString() << Typed {5u, mediaId("07060504030201"), 0x21u};
    // An action byte whose element checks to "/": the check byte looks like a second separator.
    QByteArray slashElement;
    // The check byte depends on the action digits, so the values are tried until one gives a
    // slash. With no match slashElement stays empty and its row fails.
    for (int action = 0; action < 256 && slashElement.isEmpty(); ++action) {
        const QByteArray candidate = "17/A1B2C3D4E5F607" + QByteArray::number(action, 16).rightJustified(2, '0');
        if (lrc(candidate) == '/')
            slashElement = candidate;
    }
    QTest::addRow("ID element, check byte '/'")
        << none << elemGet << slashElement + ETX + '/' << QByteArray("s") << ACK << QString()
        << Typed {17u, mediaId("07F6E5D4C3B2A1"), slashElement.right(2).toUInt(nullptr, 16)};
    QTest::addRow("ID element, wrong check byte")
        << none << elemGet << element5 + ETX + char(lrc(element5) ^ 1) << QByteArray("s") << NAK
        << lrcMismatchMsg(uchar(lrc(element5)), uchar(lrc(element5) ^ 1)) << Typed();
    // The check byte is right here, so the command fails on the digit G alone; the host still
    // sends NAK.
    const QByteArray notHex = "5/01020304050607G1";
    QTest::addRow("ID element, not hex") << none << elemGet << notHex + ETX + lrc(notHex) << QByteArray("s") << NAK
                                         << fmtUnknownResponse('G') << Typed();
    QTest::addRow("ID element, EOT") << twelve << elemGet << EOT << QByteArray("s") << QByteArray() << "EOT" << Typed();

    const QString media = mediaId("07060504030201");
    // In a request ETX is part of what withCheck() is given, while in the list elements above
    // lrc() gets only the text before ETX. An element in a request has no index and no slash.
    const QByteArray addFrame = withCheck("0102030405060721" + ETX);
    // kind 0 is the add command, 1 the delete command, 2 and 3 the combined command set to add and
    // to delete. The lambda names its return type because the branches return pointers to
    // different classes.
    const auto addDel = [](const QString& id, uint action, int kind) {
        return Factory([=](QIODevice* d, Typed*) -> Cmd* {
            if (kind == 0)
                return new CmdIdElemAdd(d, id, action);
            if (kind == 1)
                return new CmdIdElemDel(d, id, action);
            return new CmdIdElemAddDel(d, id, action, kind == 3);
        });
    };
    const Setup full = [](TerminalSim::Model& m) { m.idTableCapacity = 0; };
    QTest::addRow("ID add") << none << addDel(media, 0x21, 0) << QByteArray() << QByteArray("i") << addFrame
                            << QString() << Typed();
    QTest::addRow("ID add, lower-case media ID") << none << addDel(media.toLower(), 0x21, 2) << QByteArray()
                                                 << QByteArray("i") << addFrame << QString() << Typed();
    QTest::addRow("ID add, table full") << full << addDel(media, 0x21, 0) << QByteArray() << QByteArray("i") << addFrame
                                        << "ID table is full" << Typed();
    // Action byte 0 fits its field and is sent; the refusal comes from the terminal.
    QTest::addRow("ID add, no action bit") << none << addDel(media, 0, 0) << QByteArray() << QByteArray("i")
                                           << withCheck("0102030405060700" + ETX) << "No action bit set" << Typed();
    QTest::addRow("ID delete, not found") << none << addDel(media, 0x21, 1) << QByteArray() << QByteArray("e")
                                          << addFrame << "ID element not found" << Typed();
    QTest::addRow("ID add or delete, deleting") << none << addDel(media, 0x21, 3) << QByteArray() << QByteArray("e")
                                                << addFrame << "ID element not found" << Typed();
    QTest::addRow("ID delete, result 2") << none << addDel(media, 0x21, 1)
                                         << QByteArray("\x06"
                                                       "2")
                                         << QByteArray("e") << addFrame << fmtUnknownResponse('2') << Typed();
}

void TestCmdTables::exchange()
{
    QFETCH(Setup, setup);
    QFETCH(Factory, make);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, letter);
    QFETCH(QByteArray, sent);
    QFETCH(QString, err);
    QFETCH(Typed, typed);

    SimLink link;
    QVERIFY(link.ok());
    setup(link.sim.model);
    if (!reply.isEmpty())
        link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, reply);
    Typed got;
    Outcome out;
    Cmd* cmd = out.run(link, make(link.probe, &got));
    // The plain finish signal must come after the typed one, so that a listener to the plain
    // signal finds the result in place. It stays true for rows that fail or have no typed result.
    bool typedFirst = true;
    // Connecting after run() is early enough: the finish needs the terminal's reply, which comes
    // in through the event loop.
    QObject::connect(cmd, &Cmd::sigCmdFinish, cmd, [&] { typedFirst = !got.isEmpty() || typed.isEmpty(); });
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), err.isEmpty() ? "finish" : "fail"}));
    QCOMPARE(out.err, err);
    QCOMPARE(got, typed);
    QVERIFY(typedFirst);
    // SOH and the two letters are single-byte writes. What follows may be split in any way, so it
    // is joined before the comparison.
    QCOMPARE(link.probe->writes().mid(0, 3), QList<QByteArray>({QByteArray(1, Wire::SOH), letter, letter}));
    QCOMPARE(link.probe->writes().mid(3).join(), sent);
    // The command can end before its last bytes, such as the ACK for an element, have reached the
    // terminal.
    QTRY_COMPARE(link.sim.received().size(), 3 + sent.size());
}

// A request whose values do not fit their wire fields fails at once and sends nothing.
void TestCmdTables::refused_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("err");

    // Drops the result list, since refused() passes nullptr for it; these factories must not use
    // capture().
    const auto cmd
        = [](std::function<Cmd*(QIODevice*)> f) { return Factory([f](QIODevice* d, Typed*) { return f(d); }); };
    QTest::addRow("EEPROM address above 2 digits")
        << cmd([](QIODevice* d) { return new CmdEepromRead(d, 0x100, false); })
        << "EEPROM address 0x100 does not fit in 2 hex digits";
    QTest::addRow("EEPROM address above 4 digits")
        << cmd([](QIODevice* d) { return new CmdEepromWrite(d, 0x10000, 1, true); })
        << "EEPROM address 0x10000 does not fit in 4 hex digits";
    QTest::addRow("EEPROM value above 4 digits")
        << cmd([](QIODevice* d) { return new CmdEepromWrite(d, 0x10, 0x10000, false); })
        << "EEPROM value 0x10000 does not fit in 4 hex digits";
    // The limit follows the width: 0x100 fits a value of four digits but not one of two.
    QTest::addRow("EEPROM value above 2 digits, device 87")
        << cmd([](QIODevice* d) { return new CmdEepromWrite(d, 0x10, 0x100, true); })
        << "EEPROM value 0x100 does not fit in 2 hex digits";
    QTest::addRow("EEPROM address not hex")
        << cmd([](QIODevice* d) { return new CmdEepromRead(d, QStringLiteral("1G"), false); })
        << "EEPROM address '1G' is not a hexadecimal number";
    // The width is checked on the parsed number, which the message shows in upper case: 1ffff
    // becomes 0x1FFFF.
    QTest::addRow("EEPROM value text too wide")
        << cmd([](QIODevice* d) { return new CmdEepromWrite(d, QStringLiteral("10"), QStringLiteral("1ffff"), false); })
        << "EEPROM value 0x1FFFF does not fit in 4 hex digits";
    QTest::addRow("EEPROM value empty text") << cmd([](QIODevice* d) {
        auto* w = new CmdEepromWrite(d, false);
        w->setValues(QStringLiteral("10"), QString());
        return w;
    }) << "EEPROM value '' is not a hexadecimal number";
    QTest::addRow("day type hour 25") << cmd([](QIODevice* d) {
        return new CmdDayTypeSet(d, DayType(1, DayTypeSpan(25, 0, 12, 0), DayTypeSpan()));
    }) << "Day type 1 has a time that is not valid";
    // 208 plus 0x30 is 256, the first sum that one byte cannot hold.
    QTest::addRow("day type index above its field")
        << cmd([](QIODevice* d) { return new CmdDayTypeSet(d, DayType(208, DayTypeSpan(), DayTypeSpan())); })
        << "Day type index 208 does not fit its field (at most 207)";
    QTest::addRow("week type of 6 days") << cmd([](QIODevice* d) {
        return new CmdWeekTypeSet(d, WeekType(4, QByteArray(6, 1)));
    }) << "Week type 4 has 6 day types instead of 7";
    QTest::addRow("week type day above its field")
        << cmd([](QIODevice* d) { return new CmdWeekTypeSet(d, WeekType(4, 1, 2, 3, 240, 5, 6, 7)); })
        << "Week type 4: day type 240 does not fit its field (at most 207)";
    QTest::addRow("week type index above its field")
        << cmd([](QIODevice* d) { return new CmdWeekTypeSet(d, WeekType(230, 1, 2, 3, 4, 5, 6, 7)); })
        << "Week type index 230 does not fit its field (at most 207)";
    QTest::addRow("media ID of 15 digits")
        << cmd([](QIODevice* d) { return new CmdIdElemAdd(d, QStringLiteral("A2070605040302"), 1); })
        << "Media ID 'A2070605040302' is not 16 hex digits";
    QTest::addRow("media ID not hex") << cmd([](QIODevice* d) {
        return new CmdIdElemDel(d, QStringLiteral("A20706050403020X"), 1);
    }) << "Media ID 'A20706050403020X' is not 16 hex digits";
    // Cut to one byte, 0x121 would pass as 0x21, so the command has to look at the full number.
    QTest::addRow("action byte above one byte")
        << cmd([](QIODevice* d) { return new CmdIdElemAdd(d, QStringLiteral("A207060504030201"), 0x121); })
        << "Action byte 289 does not fit in one byte";
}

void TestCmdTables::refused()
{
    QFETCH(Factory, make);
    QFETCH(QString, err);
    SimLink link;
    QVERIFY(link.ok());
    Outcome out;
    out.run(link, make(link.probe, nullptr));
    QTRY_VERIFY(!out.events.isEmpty());
    // No start entry: the values are checked before the command starts, whereas a refusal by the
    // terminal follows a start.
    QCOMPARE(out.events, QStringList({QStringLiteral("fail")}));
    QCOMPARE(out.err, err);
    QVERIFY(link.roundTrip());
    QVERIFY(link.probe->writes().isEmpty());
    QCOMPARE(link.sim.received(), SOH); // the round trip's own
}

// A cell written and read back holds the value, in both widths, at the edges of the address space.
void TestCmdTables::eepromRoundTrip_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<uint>("addr");
    QTest::addColumn<uint>("value");
    // The values are non-zero in all four rows, so a read that yields nothing, and thus 0, cannot
    // pass.
    QTest::addRow("first cell") << false << 0x00u << 0xFFFFu;
    QTest::addRow("last cell") << false << 0xFFu << 0x0001u;
    QTest::addRow("device 87, first cell") << true << 0x0000u << 0xFFu;
    QTest::addRow("device 87, last cell") << true << 0xFFFFu << 0x5Au;
}

void TestCmdTables::eepromRoundTrip()
{
    QFETCH(bool, wide);
    QFETCH(uint, addr);
    QFETCH(uint, value);
    SimLink link;
    QVERIFY(link.ok());
    // The terminal takes its field widths from the model, the command from wide; the two must
    // agree.
    if (wide)
        link.sim.model.family = TerminalSim::Family::Vexa87;
    Outcome written;
    written.run(link, new CmdEepromWrite(link.probe, addr, value, wide));
    QTRY_VERIFY(written.ended());
    QCOMPARE(written.events.last(), QStringLiteral("finish"));
    // Looked up in the model as well, since a write and a read wrong in the same way would cancel
    // out.
    QCOMPARE(link.sim.model.eeprom.value(addr), value);
    Typed got;
    Outcome read;
    read.run(link, capture(new CmdEepromRead(link.probe, addr, wide), &CmdEepromRead::sigCmdFinish, &got));
    QTRY_VERIFY(read.ended());
    QCOMPARE(got.value(0).toUInt(), addr);
    QCOMPARE(got.value(1).toUInt(), value);
}

// Media IDs added with their display form come back identical, in the terminal's byte order on the wire.
void TestCmdTables::idElementRoundTrip()
{
    const QStringList ids {mediaId("00000001b81c02"), mediaId("FFEEDDCCBBAA99"), mediaId("0123456789ABCD")};
    SimLink link;
    QVERIFY(link.ok());
    for (int i = 0; i < ids.size(); ++i) {
        Outcome add;
        add.run(link, new CmdIdElemAdd(link.probe, ids.at(i), uint(0x10 + i)));
        QTRY_VERIFY(add.ended());
        QCOMPARE(add.events.last(), QStringLiteral("finish"));
    }
    QCOMPARE(link.sim.model.idTable.first().id, QByteArray::fromHex("021cb801000000"));
    // The get command takes no index. After the reset each one returns the next element, numbered
    // from 0 in the order added, so the gets must follow one another.
    Outcome reset;
    reset.run(link, new CmdIdTableReset(link.probe));
    QTRY_VERIFY(reset.ended());
    for (int i = 0; i < ids.size(); ++i) {
        Typed got;
        Outcome get;
        get.run(link, capture(new CmdIdElemGet(link.probe), &CmdIdElemGet::sigCmdFinish, &got));
        QTRY_VERIFY(get.ended());
        QCOMPARE(got, Typed({uint(i), ids.at(i), uint(0x10 + i)}));
    }
    // One get past the last element brings EOT, which ends the list.
    Outcome end;
    end.run(link, new CmdIdElemGet(link.probe));
    QTRY_VERIFY(end.ended());
    QCOMPARE(end.err, QStringLiteral("EOT"));
}

// A write answered ACK and then anything but ACK is not done: the command waits for its time-out.
void TestCmdTables::writeAckThenNakTimesOut()
{
    SimLink link;
    QVERIFY(link.ok());
    // The first byte accepts the request; NAK stands where a second ACK would confirm the write.
    link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, ACK + NAK);
    Typed got;
    Outcome out;
    out.run(link, capture(new CmdEepromWrite(link.probe, 0x10, 1, false), &CmdEepromWrite::sigCmdFinish, &got));
    QTRY_VERIFY_WITH_TIMEOUT(out.ended(), 8000);
    QCOMPARE(out.events, QStringList({QStringLiteral("start"), QStringLiteral("timeout")}));
    QVERIFY(got.isEmpty());
}

QTEST_GUILESS_MAIN(TestCmdTables)
#include "tst_cmdtables.moc"
