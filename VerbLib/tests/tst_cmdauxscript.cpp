// The AUX scripts (range read, block read, client-fed write) against a simulated terminal with devices on
// its AUX bus, over loopback TCP. The composites' retry settings come from the program's own INI file.

#include "auxsettings.h"
#include "cmdscriptauxeepromread.h"
#include "cmdscriptauxeepromwrite.h"
#include "cmdscriptauxqtread.h"
#include "scriptrun.h"

namespace {

// Makes the terminal answer "channel busy" to the relays with these numbers (1 = the first).
void busyAt(TerminalSim& sim, const QSet<int>& relays)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(&sim, &TerminalSim::sigRequest, &sim, [&sim, relays, count](const QByteArray& doubled) {
        if (doubled == "xx" && relays.contains(++*count))
            sim.model.aux.busyNext = 1;
    });
}

} // namespace

class TestCmdAuxScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void rangeRead_data();
    void rangeRead();
    void blockRun_data();
    void blockRun();
    void write_data();
    void write();

private:
    QString iniPath;
};

void TestCmdAuxScript::initTestCase()
{
    iniPath = openFreshIni();
    QVERIFY(SettingsIniInstance());
}

void TestCmdAuxScript::cleanupTestCase()
{
    closeIni(iniPath);
}

// A failing composite gives up at once, so that each busy relay costs the script one retry.
void TestCmdAuxScript::init()
{
    setRetries(0, 10);
}

// Each address of the range once, in order; a failed read is read again within the script's retry limit,
// which counts the retries of the whole run.
void TestCmdAuxScript::rangeRead_data()
{
    QTest::addColumn<uint>("first");
    QTest::addColumn<uint>("last");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QSet<int>>("busy");
    QTest::addColumn<uint>("limit");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("msg");

    QTest::addRow("five words") << 0x10u << 0x14u << false << QSet<int>() << 5u
                                << QStringList({"10=0100", "11=0101", "12=0102", "13=0103", "14=0104"}) << "OK";
    QTest::addRow("wide, top of the address space")
        << 0xFFFEu << 0xFFFFu << true << QSet<int>() << 5u << QStringList({"FFFE=0000", "FFFF=0000"}) << "OK";
    QTest::addRow("first beyond last") << 0x12u << 0x11u << false << QSet<int>() << 5u << QStringList() << "OK";
    QTest::addRow("last address read again")
        << 0x10u << 0x11u << false << QSet<int>({2}) << 5u << QStringList({"10=0100", "11=0101"}) << "OK";
    // Three of five words fail once each: limit 3 reads them all, limit 2 ends at the third failure.
    QTest::addRow("three failures, limit 3")
        << 0x10u << 0x14u << false << QSet<int>({1, 3, 5}) << 3u
        << QStringList({"10=0100", "11=0101", "12=0102", "13=0103", "14=0104"}) << "OK";
    QTest::addRow("three failures, limit 2") << 0x10u << 0x14u << false << QSet<int>({1, 3, 5}) << 2u
                                             << QStringList({"10=0100", "11=0101"}) << "Retry count exceeded";
    QTest::addRow("narrow address beyond its width refused")
        << 0xF0u << 0x100u << false << QSet<int>() << 5u << QStringList() << "AUX EEPROM address 256 is out of range";
}

void TestCmdAuxScript::rangeRead()
{
    QFETCH(uint, first);
    QFETCH(uint, last);
    QFETCH(bool, wide);
    QFETCH(QSet<int>, busy);
    QFETCH(uint, limit);
    QFETCH(QStringList, results);
    QFETCH(QString, msg);

    SimLink link;
    QVERIFY(link.ok());
    for (uint addr = 0x10; addr <= 0x14; ++addr)
        link.sim.model.aux.devices[0x21].words[addr] = 0x100 + addr - 0x10;
    busyAt(link.sim, busy);
    const QUuid client = QUuid::createUuid();
    auto* script = new CmdScriptAuxEepromRead(client, 0x21, first, last, QStringLiteral("T1"), link.probe, wide, limit);
    QStringList got;
    QObject::connect(script, &CmdScriptAuxEepromRead::sigAuxEepromRead, script,
        [&](QUuid id, uint aux, uint, uint, QString auxHex, QString addrHex, QString valueHex) {
            QCOMPARE(id, client);
            QCOMPARE(aux, 0x21u);
            QCOMPARE(auxHex, QStringLiteral("21"));
            got << addrHex + '=' + valueHex;
        });
    ScriptRun run;
    run.run(link, script);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    QCOMPARE(run.msg, msg);
    QCOMPARE(run.err, msg != QLatin1String("OK"));
    QCOMPARE(got, results);
    QCOMPARE(run.count(QStringLiteral("retry:")), qMin(busy.size(), int(limit)));
    if (results.isEmpty())
        QVERIFY(link.probe->writes().isEmpty());
}

