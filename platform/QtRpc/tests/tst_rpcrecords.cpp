// The terminal records cross the link in their stream forms, as arguments and as events.
#include "rpctestservice.h"

#include "daytype.h"
#include "daytypespan.h"
#include "registration.h"
#include "registrationlist.h"
#include "status.h"
#include "weektype.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using QtRpc::ReturnValue;

// A result frame carries only the few types isResultType() in wire.cpp admits, so a record cannot
// come back as the return value. Each echo overload therefore sends its argument back as an event
// and answers the call itself with a plain true.
class RecordService : public QtRpc::ServiceProxy
{
    Q_OBJECT
public:
    using QtRpc::ServiceProxy::ServiceProxy;

public slots:
    ReturnValue echo(Registration v) { return bounce(v); }
    ReturnValue echo(RegistrationList v) { return bounce(v); }
    ReturnValue echo(Status v) { return bounce(v); }
    ReturnValue echo(DayTypeSpan v) { return bounce(v); }
    ReturnValue echo(DayType v) { return bounce(v); }
    ReturnValue echo(WeekType v) { return bounce(v); }

signals:
    Event sigEcho(Registration v);
    Event sigEcho(RegistrationList v);
    Event sigEcho(Status v);
    Event sigEcho(DayTypeSpan v);
    Event sigEcho(DayType v);
    Event sigEcho(WeekType v);

private:
    // The static type T picks the sigEcho overload: a Status goes out as sigEcho(Status). A new
    // record type needs an echo slot and a sigEcho signal here and in RecordProxy.
    template<class T> ReturnValue bounce(const T& v)
    {
        emit sigEcho(v);
        return true;
    }
};

// Calls and events travel under their signature text, so these declarations must match those of
// RecordService type for type.
class RecordProxy : public QtRpc::ClientProxy
{
    Q_OBJECT
public:
    using QtRpc::ClientProxy::ClientProxy;

signals:
    ReturnValue echo(Registration v);
    ReturnValue echo(RegistrationList v);
    ReturnValue echo(Status v);
    ReturnValue echo(DayTypeSpan v);
    ReturnValue echo(DayType v);
    ReturnValue echo(WeekType v);

    Event sigEcho(Registration v);
    Event sigEcho(RegistrationList v);
    Event sigEcho(Status v);
    Event sigEcho(DayTypeSpan v);
    Event sigEcho(DayType v);
    Event sigEcho(WeekType v);
};

class TstRpcRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();

private:
    // Declared before m_proxy, so that the proxy is still destroyed first if cleanupTestCase() did
    // not get to run.
    std::unique_ptr<ServerThread> m_server;
    std::unique_ptr<RecordProxy> m_proxy;
};

// One server and one connection serve all rows, so a row must leave the link usable for the next.
void TstRpcRecords::initTestCase()
{
    m_server = std::make_unique<ServerThread>(QStringLiteral("Records"), [] { return new RecordService; });
    m_proxy = std::make_unique<RecordProxy>();
    const ReturnValue connected = m_proxy->connect(m_server->url());
    QVERIFY2(!connected.isError(), qPrintable(connected.errString()));
}

void TstRpcRecords::cleanupTestCase()
{
    // The client end goes while its server still runs.
    m_proxy.reset();
    m_server.reset();
}

void TstRpcRecords::roundTrip_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QVariant>("value");

    Registration registration(QStringLiteral("00000001B81C02A2"), QStringLiteral("Dolazak"));
    registration.setRowid(4711);
    // Letters outside ASCII show a loss of text encoding on the way.
    registration.setRaw(QStringLiteral("raw line ščž"));
    // UTC keeps the value independent of the time zone of the machine that runs the test.
    registration.setDatetime(QDateTime(QDate(2025, 3, 1), QTime(7, 58, 12), Qt::UTC));
    registration.setCode(3);
    registration.setId(1234567);
    RegistrationList list;
    list.append(registration);
    // A second, sparse entry with a null text and unset fields, beside the full one.
    list.append(Registration(QStringLiteral("ABCDEF0123456789"), QString()));
    list.setTotal(2);
    list.setBlock(true);
    list.setTermIdx(3);
    Status status;
    status.setVersion(QStringLiteral("V 3.21"));
    status.setDateTime(QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC));
    status.setDow(6);
    status.setBuffer(1200);
    status.setReset(7);
    // 65535 needs all 16 bits unsigned; the serial below has its top bit set and needs 32. A field
    // narrowed or read as signed may change such values.
    status.setFatal(65535);
    status.setDip(0xA5);
    status.setSerial(0xDEADBEEF);
    status.setLang(2);
    const DayTypeSpan morning(7, 30, 11, 45);

    // The type column must spell the type as the echo and sigEcho signatures do, because
    // roundTrip() builds both lookups from it.
    QTest::addRow("Registration") << QByteArray("Registration") << QVariant::fromValue(registration);
    QTest::addRow("RegistrationList") << QByteArray("RegistrationList") << QVariant::fromValue(list);
    QTest::addRow("Status") << QByteArray("Status") << QVariant::fromValue(status);
    QTest::addRow("DayTypeSpan") << QByteArray("DayTypeSpan") << QVariant::fromValue(morning);
    QTest::addRow("DayType") << QByteArray("DayType")
                             << QVariant::fromValue(DayType(9, morning, DayTypeSpan(12, 15, 16, 0)));
    QTest::addRow("WeekType") << QByteArray("WeekType") << QVariant::fromValue(WeekType(4, 1, 2, 3, 4, 5, 6, 7));
}

void TstRpcRecords::roundTrip()
{
    QFETCH(QByteArray, type);
    QFETCH(QVariant, value);

    // The leading 2 is the code that Qt's SIGNAL() macro puts before a signature; the Status row
    // gives 2sigEcho(Status). The spy must exist before the call, or it could miss the event.
    QSignalSpy echoed(m_proxy.get(), QByteArray("2sigEcho(" + type + ")").constData());
    QVERIFY(echoed.isValid());
    ReturnValue result;
    // Qt finds the overload by the type name and reads the argument through the bare pointer, so
    // the name must be that of the type the variant holds. The connection is direct because a
    // queued call cannot return a value.
    QVERIFY(QMetaObject::invokeMethod(m_proxy.get(), "echo", Qt::DirectConnection,
        Q_RETURN_ARG(QtRpc::ReturnValue, result), QGenericArgument(type.constData(), value.constData())));
    QVERIFY2(!result.isError(), qPrintable(result.errString()));
    // The event may still be on its way when the call returns, so this waits with the event loop
    // running.
    QTRY_COMPARE(echoed.count(), 1);
    const QVariant back = echoed.at(0).at(0);
    QCOMPARE(back.userType(), value.userType());
    // Comparing through streamed() asks no equality operator of the record types.
    QCOMPARE(streamed(back), streamed(value));
}

QTEST_GUILESS_MAIN(TstRpcRecords)
#include "tst_rpcrecords.moc"
