// The QML client and the USB-read client against the contract server.

#include "surfacesamples.h"
#include "warningguard.h"

#include "clientobjectqml.h"
#include "clientobjectvexa28xevent.h"
#include "contractserver.h"

#include <QSignalSpy>
#include <QTest>

class tst_ClientObjectQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void syncConnectToDeadPortIsSilent();
    void asyncConnectReportsOnce_data();
    void asyncConnectReportsOnce();
    void terminalQueriesGiveValues();
    void statusKeepsOneObject();
    void usbReadClientReceivesLines();
};

void tst_ClientObjectQml::syncConnectToDeadPortIsSilent()
{
    ContractServer server;
    // A server that was open and is then closed gives an address on which nobody answers.
    server.close();
    ClientObjectQml client;
    QSignalSpy connected(&client, &ClientObjectQml::connected);
    QSignalSpy disconnected(&client, &QtRpc::ClientProxy::disconnected);

    // The synchronous form reports failure through its return value. The queries after it fall
    // back to 0 and empty strings, so QML gets plain values and no error to handle.
    QVERIFY(!client.connectToService(server.url()));
    QCOMPARE(client.termCount(), 0);
    QCOMPARE(client.termName(), QString());
    QCOMPARE(client.termName(1), QString());
    // Gives queued signals a chance to arrive before the counts are taken. Neither signal may
    // come, since there never was a link.
    QCoreApplication::processEvents();
    QCOMPARE(connected.count(), 0);
    QCOMPARE(disconnected.count(), 0);
    QCOMPARE(server.ledger().callCount(), 0);
}

void tst_ClientObjectQml::asyncConnectReportsOnce_data()
{
    QTest::addColumn<bool>("running");
    QTest::addRow("dead port") << false;
    QTest::addRow("running service") << true;
}

void tst_ClientObjectQml::asyncConnectReportsOnce()
{
    QFETCH(bool, running);
    ContractServer server;
    if (!running)
        server.close();
    ClientObjectQml client;
    QSignalSpy connected(&client, &ClientObjectQml::connected);

    client.connectToServiceAsync(server.url());
    // Both outcomes are reported by the same signal, so the wait ends for a dead port as well.
    QTRY_COMPARE(connected.count(), 1);
    // The first argument is the outcome and the second the error text, which must be empty exactly
    // when the connection was made.
    QCOMPARE(connected.first().at(0).toBool(), running);
    QCOMPARE(connected.first().at(1).toString().isEmpty(), running);
    QCOMPARE(client.state(), running ? QtRpc::ClientProxy::Connected : QtRpc::ClientProxy::Disconnected);
    // Keeps the event loop running a little longer, so that a second report would be seen.
    QTest::qWait(100);
    QCOMPARE(connected.count(), 1);
}

void tst_ClientObjectQml::terminalQueriesGiveValues()
{
    ContractServer server;
    server.ledger().setAnswer("termCount()", 4);
    // Answers are set by full signature, so the two overloads of termName can give different texts
    // and a mix-up would show.
    server.ledger().setAnswer("termName(uint)", QStringLiteral("Gate 2"));
    server.ledger().setAnswer("termName()", QStringLiteral("Hall"));
    ClientObjectQml client;
    QVERIFY(client.connectToService(server.url()));

    QCOMPARE(client.termCount(), 4);
    QCOMPARE(client.termName(2), QStringLiteral("Gate 2"));
    QCOMPARE(client.termName(), QStringLiteral("Hall"));
    // The ledger holds the calls in the order made above, so index 1 is termName(2), and its
    // argument must arrive unsigned.
    const QVector<ContractCall> calls = server.ledger().calls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls[1].signature, QByteArray("termName(uint)"));
    QCOMPARE(calls[1].arguments, QVariantList {2u});

    client.disconnectFromService();
    QCOMPARE(client.state(), QtRpc::ClientProxy::Disconnected);
    // Without a link the count is 0 again and not the 4 answered before.
    QCOMPARE(client.termCount(), 0);
}

// The client hands QML one StatusQml object and refills it for each status. A binding to that
// object therefore stays valid when a new status comes in.
void tst_ClientObjectQml::statusKeepsOneObject()
{
    ContractServer server;
    ClientObjectQml client;
    QVERIFY(client.connectToService(server.url()));
    // sigStatus has more than one form in this class, so qOverload is needed to name the one that
    // carries the QML object.
    QSignalSpy status(&client, qOverload<StatusQml*>(&ClientObjectQml::sigStatus));
    QSignalSpy changed(&client, &ClientObjectQml::sigStatusChanged);

    const QVariant first = sampleOf(qMetaTypeId<Status>(), 1);
    const QVariant second = sampleOf(qMetaTypeId<Status>(), 2);
    QCOMPARE(server.emitEvent("sigStatus(Status)", {first}), 1);
    QCOMPARE(server.emitEvent("sigStatus(Status)", {second}), 1);
    QTRY_COMPARE(status.count(), 2);
    QCOMPARE(changed.count(), 2);
    StatusQml* held = client.getStatus();
    // Both emissions carry the same pointer, so after the second one the argument of the first
    // also shows the second status.
    QCOMPARE(status.at(0).at(0).value<StatusQml*>(), held);
    QCOMPARE(status.at(1).at(0).value<StatusQml*>(), held);
    QCOMPARE(client.property("_status").value<StatusQml*>(), held);
    // The object now holds the fields of the second record, which shows that it was updated in
    // place.
    QCOMPARE(fieldsOf(QVariant::fromValue(held->status())), fieldsOf(second));
    QCOMPARE(held->buffer(), second.value<Status>().buffer());
}

void tst_ClientObjectQml::usbReadClientReceivesLines()
{
    ContractServer server;
    ClientObjectVexa28xEvent client;
    const QtRpc::ReturnValue connected = client.connect(server.usbUrl());
    // This client connects to the server's separate USB address, not to the one used by the other
    // clients.
    QVERIFY2(!connected.isError(), qPrintable(connected.errString()));
    QSignalSpy lines(&client, &ClientObjectVexa28xEvent::sigNewReg);

    const QString line = QStringLiteral("01A2B3C4D5E6F708");
    QCOMPARE(server.emitNewReg(line), 1);
    // An empty line must be passed on like any other and not be swallowed, hence the expected
    // count of two.
    QCOMPARE(server.emitNewReg(QString()), 1);
    QTRY_COMPARE(lines.count(), 2);
    QCOMPARE(lines.at(0).at(0).toString(), line);
    QCOMPARE(lines.at(1).at(0).toString(), QString());
}

QTEST_MAIN(tst_ClientObjectQml)
#include "tst_clientobjectqml.moc"
