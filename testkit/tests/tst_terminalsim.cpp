// The simulated terminal answers the wire forms of the protocol as a terminal does; a plain TCP client
// plays the host, so these checks do not lean on the commands that are tested against the simulator.

#include "basislib.h"
#include "terminalsim.h"

#include <QTcpSocket>
#include <QtTest>

#include <functional>

using Setup = std::function<void(TerminalSim::Model&)>;
using Check = std::function<bool(const TerminalSim::Model&)>;
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Check)

using namespace Wire;

namespace {

// The check covers only the bytes passed in. Callers put the order's two letters, or a leading
// ACK, outside the call, and a closing ETX inside it.
QByteArray withCheck(const QByteArray& bytes)
{
    return bytes + lrc(bytes);
}

// Sends each number as one character, offset by 0x30: 3 becomes '3', 12 becomes '<' and 30 becomes
// 'N'.
QByteArray fields(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes += char(value + 0x30);
    return bytes;
}

// Simulator and client share the test's thread, so the simulator gets its turn only while a wait
// runs the event loop.
struct Host
{
    TerminalSim sim;
    QTcpSocket socket;
    QByteArray got;

    bool open()
    {
        if (!sim.listen())
            return false;
        socket.connectToHost(QHostAddress::LocalHost, sim.port());
        QObject::connect(&socket, &QIODevice::readyRead, &socket, [this] { got += socket.readAll(); });
        // waitForConnected() runs no event loop, but the system completes the connection for a
        // listening socket by itself. The simulator takes it up in the qWaitFor() after it.
        return socket.waitForConnected(5000) && QTest::qWaitFor([this] { return sim.connected(); }, 5000);
    }
    // SOH, the terminal's ACK, then the request; the answer is what has come when `length` bytes are there.
    QByteArray exchange(const QByteArray& request, int length)
    {
        // Drops bytes left from an earlier exchange, which would otherwise be taken for the ACK.
        got.clear();
        socket.write("\x01");
        if (!QTest::qWaitFor([this] { return !got.isEmpty(); }, 3000) || got != QByteArray(1, ACK))
            return "no ACK";
        got.clear();
        socket.write(request);
        if (length == 0) // nothing should come: give a wrong answer a moment to show
            QTest::qWait(50);
        else
            (void)QTest::qWaitFor([this, length] { return got.size() >= length; }, 3000);
        // After a timeout this is whatever came, and bytes beyond `length` stay in, so the
        // caller's comparison fails on a short answer and on a surplus that has already arrived.
        return got;
    }
};

} // namespace

class TestTerminalSim : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void listElementsAdvanceOnAck();
    void bufferDownloadResendsRefusedBlock();
};

void TestTerminalSim::requests_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("request"); // letters and payload
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Check>("check");

    const Setup none = [](TerminalSim::Model&) {};
    const Check any = [](const TerminalSim::Model&) { return true; };
    const Setup eeprom = [](TerminalSim::Model& m) { m.eeprom[0x1F] = 0xA5; };
    const Setup eeprom87 = [](TerminalSim::Model& m) {
        m.family = TerminalSim::Family::Vexa87;
        m.eeprom[0x1F] = 0xA5;
    };
    const QByteArray dayType = fields({3, 8, 0, 12, 0, 13, 0, 16, 30}) + ETX;

    // This family takes a two-digit address and answers with a four-digit value; in the next row
    // device 87 takes four digits and answers with two. The ACK is not part of the check.
    QTest::addRow("EEPROM read") << eeprom << "aa" + withCheck("1F") << ACK + withCheck("00A5") << any;
    QTest::addRow("EEPROM read, device 87") << eeprom87 << "aa" + withCheck("001F") << ACK + withCheck("A5") << any;
    // The explicit length keeps the final zero byte, which stands where the check belongs and
    // would be lost from a plain C string.
    QTest::addRow("EEPROM read, wrong check") << eeprom << QByteArray("aa1F\x00", 5) << QByteArray(1, NAK) << any;
    // The same six digits are split by family: here address 10 and value 000A, on device 87
    // address 1000 and value 0A.
    QTest::addRow("EEPROM write") << none << "bb" + withCheck("10000A") << QByteArray(2, ACK)
                                  << Check([](const TerminalSim::Model& m) { return m.eeprom.value(0x10) == 0x0A; });
    QTest::addRow("EEPROM write, device 87")
        << Setup([](TerminalSim::Model& m) { m.family = TerminalSim::Family::Vexa87; }) << "bb" + withCheck("10000A")
        << QByteArray(2, ACK) << Check([](const TerminalSim::Model& m) { return m.eeprom.value(0x1000) == 0x0A; });
    // The reply is an ACK and a status digit. The literal is split because "\x060" would be read
    // as a single hex escape.
    QTest::addRow("day type set") << none << "tt" + withCheck(dayType)
                                  << QByteArray("\x06"
                                                "0")
                                  << Check([](const TerminalSim::Model& m) {
                                         // The model keeps the plain numbers without the 0x30
                                         // offset, filed under the first of them, 3. The length is
                                         // given because the value contains zero bytes.
                                         return m.dayTypes.value(3)
                                             == QByteArray("\x03\x08\x00\x0C\x00\x0D\x00\x10\x1E", 9);
                                     });
    // Type 9 exceeds the capacity of 8, so the status is 1 and nothing is stored.
    QTest::addRow("week type out of range") << Setup([](TerminalSim::Model& m) { m.weekTypeCapacity = 8; })
                                            << "uu" + withCheck(fields({9, 1, 1, 1, 1, 1, 2, 2, 0}) + ETX)
                                            << QByteArray("\x06"
                                                          "1")
                                            << Check([](const TerminalSim::Model& m) { return m.weekTypes.isEmpty(); });
    // Fourteen hex digits make the seven bytes of the ID, and the last two, 21, make the action
    // 0x21.
    QTest::addRow("ID add") << none << "ii" + withCheck("0102030405060721" + QByteArray(1, ETX))
                            << QByteArray("\x06"
                                          "0")
                            << Check([](const TerminalSim::Model& m) {
                                   return m.idTable.size() == 1
                                       && m.idTable.first().id == QByteArray::fromHex("01020304050607")
                                       && m.idTable.first().action == 0x21;
                               });
    QTest::addRow("ID add without action") << none << "ii" + withCheck("0102030405060700" + QByteArray(1, ETX))
                                           << QByteArray("\x06"
                                                         "2")
                                           << any;
    QTest::addRow("ID delete, not found") << none << "ee" + withCheck("0102030405060721" + QByteArray(1, ETX))
                                          << QByteArray("\x06"
                                                        "1")
                                          << any;
    // The count comes as text ended by a carriage return, with neither ACK nor check.
    QTest::addRow("ID count") << Setup([](TerminalSim::Model& m) {
        m.idTable = {{QByteArray(7, 1), 1}, {QByteArray(7, 2), 1}};
    }) << QByteArray("jj") << QByteArray("2\r")
                              << any;
    QTest::addRow("ID element, end of table") << none << QByteArray("ss") << QByteArray(1, EOT) << any;
    QTest::addRow("time, wrong check") << none << "DD" + QByteArray("29410419207:48") + 'x' << QByteArray(1, NAK)
                                       << any;
    QTest::addRow("unknown order: no answer") << none << QByteArray("##") << QByteArray() << any;
}

