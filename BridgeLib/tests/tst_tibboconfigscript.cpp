// Configuration scripts against the device-server simulator on loopback UDP.

#include "journallibinitializer.h"
#include "logtexts.h"
#include "tibbocmd.h"
#include "tibboconfigscript.h"
#include "tibbosim.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using Datagrams = QList<QByteArray>;

namespace {

// What the default script sends for the given TCP port: each command after the echo logs in first,
// with the script's empty password.
Datagrams defaultScriptDatagrams(const QByteArray& port)
{
    return {
        "X", "L", "I", "L", "SCT0", "L", "STP1", "L", "SRM0", "L", "SPN" + port, "L", "SBR3", "L", "SFC0", "L", "E"};
}

} // namespace

class TstTibboConfigScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultScript_data();
    void defaultScript();
    void failures_data();
    void failures();
    void emptyScript_data();
    void emptyScript();
    void socketFailureEndsScript();
};

void TstTibboConfigScript::initTestCase()
{
    JournalLibInitializer::init();
}

void TstTibboConfigScript::defaultScript_data()
{
    QTest::addColumn<int>("port"); // -1: the constructor's default
    QTest::addColumn<QByteArray>("portText");
    QTest::addRow("port 2001") << 2001 << QByteArray("2001");
    QTest::addRow("defaults") << -1 << QByteArray("1001");
}

void TstTibboConfigScript::defaultScript()
{
    QFETCH(int, port);
    QFETCH(QByteArray, portText);

    TibboSim sim;
    QPointer<TibboConfigScript> script
        = port < 0 ? new TibboConfigScriptDefault() : new TibboConfigScriptDefault(quint16(port));
    QSignalSpy finished(script.data(), &TibboConfigScript::sigScriptFinished);
    QSignalSpy echoes(script.data(), qOverload<const QString&>(&TibboConfig::echo));
    script->connectToHost(sim.host(), sim.port());

    // The reboot is never answered: its 2000 ms time-out ends the script successfully.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.first(), (QList<QVariant> {false, QStringLiteral("OK")}));
    QCOMPARE(sim.received(), defaultScriptDatagrams(portText));
    QTRY_VERIFY(script.isNull());

    const TibboSim::Model& device = sim.model();
    QCOMPARE(device.reboots, 1);
    const QHash<QByteArray, QString> expected {
        {"CT", "0"}, {"TP", "1"}, {"RM", "0"}, {"PN", portText}, {"BR", "3"}, {"FC", "0"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(device.settings.value(it.key()), it.value());

    // The echo reply ends in the owner name and the device name, which the TCP terminal takes from it.
    QCOMPARE(echoes.count(), 1);
    const QStringList parts = echoes.first().at(0).toString().split(QLatin1Char('/'));
    QCOMPARE(parts.mid(parts.size() - 2), (QStringList {"HALL", "GATE01"}));
}

void TstTibboConfigScript::failures_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("sentCount"); // the leading datagrams of the default script that go out

    QTest::addRow("first log-in denied") << QByteArray("L") << QByteArray("D") << QStringLiteral("Denied") << 2;
    QTest::addRow("protocol rejected") << QByteArray("STP") << QByteArray("R") << QStringLiteral("Rejected") << 7;
    QTest::addRow("echo garbage") << QByteArray("X") << QByteArray("?") << QStringLiteral("Unknown") << 1;
}

void TstTibboConfigScript::failures()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, reply);
    QFETCH(QString, msg);
    QFETCH(int, sentCount);

    TibboSim sim;
    sim.setReply(code, {reply});
    QPointer<TibboConfigScript> script = new TibboConfigScriptDefault(2001);
    QSignalSpy finished(script.data(), &TibboConfigScript::sigScriptFinished);
    script->connectToHost(sim.host(), sim.port());

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), (QList<QVariant> {true, msg}));
    // Once the script is gone, so are its commands: nothing more can be sent.
    QTRY_VERIFY(script.isNull());
    QCOMPARE(sim.received(), defaultScriptDatagrams("2001").mid(0, sentCount));
    QCOMPARE(finished.count(), 1);
}

void TstTibboConfigScript::emptyScript_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::addRow("auto-delete") << true;
    QTest::addRow("kept") << false;
}

void TstTibboConfigScript::emptyScript()
{
    QFETCH(bool, autoDelete);

    TibboSim sim;
    QPointer<TibboConfigScript> script = new TibboConfigScript(autoDelete);
    QSignalSpy finished(script.data(), &TibboConfigScript::sigScriptFinished);
    QSignalSpy logs(script.data(), &TibboConfig::sigLogWrite);
    script->connectToHost(sim.host(), sim.port());

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), (QList<QVariant> {false, QStringLiteral("OK")}));
    QStringList messages {"command exec", "no more commands", "script finished"};
    if (autoDelete)
        messages << "deleting script";
    const QString prefix = QStringLiteral("[TibboConfigScript|127.0.0.1|%1] ").arg(sim.port());
    const QStringList texts = logTexts(logs).mid(2); // after " connecting" and "connected"
    QCOMPARE(texts.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY2(texts.at(i).startsWith(prefix + messages.at(i) + " ["), qPrintable(texts.at(i)));

    if (autoDelete) {
        QTRY_VERIFY(script.isNull());
    } else {
        // The script survives its end and can run again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!script.isNull());
        script->add(new TibboCmdEcho(script, false));
        script->disconnectFromHost();
        script->connectToHost(sim.host(), sim.port());
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.last(), (QList<QVariant> {false, QStringLiteral("OK")}));
        QCOMPARE(sim.received(), Datagrams {"X"});
        delete script;
    }
}

void TstTibboConfigScript::socketFailureEndsScript()
{
    // A host that cannot be resolved fails the socket, and with it the script, before any command runs.
    QPointer<TibboConfigScript> script = new TibboConfigScriptDefault(2001);
    QSignalSpy finished(script.data(), &TibboConfigScript::sigScriptFinished);
    script->connectToHost(QString(), 1);

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QVERIFY(!finished.first().at(1).toString().isEmpty());
    QTRY_VERIFY(script.isNull());
    QCOMPARE(finished.count(), 1);
}

QTEST_GUILESS_MAIN(TstTibboConfigScript)
#include "tst_tibboconfigscript.moc"
