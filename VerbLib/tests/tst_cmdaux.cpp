// The AUX relay ("x", "z") and the composites that run it (word read and write, reboot, block read)
// against a simulated terminal with devices on its AUX bus, over loopback TCP. The retry settings come
// from the program's own INI file, written by the test.

#include "auxsettings.h"
#include "basislib.h"
#include "cmdaux.h"
#include "cmdauxboot.h"
#include "cmdauxeepromread.h"
#include "cmdauxeepromwrite.h"
#include "cmdauxreadqt.h"
#include "logtext.h"
#include "simlink.h"
#include "wirebytes.h"

#include <QRegularExpression>

#include <functional>

using AuxFactory = std::function<CmdAuxEeprom*(QIODevice*)>;
Q_DECLARE_METATYPE(AuxFactory)

namespace {

// The requests the simulated terminal took, with the time each was complete.
struct Requests
{
    QList<QByteArray> letters;
    QVector<qint64> at;
    QElapsedTimer clock;

    explicit Requests(TerminalSim& sim)
    {
        clock.start();
        QObject::connect(&sim, &TerminalSim::sigRequest, &sim, [this](const QByteArray& doubled) {
            letters << doubled.left(1);
            at << clock.elapsed();
        });
    }
    qint64 gap(int i) const { return at.at(i) - at.at(i - 1); }
};

// A composite as a terminal runs it: its bytes through _sigCmdNewData, its outcome and typed results
// recorded.
struct AuxRun
{
    Outcome out;
    QStringList typed; // "read" / "write" / "block" results, with their texts
    QByteArray blockData;
    QStringList log; // the composite's log lines of INFO and above: level, then the text without location

    CmdAuxEeprom* start(SimLink& link, CmdAuxEeprom* cmd)
    {
        QObject::connect(cmd, &Cmd::sigLogWrite, cmd, [this](int level, const QString& text) {
            if (level <= LogInfo)
                log << QString::number(level) + text.left(text.lastIndexOf(QLatin1String(" [")));
        });
        if (auto* read = qobject_cast<CmdAuxEepromRead*>(cmd))
            QObject::connect(read,
                qOverload<CmdAuxEepromRead*, uint, uint, uint, QString, QString, QString>(
                    &CmdAuxEepromRead::sigCmdFinish),
                read, [this](CmdAuxEepromRead*, uint, uint, uint, QString a, QString e, QString v) {
                    typed << QStringLiteral("read %1 %2 %3").arg(a, e, v);
                });
        if (auto* write = qobject_cast<CmdAuxEepromWrite*>(cmd))
            QObject::connect(write, &CmdAuxEepromWrite::sigCmdFinish, write,
                [this](CmdAuxEepromWrite*, uint, uint, uint, QString a, QString e, QString v) {
                    typed << QStringLiteral("write %1 %2 %3").arg(a, e, v);
                });
        if (auto* block = qobject_cast<CmdAuxReadQt*>(cmd))
            QObject::connect(block,
                qOverload<CmdAuxReadQt*, uint, QString, uint, QString, QByteArray, QString>(
                    &CmdAuxReadQt::sigCmdFinish),
                block, [this](CmdAuxReadQt*, uint, QString a, uint, QString b, QByteArray data, QString text) {
                    typed << QStringLiteral("block %1 %2 %3").arg(a, b, text);
                    blockData = data;
                });
        // The composite takes its bytes through _sigCmdNewData; its own newData ignores them.
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, cmd, &CmdAuxEeprom::_sigCmdNewData);
        return out.run(link, cmd);
    }
};

} // namespace

class TestCmdAux : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void frames_data();
    void frames();
    void fetchNotReadyRetries();
    void busyClearsAndSendsAgain();
    void retryLimit_data();
    void retryLimit();
    void relayAnswers_data();
    void relayAnswers();
    void malformedLength_data();
    void malformedLength();
    void refusedValues_data();
    void refusedValues();
    void cancelEndsAtOnce();

private:
    QString iniPath;
};

void TestCmdAux::initTestCase()
{
    iniPath = openFreshIni();
    QVERIFY(SettingsIniInstance());
}

void TestCmdAux::cleanupTestCase()
{
    closeIni(iniPath);
}

void TestCmdAux::init()
{
    setRetries(10, 50);
}

