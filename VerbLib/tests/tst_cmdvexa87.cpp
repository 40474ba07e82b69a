// The device-87 and device-62 status, ping and reset, and the debug read-out, against a simulated terminal
// over loopback TCP.

#include "basislib.h"
#include "cmddebug.h"
#include "cmdstatusvexa62.h"
#include "cmdstatusvexa87.h"
#include "simlink.h"
#include "wirebytes.h"

#include <functional>

using StatusFactory = std::function<CmdStatus*(QIODevice*, QUuid)>;
Q_DECLARE_METATYPE(StatusFactory)
Q_DECLARE_METATYPE(TerminalSim::Family)

namespace {

QByteArray debugFrame(const QByteArray& text, char check)
{
    return QByteArray("\x01"
                      "d"
                      "\x02")
        + text + '\x03' + check;
}

QByteArray debugFrame(const QByteArray& text)
{
    return debugFrame(text, lrc(text));
}

} // namespace

class TestCmdVexa87 : public QObject
{
    Q_OBJECT
private slots:
    void status_data();
    void status();
    void reset_data();
    void reset();
    void debug_data();
    void debug();
};

// The long status is complete once ten CRs have arrived (eleven parts), whatever follows the last one.
void TestCmdVexa87::status_data()
{
    QTest::addColumn<StatusFactory>("make");
    QTest::addColumn<TerminalSim::Family>("family");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("reply"); // empty: the simulated terminal's own status
    QTest::addColumn<QVector<int>>("chunks");
    QTest::addColumn<QStringList>("lines"); // empty: the simulated terminal's own lines
    QTest::addColumn<int>("bytesAtEnd"); // host bytes (ACK included) when the command finished; -1: all of them

    const StatusFactory status87
        = [](QIODevice* d, QUuid id) { return new CmdStatusVexa87(d, id, false, true, true, true); };
    const StatusFactory status62
        = [](QIODevice* d, QUuid id) { return new CmdStatusVexa62(d, id, false, true, true, true); };
    const StatusFactory ping87 = [](QIODevice* d, QUuid) { return new CmdPingVexa87(d); };
    const StatusFactory ping62 = [](QIODevice* d, QUuid) { return new CmdPingVexa62(d); };
    const QByteArray nine("a\rb\rc\rd\re\rf\rg\rh\ri\r");
    const QStringList nineLines {"a", "b", "c", "d", "e", "f", "g", "h", "i"};

    QTest::addRow("87 status, simulated terminal") << status87 << TerminalSim::Family::Vexa87 << "CmdStatusVexa87"
                                                   << QByteArray() << QVector<int>({5, 9, 1}) << QStringList() << -1;
    QTest::addRow("87 ping") << ping87 << TerminalSim::Family::Vexa87 << "CmdPingVexa87" << QByteArray()
                             << QVector<int>() << QStringList() << -1;
    QTest::addRow("62 status") << status62 << TerminalSim::Family::Vexa62 << "CmdStatusVexa62" << QByteArray()
                               << QVector<int>() << QStringList() << -1;
    QTest::addRow("62 ping") << ping62 << TerminalSim::Family::Vexa62 << "CmdPingVexa62" << QByteArray()
                             << QVector<int>() << QStringList() << -1;
    // Nine lines arrive first and are not enough; the tenth CR completes the reply in the middle of the
    // next chunk, and the text after it is kept as a line.
    QTest::addRow("87: nine lines wait, tenth CR mid-chunk")
        << status87 << TerminalSim::Family::Vexa87 << "CmdStatusVexa87" << nine + "j\rtail" << QVector<int>({18})
        << nineLines + QStringList({"j", "tail"}) << -1;
    QTest::addRow("62: eleventh line left for later")
        << status62 << TerminalSim::Family::Vexa62 << "CmdStatusVexa62" << nine + "j\rk\r" << QVector<int>({20})
        << nineLines + QStringList({"j"}) << 21;
    QTest::addRow("87: empty lines count, are not kept")
        << status87 << TerminalSim::Family::Vexa87 << "CmdStatusVexa87" << QByteArray("a\r\r\rb\r\r\r\r\r\rc\r")
        << QVector<int>() << QStringList({"a", "b", "c"}) << -1;
}

void TestCmdVexa87::status()
{
    QFETCH(StatusFactory, make);
    QFETCH(TerminalSim::Family, family);
    QFETCH(QString, name);
    QFETCH(QByteArray, reply);
    QFETCH(QVector<int>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(int, bytesAtEnd);

    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.family = family;
    link.sim.model.stoppedClock = QDateTime::currentDateTime();
    if (lines.isEmpty())
        lines = link.sim.statusLines();
    if (!reply.isEmpty())
        link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, reply);
    link.sim.splitNextReply(chunks, 40);
    const QUuid client = QUuid::createUuid();
    Outcome out;
    CmdStatus* status = out.run(link, make(link.probe, client));
    QCOMPARE(status->name(), name);
    QStringList got;
    QUuid gotClient;
    QObject::connect(
        status, qOverload<CmdStatus*, QUuid>(&CmdStatus::sigCmdFinish), status, [&](CmdStatus* c, QUuid id) {
            got = c->lines;
            gotClient = id;
        });
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({"start", "finish"}));
    QCOMPARE(got, lines);
    if (!name.startsWith(QLatin1String("CmdPing")))
        QCOMPARE(gotClient, client);
    else
        QVERIFY(!gotClient.isNull());
    // The command ended on the chunk with the deciding CR; later chunks had not arrived yet.
    QTest::qWait(50);
    QCOMPARE(out.bytesAtEnd, bytesAtEnd >= 0 ? bytesAtEnd : int(link.hostReceived.size()));
    QCOMPARE(link.probe->writes(), QList<QByteArray>({SOH, "S", "S"}));
}