void TestTerminalSim::requests()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(Check, check);

    Host host;
    QVERIFY(host.open());
    // The model is changed directly, before the request that is to meet it.
    setup(host.sim.model);
    // The empty reply of the unknown order gives length 0, which selects the short wait for
    // silence.
    QCOMPARE(host.exchange(request, reply.size()), reply);
    QVERIFY(check(host.sim.model));
    // Holds for every row: refused and unknown orders are recorded too, and letters and payload
    // join up to the exact bytes sent.
    QCOMPARE(host.sim.requests().size(), 1);
    QCOMPARE(host.sim.requests().first().letters + host.sim.requests().first().payload, request);
}

// A list element counts as read only once the host acknowledged it; "r" starts the lists again.
void TestTerminalSim::listElementsAdvanceOnAck()
{
    Host host;
    QVERIFY(host.open());
    host.sim.model.idTable
        = {{QByteArray::fromHex("01020304050607"), 0x21}, {QByteArray::fromHex("0A0B0C0D0E0F10"), 0x01}};
    const QByteArray text("0/0102030405060721");
    // The element is its index, a slash, the ID and the action: 18 characters, 20 with ETX and the
    // check. Here the check is taken over the text without the ETX.
    QCOMPARE(host.exchange("ss", 20), text + ETX + lrc(text));
    // A NAK leaves the position alone, so the next request gets element 0 again.
    host.socket.write(QByteArray(1, NAK));
    QCOMPARE(host.exchange("ss", 20).left(2), QByteArray("0/"));
    host.socket.write(QByteArray(1, ACK));
    QCOMPARE(host.exchange("ss", 20).left(2), QByteArray("1/"));
    host.socket.write(QByteArray(1, ACK));
    // With both elements acknowledged, the list answers with EOT alone.
    QCOMPARE(host.exchange("ss", 1), QByteArray(1, EOT));
    QCOMPARE(host.exchange("rr", 0), QByteArray());
    QCOMPARE(host.exchange("ss", 20).left(2), QByteArray("0/"));
}

// "T": each block follows its opening once the host answered it; a refused block is offered again.
void TestTerminalSim::bufferDownloadResendsRefusedBlock()
{
    Host host;
    QVERIFY(host.open());
    host.sim.model.regs = QStringList {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3")};
    // Three entries at two a block make two blocks, the second holding only R3.
    host.sim.model.regsPerBlock = 2;
    QCOMPARE(host.exchange("TT", 2), TerminalSim::opening(true));
    // Each pair is the byte the host sends and what the terminal must send back. The NAK after the
    // first block brings the opening again, and the ACK to that brings the same block.
    const QList<QPair<char, QByteArray>> steps {
        {ACK, TerminalSim::block({QStringLiteral("R1"), QStringLiteral("R2")})},
        {NAK, TerminalSim::opening(true)},
        {ACK, TerminalSim::block({QStringLiteral("R1"), QStringLiteral("R2")})},
        {ACK, TerminalSim::opening(true)},
        {ACK, TerminalSim::block({QStringLiteral("R3")})},
    };
    for (const auto& step : steps) {
        // Cleared before writing, so the comparison sees this step's answer alone.
        host.got.clear();
        host.socket.write(QByteArray(1, step.first));
        QTRY_COMPARE(host.got, step.second);
    }
    host.socket.write(QByteArray(1, ACK));
    // R1 and R2 went out twice, yet the count is 3 and not 5: a refused block does not add to it.
    QTRY_COMPARE(host.sim.model.regsSent, 3);
    QCOMPARE(host.exchange("PP", 0), QByteArray());
    // "PP" is not answered, so the emptied list is the only sign that it was carried out.
    QTRY_VERIFY(host.sim.model.regs.isEmpty());
}

QTEST_GUILESS_MAIN(TestTerminalSim)
#include "tst_terminalsim.moc"