// The relayed frame is the length byte (33 + characters), the text and its lrc; the typed result carries
// the numbers as upper-case hex texts.
void TestCmdAux::frames_data()
{
    QTest::addColumn<AuxFactory>("make");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("sent"); // relays the terminal took before the result

    QTest::addRow("narrow read") << AuxFactory([](QIODevice* d) { return new CmdAuxEepromRead(d, 0x12, 0x3A, false); })
                                 << QByteArray("12R3A") << "read 12 3A 1234" << 1;
    QTest::addRow("narrow read, small numbers")
        << AuxFactory([](QIODevice* d) { return new CmdAuxEepromRead(d, 3, 0x0A, false); }) << QByteArray("03R0A")
        << "read 03 0A 001F" << 1;
    QTest::addRow("wide read") << AuxFactory([](QIODevice* d) { return new CmdAuxEepromRead(d, 5, 0x120, true); })
                               << QByteArray("05R0120") << "read 05 0120 BEEF" << 1;
    QTest::addRow("write") << AuxFactory([](QIODevice* d) { return new CmdAuxEepromWrite(d, 0x12, 0x3B, 0xA5, false); })
                           << QByteArray("12W3B00A5") << "write 12 3B 00A5" << 1;
    // "00P1a" checks to 0x00: the zero byte still goes out as the frame's last byte.
    QTest::addRow("block read, zero check byte")
        << AuxFactory([](QIODevice* d) { return new CmdAuxReadQt(d, 0, 0x1A); }) << QByteArray("00P1a")
        << "block 00 1A 0000000000000000" << 1;
    QTest::addRow("reboot") << AuxFactory([](QIODevice* d) { return new CmdAuxReboot(d, 5); })
                            << QByteArray("05B4F4F54") << "write 05 00 0000" << 1;
    QTest::addRow("block read, lower-case digits on the wire")
        << AuxFactory([](QIODevice* d) { return new CmdAuxReadQt(d, 0x1C, 0xA2); }) << QByteArray("1cPa2")
        << "block 1C A2 00FF10AB" << 1;
}

void TestCmdAux::frames()
{
    QFETCH(AuxFactory, make);
    QFETCH(QByteArray, text);
    QFETCH(QString, result);
    QFETCH(int, sent);

    SimLink link;
    QVERIFY(link.ok());
    AuxBusSim& bus = link.sim.model.aux;
    bus.devices[0x12].words[0x3A] = 0x1234;
    bus.devices[3].words[0x0A] = 0x1F;
    bus.devices[5].words[0x120] = 0xBEEF;
    bus.devices[0x1C].blocks[0xA2] = QByteArray::fromHex("00FF10AB");
    bus.devices[0];
    AuxRun run;
    run.start(link, make(link.probe));
    QTRY_VERIFY(run.out.ended());
    QCOMPARE(run.out.events, QStringList({"start", "finish"}));
    QCOMPARE(run.typed.filter(result.section(' ', 0, 0)), QStringList({result}));
    QCOMPARE(bus.texts.size(), sent);
    QCOMPARE(bus.texts.first().toLatin1(), text);
    const QByteArray frame = char(33 + text.size()) + text + lrc(text);
    QCOMPARE(link.sim.requests().first().letters, QByteArray("xx"));
    QCOMPARE(link.sim.requests().first().payload, frame);
    // The frame goes out as one write after the letters.
    QCOMPARE(link.probe->writes().mid(0, 4), QList<QByteArray>({SOH, "x", "x", frame}));
    if (result.startsWith(QLatin1String("block")))
        QCOMPARE(run.blockData, QByteArray::fromHex(result.section(' ', 3).toLatin1()));
    if (result.startsWith(QLatin1String("write 05")))
        QCOMPARE(bus.devices[5].boots, 1);
    if (result.startsWith(QLatin1String("write 12")))
        QCOMPARE(bus.devices[0x12].words.value(0x3B), 0xA5u);
}

// A fetch answered "buffer not ready" is fetched again after two pauses, without sending the text again;
// the fourth fetch brings the answer: one typed result and one finish.
void TestCmdAux::fetchNotReadyRetries()
{
    setRetries(10, 120);
    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.aux.devices[0x12].words[0x3A] = 0x77;
    link.sim.model.aux.notReadyNext = 3;
    Requests requests(link.sim);
    AuxRun run;
    run.start(link, new CmdAuxEepromRead(link.probe, 0x12, 0x3A, false));
    QTRY_VERIFY(run.out.ended());
    QCOMPARE(run.out.events, QStringList({"start", "finish"}));
    QCOMPARE(run.typed, QStringList({"read 12 3A 0077"}));
    QCOMPARE(requests.letters, QList<QByteArray>({"x", "z", "z", "z", "z"}));
    const QStringList retries = run.log.filter(QStringLiteral("|CmdAuxRx|"));
    QCOMPARE(retries.size(), 6);
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(retries.at(2 * i).startsWith(QLatin1Char('2'))
                && retries.at(2 * i).endsWith(QLatin1String("] failed: AuxCmd buffer not ready.")),
            qPrintable(retries.at(2 * i)));
        QVERIFY2(retries.at(2 * i + 1).startsWith(QLatin1Char('4'))
                && retries.at(2 * i + 1).endsWith(QStringLiteral("] retry %1").arg(i + 1)),
            qPrintable(retries.at(2 * i + 1)));
    }
    QVERIFY2(requests.gap(1) >= 120, qPrintable(QString::number(requests.gap(1))));
    for (int i = 2; i < requests.at.size(); ++i)
        QVERIFY2(requests.gap(i) >= 240, qPrintable(QString::number(requests.gap(i))));
}