void TestCmdVexa87::reset_data()
{
    QTest::addColumn<bool>("vexa62");
    QTest::addRow("87") << false;
    QTest::addRow("62") << true;
}

// The letter goes out twice after the handshake and the command ends at once: the terminal restarts
// without a reply.
void TestCmdVexa87::reset()
{
    QFETCH(bool, vexa62);
    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.family = vexa62 ? TerminalSim::Family::Vexa62 : TerminalSim::Family::Vexa87;
    Outcome out;
    Cmd* reset = vexa62 ? new CmdResetVexa62(link.probe) : new CmdResetVexa87(link.probe);
    QCOMPARE(reset->name(), vexa62 ? QStringLiteral("CmdResetVexa62") : QStringLiteral("CmdResetVexa87"));
    out.run(link, reset);
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({"start", "finish"}));
    QCOMPARE(link.probe->writes(), QList<QByteArray>({SOH, "Y", "Y"}));
    QTRY_COMPARE(link.sim.requests().size(), 1);
    QCOMPARE(link.sim.requests().first().letters, QByteArray("YY"));
}

// The text runs from after STX to the last CR before ETX (not included); the check covers that CR too.
void TestCmdVexa87::debug_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QVector<int>>("chunks");
    QTest::addColumn<QString>("text"); // null: the command fails
    QTest::addColumn<QString>("err");

    QTest::addRow("two lines") << debugFrame("A\rB\r") << QVector<int>() << "A\rB" << QString();
    QTest::addRow("in chunks, ETX in the text's chunk")
        << debugFrame("line 1\rline 2\r") << QVector<int>({2, 9, 6}) << "line 1\rline 2" << QString();
    // "aa" CR checks to CR: the check byte is a CR after the ETX, not the end of the text.
    QTest::addRow("check byte is a CR") << debugFrame("aa\r") << QVector<int>() << "aa" << QString();
    QTest::addRow("check byte is zero") << debugFrame("A\rA\r") << QVector<int>() << "A\rA" << QString();
    QTest::addRow("simulated terminal") << QByteArray() << QVector<int>() << "RST 3\rERR 0" << QString();
    QTest::addRow("ETX inside the text") << debugFrame("a\x03"
                                                       "b\r")
                                         << QVector<int>()
                                         << "a\x03"
                                            "b"
                                         << QString();
    QTest::addRow("UTF-8 text") << debugFrame("T \xC3\xA4\r") << QVector<int>() << QStringLiteral("T \u00E4")
                                << QString();
    QTest::addRow("wrong check") << debugFrame("A\rB\r", char(lrc(QByteArray("A\rB\r")) ^ 0x21)) << QVector<int>()
                                 << QString() << "LRC mismatch";
}

void TestCmdVexa87::debug()
{
    QFETCH(QByteArray, reply);
    QFETCH(QVector<int>, chunks);
    QFETCH(QString, text);
    QFETCH(QString, err);

    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.family = TerminalSim::Family::Vexa87;
    if (reply.isEmpty())
        reply = debugFrame(link.sim.model.debugText);
    else
        link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, reply);
    link.sim.splitNextReply(chunks, 30);
    const QUuid client = QUuid::createUuid();
    Outcome out;
    auto* debug = out.run(link, new CmdDebug(link.probe, client));
    QString got;
    QUuid gotClient;
    QObject::connect(debug, &CmdDebug::sigCmdFinish, debug, [&](CmdDebug* c, QUuid id) {
        got = c->text;
        gotClient = id;
    });
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events.last(), text.isNull() ? QStringLiteral("fail") : QStringLiteral("finish"));
    QCOMPARE(out.err, err);
    QCOMPARE(got, text);
    QCOMPARE(out.bytesAtEnd, 1 + reply.size()); // judged only once the whole frame was there
    // ACK for a good frame; nothing (no NAK) for a wrong check.
    const QList<QByteArray> expected {SOH, "d", "d"};
    QCOMPARE(link.probe->writes(), text.isNull() ? expected : expected + QList<QByteArray>({ACK}));
    if (!text.isNull())
        QCOMPARE(gotClient, client);
}

QTEST_GUILESS_MAIN(TestCmdVexa87)
#include "tst_cmdvexa87.moc"