// Exactly the blocks 0 to 3, each reported with its bytes and text; a failed block is read again.
void TestCmdAuxScript::blockRun_data()
{
    QTest::addColumn<QSet<int>>("busy");
    QTest::addRow("all blocks") << QSet<int>();
    QTest::addRow("block 3 read again") << QSet<int>({4});
}

void TestCmdAuxScript::blockRun()
{
    QFETCH(QSet<int>, busy);
    SimLink link;
    QVERIFY(link.ok());
    AuxBusSim::Device& device = link.sim.model.aux.devices[0x1C];
    for (uint block = 0; block <= 16; ++block)
        device.blocks[block] = QByteArray(4, char(0xA0 + block));
    busyAt(link.sim, busy);
    auto* script = new CmdScriptAuxQtRead(QUuid::createUuid(), 0x1C, QStringLiteral("T1"), link.probe, 5);
    QStringList got;
    QObject::connect(script, &CmdScriptAuxQtRead::sigAuxReadQt, script,
        [&](QUuid, uint, QString auxHex, uint block, QString blockHex, QByteArray data, QString text) {
            QCOMPARE(data, QByteArray::fromHex(text.toLatin1()));
            got << QStringLiteral("%1 %2 %3 %4").arg(auxHex).arg(block).arg(blockHex, text);
        });
    ScriptRun run;
    run.run(link, script);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    QCOMPARE(run.msg, QStringLiteral("OK"));
    QCOMPARE(got, QStringList({"1C 0 00 A0A0A0A0", "1C 1 01 A1A1A1A1", "1C 2 02 A2A2A2A2", "1C 3 03 A3A3A3A3"}));
    QStringList expectedTexts {"1cP00", "1cP01", "1cP02", "1cP03"};
    if (!busy.isEmpty())
        expectedTexts.insert(3, QStringLiteral("1cP03"));
    QCOMPARE(link.sim.model.aux.texts, expectedTexts);
}

// The script asks the client for each word; a word flagged last is written and the job ends "OK". A
// failed write is repeated with the same values; a word that does not fit ends the job unsent.
void TestCmdAuxScript::write_data()
{
    QTest::addColumn<QSet<int>>("busy");
    QTest::addColumn<bool>("badWord");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("msg");
    QTest::addRow("numeric, then text") << QSet<int>() << false << QStringList({"02W100102", "02W02000BEE"}) << "OK";
    QTest::addRow("first word written twice")
        << QSet<int>({1}) << false << QStringList({"02W100102", "02W100102", "02W02000BEE"}) << "OK";
    QTest::addRow("text that is not hexadecimal")
        << QSet<int>() << true << QStringList({"02W100102"}) << "Not a hexadecimal number: 'x1'";
}

void TestCmdAuxScript::write()
{
    QFETCH(QSet<int>, busy);
    QFETCH(bool, badWord);
    QFETCH(QStringList, texts);
    QFETCH(QString, msg);

    SimLink link;
    QVERIFY(link.ok());
    link.sim.model.aux.devices[2];
    busyAt(link.sim, busy);
    const QUuid client = QUuid::createUuid();
    auto* script = new CmdScriptAuxEepromWrite(client, QStringLiteral("T1"), link.probe, 5);
    int requests = 0;
    // The client answers each request on a later pass, as a client over the link would.
    QObject::connect(script, &CmdScriptAuxEepromWrite::sigNewAuxEepromValueRequest, script, [&, script](QUuid id) {
        QCOMPARE(id, client);
        ++requests;
        QTimer::singleShot(5, script, [script, requests, badWord] {
            if (requests == 1)
                script->onNewAuxEepromValueResponse(2u, 0x10u, 0x102u, false, false);
            else
                script->onNewAuxEepromValueResponse(QStringLiteral("02"), QString::fromLatin1(badWord ? "x1" : "0200"),
                    QStringLiteral("beE"), true, true);
        });
    });
    ScriptRun run;
    run.run(link, script);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
    QCOMPARE(run.msg, msg);
    QCOMPARE(requests, 2);
    QCOMPARE(link.sim.model.aux.texts, texts);
    QCOMPARE(link.sim.model.aux.devices[2].words.value(0x10), 0x102u);
    if (!badWord)
        QCOMPARE(link.sim.model.aux.devices[2].words.value(0x200), 0xBEEu);
}

QTEST_GUILESS_MAIN(TestCmdAuxScript)
#include "tst_cmdauxscript.moc"