// A transmit answered "channel busy": a pause, a fetch that clears the terminal's buffer, another pause,
// and the text again.
void TestCmdAux::busyClearsAndSendsAgain()
{
    setRetries(10, 120);
    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.aux.devices[7];
    link.sim.model.aux.busyNext = 1;
    Requests requests(link.sim);
    AuxRun run;
    run.start(link, new CmdAuxEepromWrite(link.probe, 7, 0x10, 0xCAFE, false));
    QTRY_VERIFY(run.out.ended());
    QCOMPARE(run.out.events, QStringList({"start", "finish"}));
    QCOMPARE(run.typed, QStringList({"write 07 10 CAFE"}));
    QCOMPARE(requests.letters, QList<QByteArray>({"x", "z", "x"}));
    QCOMPARE(link.sim.model.aux.texts, QStringList({"07W10CAFE", "07W10CAFE"}));
    // The clearing fetch is logged at INFO, with the composite's own lines around it.
    const QString prefix = QStringLiteral("4[CmdAuxEepromWrite|");
    QCOMPARE(run.log.filter(QStringLiteral(" Clear Rx buffer ")).size(), 2);
    QVERIFY(run.log.filter(QStringLiteral(" Clear Rx buffer start.")).value(0).startsWith(prefix));
    QVERIFY(run.log.filter(QStringLiteral(" Clear Rx buffer done.")).value(0).startsWith(prefix));
    QCOMPARE(
        run.log.filter(QRegularExpression(QStringLiteral("^4.*\\|CmdAuxRx\\|\\d+\\] (created|started)\\.$"))).size(),
        2);
    QVERIFY2(requests.gap(1) >= 120, qPrintable(QString::number(requests.gap(1))));
    QVERIFY2(requests.gap(2) >= 120, qPrintable(QString::number(requests.gap(2))));
    QCOMPARE(link.sim.model.aux.devices[7].words.value(0x10), 0xCAFEu);
}

// Failures of each kind are counted apart; one above the limit ends the composite with
// "Retry count exceeded" and nothing else.
void TestCmdAux::retryLimit_data()
{
    QTest::addColumn<uint>("limit");
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("notReady");
    QTest::addColumn<QList<QByteArray>>("letters");
    QTest::addColumn<QString>("outcome");

    QTest::addRow("limit 0, busy") << 0u << 1 << 0 << QList<QByteArray>({"x"}) << "fail";
    QTest::addRow("limit 0, not ready") << 0u << 0 << 1 << QList<QByteArray>({"x", "z"}) << "fail";
    QTest::addRow("limit 2, third fetch failure") << 2u << 0 << 3 << QList<QByteArray>({"x", "z", "z", "z"}) << "fail";
    QTest::addRow("limit 2, two failures of each kind")
        << 2u << 2 << 2 << QList<QByteArray>({"x", "z", "x", "z", "x", "z", "z", "z"}) << "finish";
}

void TestCmdAux::retryLimit()
{
    QFETCH(uint, limit);
    QFETCH(int, busy);
    QFETCH(int, notReady);
    QFETCH(QList<QByteArray>, letters);
    QFETCH(QString, outcome);

    setRetries(limit, 20);
    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.aux.devices[1];
    link.sim.model.aux.busyNext = busy;
    Requests requests(link.sim);
    // Busy answers are cleared by fetches that find nothing; not-ready answers are counted for the fetches
    // of the read only.
    QObject::connect(&link.sim, &TerminalSim::sigRequest, &link.sim, [&](const QByteArray& doubled) {
        if (doubled == "xx" && link.sim.model.aux.busyNext == 0)
            link.sim.model.aux.notReadyNext = notReady;
    });
    AuxRun run;
    auto* read = run.start(link, new CmdAuxEepromRead(link.probe, 1, 2, false));
    QCOMPARE(read->retryLimit(), limit);
    QTRY_VERIFY(run.out.ended());
    QCOMPARE(run.out.events, QStringList({"start", outcome}));
    QCOMPARE(run.out.err, outcome == QLatin1String("fail") ? QStringLiteral("Retry count exceeded") : QString());
    QCOMPARE(run.typed.isEmpty(), outcome == QLatin1String("fail"));
    QTest::qWait(100); // nothing more goes out after the end
    QCOMPARE(requests.letters, letters);
}

