// A program in which no ClientObject is ever made by its default constructor, so no initialiser runs: a
// client made from a ReturnValue, or copied, still sends and receives the records, because their
// libraries registered them when they were loaded.

#include "surfacesamples.h"
#include "warningguard.h"

#include "clientobject.h"
#include "contractserver.h"
#include "journallibinitializer.h"
#include "punchlibinitializer.h"
#include "replylibinitializer.h"

#include <QSignalSpy>
#include <QTest>

class tst_ClientObjectCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void recordsTravelWithoutInitializers_data();
    void recordsTravelWithoutInitializers();
};

void tst_ClientObjectCopy::recordsTravelWithoutInitializers_data()
{
    // Selects how the tested client is made; neither way goes through the default constructor.
    QTest::addColumn<bool>("copied");
    QTest::addRow("from a ReturnValue") << false;
    QTest::addRow("copied") << true;
}

void tst_ClientObjectCopy::recordsTravelWithoutInitializers()
{
    QFETCH(bool, copied);
    ContractServer server;
    // The braces matter: with parentheses this line would declare a function that returns a
    // ClientObject.
    ClientObject made {QtRpc::ReturnValue()};
    ClientObject client(copied ? ClientObject(made) : ClientObject(QtRpc::ReturnValue()));
    const QtRpc::ReturnValue connected = client.connect(server.url());
    QVERIFY2(!connected.isError(), qPrintable(connected.errString()));

    const QVariant regs = sampleOf(qMetaTypeId<RegistrationList>(), 1);
    const QVariant status = sampleOf(qMetaTypeId<Status>(), 2);
    const QVariant dayType = sampleOf(qMetaTypeId<DayType>(), 3);
    // Connected by signature string, as the records must be found by their type names here.
    QSignalSpy regsSpy(&client, "2sigRegs(RegistrationList)");
    QSignalSpy statusSpy(&client, "2sigStatus(Status)");
    QCOMPARE(server.emitEvent("sigRegs(RegistrationList)", {regs}), 1);
    QCOMPARE(server.emitEvent("sigStatus(Status)", {status}), 1);
    // sigStatus was sent last, so once it has arrived sigRegs must have arrived as well and needs
    // no wait of its own.
    QTRY_COMPARE(statusSpy.count(), 1);
    QCOMPARE(regsSpy.count(), 1);
    QCOMPARE(fieldsOf(regsSpy.first()), fieldsOf(QVariantList {regs}));
    QCOMPARE(fieldsOf(statusSpy.first()), fieldsOf(QVariantList {status}));

    // The opposite direction: a record sent as an argument, which the client must write and the
    // service read back with the same fields.
    QVERIFY(client.idtDayTypeSet(dayType.value<DayType>()).toBool());
    QCOMPARE(fieldsOf(server.ledger().calls().value(0).arguments), fieldsOf(QVariantList {dayType}));

    // Read last, so the flags cover everything above. If one were set, the transfers would no
    // longer show that loading the libraries is enough. A default-constructed ClientObject
    // anywhere in this program would spoil the test.
    QVERIFY(!JournalLibInitializer::initialized);
    QVERIFY(!PunchLibInitializer::initialized);
    QVERIFY(!ReplyLibInitializer::initialized);
}

QTEST_MAIN(tst_ClientObjectCopy)
#include "tst_clientobjectcopy.moc"