// The answers of the terminal to the two relay commands, each command run alone.
void TestCmdAux::relayAnswers_data()
{
    QTest::addColumn<bool>("fetch");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QVector<int>>("chunks");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("err");
    QTest::addColumn<bool>("acked"); // the host sent ACK after the reply

    const QByteArray answer = AuxBusSim::frame("12R3A00FFmore");
    QByteArray wrongCheck = answer;
    wrongCheck.back() = char(wrongCheck.back() ^ 0x40);

    QTest::addRow("x ACK 0") << false
                             << QByteArray("\x06"
                                           "0")
                             << QVector<int>() << "finish" << QString() << false;
    QTest::addRow("x ACK alone, then 0") << false
                                         << QByteArray("\x06"
                                                       "0")
                                         << QVector<int>({1}) << "finish" << QString() << false;
    QTest::addRow("x busy") << false
                            << QByteArray("\x06"
                                          "1")
                            << QVector<int>() << "fail"
                            << "AuxCmd channel busy." << false;
    QTest::addRow("x ACK 2") << false
                             << QByteArray("\x06"
                                           "2")
                             << QVector<int>() << "fail" << fmtUnknownResponse('2') << false;
    QTest::addRow("x NAK") << false << QByteArray("\x15") << QVector<int>() << "fail"
                           << "NAK" << false;
    QTest::addRow("z not ready") << true
                                 << QByteArray("\x06"
                                               "1")
                                 << QVector<int>() << "fail"
                                 << "AuxCmd buffer not ready." << false;
    QTest::addRow("z N out of range") << true
                                      << QByteArray("\x06"
                                                    "2")
                                      << QVector<int>() << "fail"
                                      << "N < 3 or N > 20" << false;
    QTest::addRow("z ACK alone, then 1") << true
                                         << QByteArray("\x06"
                                                       "1")
                                         << QVector<int>({1}) << "fail"
                                         << "AuxCmd buffer not ready." << false;
    QTest::addRow("z NAK") << true << QByteArray("\x15") << QVector<int>() << "fail"
                           << "NAK" << false;
    QTest::addRow("z answer in chunks") << true << answer << QVector<int>({1, 5, 3}) << "finish" << QString() << true;
    QTest::addRow("z wrong check, acknowledged all the same")
        << true << wrongCheck << QVector<int>() << "fail"
        << lrcMismatchMsg(quint8(answer.back()), quint8(wrongCheck.back())) << true;
}

void TestCmdAux::relayAnswers()
{
    QFETCH(bool, fetch);
    QFETCH(QByteArray, reply);
    QFETCH(QVector<int>, chunks);
    QFETCH(QString, outcome);
    QFETCH(QString, err);
    QFETCH(bool, acked);

    SimLink link;
    QVERIFY(link.ok());
    link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, reply);
    link.sim.splitNextReply(chunks, 40);
    Outcome out;
    Cmd* cmd = fetch ? static_cast<Cmd*>(new CmdAuxRx(link.probe, 0x12, 0x3A, false))
                     : new CmdAuxTx(link.probe, 0x12, 0x3A, false, false, 0);
    QStringList results;
    if (auto* rx = qobject_cast<CmdAuxRx*>(cmd)) {
        QObject::connect(rx, qOverload<Cmd*, uint, uint>(&CmdAuxRx::sigCmdFinish), rx,
            [&results](Cmd*, uint addr, uint value) { results << QStringLiteral("%1 %2").arg(addr).arg(value); });
        QObject::connect(rx, qOverload<Cmd*, QString>(&CmdAuxRx::sigCmdFinish), rx,
            [&results](Cmd*, QString text) { results << text; });
    }
    out.run(link, cmd);
    QTRY_VERIFY(out.ended());
    QCOMPARE(out.events, QStringList({"start", outcome}));
    QCOMPARE(out.err, err);
    QCOMPARE(out.bytesAtEnd, 1 + reply.size()); // judged only once the deciding byte was there
    QCOMPARE(link.probe->writes().size(), (fetch ? 3 : 4) + (acked ? 1 : 0));
    if (acked)
        QCOMPARE(link.probe->writes().last(), ACK);
    if (fetch && outcome == QLatin1String("finish"))
        QCOMPARE(results, QStringList({"58 255", "00FFmore"}));
}

// A length byte that cannot hold the fields the fetch reads, or that is 0x80 or above, ends the fetch at
// once with the unexpected-reply text; nothing is read beyond the received bytes.
void TestCmdAux::malformedLength_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("wide");
    QTest::addRow("length 0x20, below any text") << QByteArray("\x20") << false;
    QTest::addRow("length 33, empty text") << QByteArray("\x21\x00", 2) << false;
    QTest::addRow("narrow, one character short") << QByteArray("\x29"
                                                               "12R3A00F")
            + char(0) << false;
    QTest::addRow("wide, one character short") << AuxBusSim::frame("05R012000F") << true;
    QTest::addRow("0x80") << QByteArray("\x80") << false;
    QTest::addRow("0xFF with bytes behind it") << QByteArray("\xFF"
                                                             "12R3A0001")
                                               << false;
}

void TestCmdAux::malformedLength()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, wide);
    SimLink link;
    QVERIFY(link.ok());
    link.sim.inject(TerminalSim::At::Reply, TerminalSim::Fault::Raw, reply);
    Outcome out;
    QElapsedTimer clock;
    clock.start();
    out.run(link, new CmdAuxRx(link.probe, 5, 0x120, wide));
    QTRY_VERIFY(out.ended());
    QVERIFY(clock.elapsed() < 4000); // on the answer, well before the 5 s time-out
    QCOMPARE(out.events, QStringList({"start", "fail"}));
    QCOMPARE(out.err, fmtUnknownResponse(reply.at(0)));
    QCOMPARE(link.probe->writes(), QList<QByteArray>({SOH, "z", "z"})); // no ACK for what is no answer
}

// Values that do not fit their fields end the composite before anything goes out.
void TestCmdAux::refusedValues_data()
{
    QTest::addColumn<AuxFactory>("make");
    QTest::addColumn<QString>("err");
    QTest::addRow("aux address") << AuxFactory([](QIODevice* d) { return new CmdAuxEepromRead(d, 0x100, 1, false); })
                                 << "AUX address 256 is out of range";
    QTest::addRow("narrow EEPROM address")
        << AuxFactory([](QIODevice* d) { return new CmdAuxEepromRead(d, 1, 0x100, false); })
        << "AUX EEPROM address 256 is out of range";
    QTest::addRow("wide EEPROM address") << AuxFactory([](QIODevice* d) {
        return new CmdAuxEepromWrite(d, 1, 0x10000, 0, true);
    }) << "AUX EEPROM address 65536 is out of range";
    QTest::addRow("value") << AuxFactory([](QIODevice* d) { return new CmdAuxEepromWrite(d, 1, 1, 0x10000, false); })
                           << "AUX EEPROM value 65536 is out of range";
    QTest::addRow("block") << AuxFactory([](QIODevice* d) { return new CmdAuxReadQt(d, 1, 0x100); })
                           << "AUX block 256 is out of range";
    QTest::addRow("hex text") << AuxFactory([](QIODevice* d) {
        auto* write = new CmdAuxEepromWrite(d);
        write->setValues(QStringLiteral("01"), QStringLiteral("1G"), QStringLiteral("0001"), false);
        return write;
    }) << "Not a hexadecimal number: '1G'";
}

void TestCmdAux::refusedValues()
{
    QFETCH(AuxFactory, make);
    QFETCH(QString, err);
    SimLink link;
    QVERIFY(link.ok());
    AuxRun run;
    run.start(link, make(link.probe));
    QTRY_VERIFY(run.out.ended());
    QCOMPARE(run.out.events, QStringList({"fail"}));
    QCOMPARE(run.out.err, err);
    QTest::qWait(50);
    QVERIFY(link.probe->writes().isEmpty());
}

// Cancelled while it pauses: the composite ends with its cancel signal and starts no further child.
void TestCmdAux::cancelEndsAtOnce()
{
    setRetries(10, 300);
    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.aux.devices[1];
    Requests requests(link.sim);
    AuxRun run;
    CmdAuxEeprom* read = run.start(link, new CmdAuxEepromRead(link.probe, 1, 2, false));
    QTRY_COMPARE(requests.letters.size(), 1);
    QTest::qWait(100);
    read->cancel();
    QCOMPARE(run.out.events, QStringList({"start", "cancel"}));
    QTest::qWait(400);
    QCOMPARE(run.out.events.size(), 2);
    QCOMPARE(requests.letters, QList<QByteArray>({"x"}));
}

QTEST_GUILESS_MAIN(TestCmdAux)
#include "tst_cmdaux.moc"
