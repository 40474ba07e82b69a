// Calls and events between a proxy and a service over a loopback link.
#include "rpctestservice.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using QtRpc::ReturnValue;
using ProxyCall = std::function<ReturnValue(TestProxy*)>;
// QTest keeps table cells by meta-type, so the errorResults() table can hold functions only once
// their type is registered.
Q_DECLARE_METATYPE(ProxyCall)

class TstRpcCalls : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this once before the tests and cleanupTestCase() once after them; a slot ending
    // in _data fills the table for the test of the same name.
    void initTestCase();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();
    void alikeValuesKeepTheirOwnForm_data();
    void alikeValuesKeepTheirOwnForm();
    void defaultArgumentForm();
    void errorResults_data();
    void errorResults();
    void callWithoutLink_data();
    void callWithoutLink();
    void tenArgumentEvent();
    void shortSignalReachesLongEvent();
    void eventsFollowTheCallInOrder();
    void pullRoundTripsDoNotGrowTheStack();

private:
    // One server and one link serve the tests in turn, callWithoutLink() excepted, so a test must
    // leave the proxy connected and no events of its own outstanding for the next.
    std::unique_ptr<ServerThread> m_server;
    std::unique_ptr<TestProxy> m_proxy;
};

void TstRpcCalls::initTestCase()
{
    m_server = std::make_unique<ServerThread>();
    m_proxy = std::make_unique<TestProxy>();
    const ReturnValue connected = m_proxy->connect(m_server->url());
    // A failure here makes QTest skip the tests, which could do nothing useful without the link.
    QVERIFY2(!connected.isError(), qPrintable(connected.errString()));
    QCOMPARE(m_proxy->state(), QtRpc::ClientProxy::Connected);
}

void TstRpcCalls::cleanupTestCase()
{
    // The proxy goes first, so the link is ended from the client's side while the server still
    // exists.
    m_proxy.reset();
    m_server.reset();
}

void TstRpcCalls::roundTrip_data()
{
    // The text is pasted into the signal's signature and also names the argument's type for
    // invokeMethod(), which picks the echo() overload by it.
    QTest::addColumn<QByteArray>("type"); // as the declarations spell it
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("inResult"); // a result can carry this kind

    QTest::addRow("bool") << QByteArray("bool") << QVariant(true) << true;
    QTest::addRow("int") << QByteArray("int") << QVariant(-123456789) << true;
    // Above the largest int, 2147483647: passed through a signed 32-bit value it would come back
    // as -294967296.
    QTest::addRow("uint") << QByteArray("uint") << QVariant(4000000000u) << true;
    // The low 32 bits of this value are all zero, so a cut to 32 bits would give 0.
    QTest::addRow("qint64") << QByteArray("qint64") << QVariant(-(qint64(1) << 50)) << true;
    QTest::addRow("qulonglong") << QByteArray("qulonglong") << QVariant(~qulonglong(0)) << true;
    QTest::addRow("QString non-Latin-1") << QByteArray("QString")
                                         << QVariant(QStringLiteral("Čćžšđ – Ωμέγα – 日本語 – 🙂"))
                                         << true;
    QTest::addRow("QString empty") << QByteArray("QString") << QVariant(QString()) << true;
    // The explicit length of 5 keeps the zero bytes; without it the array would end before the
    // first one.
    QTest::addRow("QByteArray with zero bytes")
        << QByteArray("QByteArray") << QVariant(QByteArray("\0a\0\xff\0", 5)) << true;
    QTest::addRow("QDateTime UTC") << QByteArray("QDateTime")
                                   << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC)) << false;
    QTest::addRow("QDateTime offset") << QByteArray(
        "QDateTime") << QVariant(QDateTime(QDate(1999, 12, 31), QTime(1, 2, 3), Qt::OffsetFromUTC, 3600))
                                      << false;
    QTest::addRow("QStringList") << QByteArray("QStringList")
                                 << QVariant(QStringList {QStringLiteral("a"), QString(), QStringLiteral("Ärger")})
                                 << false;
    QTest::addRow("QUuid") << QByteArray("QUuid") << QVariant(QUuid::createUuid()) << false;
}

// Each value goes to the service as an argument and comes back as an event (and as the result,
// where a result can carry it).
void TstRpcCalls::roundTrip()
{
    QFETCH(QByteArray, type);
    QFETCH(QVariant, value);
    QFETCH(bool, inResult);

    // The leading 2 is the code that the SIGNAL() macro puts before a signature; for the type int
    // the text becomes 2sigEcho(int).
    QSignalSpy echoed(m_proxy.get(), QByteArray("2sigEcho(" + type + ")").constData());
    // A type without a matching signal fails here at once instead of as a time-out further down.
    QVERIFY(echoed.isValid());
    ReturnValue result;
    // The direct call has filled in the result by the time it returns. The argument is a bare
    // pointer into the variant, so the type name must match what the variant holds.
    QVERIFY(QMetaObject::invokeMethod(m_proxy.get(), "echo", Qt::DirectConnection,
        Q_RETURN_ARG(QtRpc::ReturnValue, result), QGenericArgument(type.constData(), value.constData())));
    QVERIFY2(!result.isError(), qPrintable(result.errString()));
    // For a kind that a result cannot carry, echo() answers just true, and the value itself is
    // checked by the event alone.
    if (inResult)
        QCOMPARE(streamed(result), streamed(value));
    else
        QCOMPARE(result.toBool(), true);
    QTRY_COMPARE(echoed.count(), 1);
    QCOMPARE(streamed(echoed.at(0).at(0)), streamed(value));
}

void TstRpcCalls::alikeValuesKeepTheirOwnForm_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");

    const QDateTime utc(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC);
    QTest::addRow("empty, then null QString")
        << QByteArray("QString") << QVariant(QStringLiteral("")) << QVariant(QString());
    QTest::addRow("null, then empty QByteArray")
        << QByteArray("QByteArray") << QVariant(QByteArray()) << QVariant(QByteArray(""));
    // 23:59:59 UTC on 29 February is 00:59:59 on 1 March at an offset of 3600 seconds. QDateTime
    // compares instants, so the two are equal although their offsets differ.
    QTest::addRow("one instant, two offsets")
        << QByteArray("QDateTime") << QVariant(utc) << QVariant(utc.toOffsetFromUtc(3600));
    // Here both forms are the same, yet two events must arrive: a repeated event may not be
    // swallowed.
    QTest::addRow("the same value twice")
        << QByteArray("QString") << QVariant(QStringLiteral("twice")) << QVariant(QStringLiteral("twice"));
}

// An event that follows another of equal arguments is sent once streamed: values that compare equal but
// stream otherwise each arrive in their own form.
void TstRpcCalls::alikeValuesKeepTheirOwnForm()
{
    QFETCH(QByteArray, type);
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);

    QSignalSpy echoed(m_proxy.get(), QByteArray("2sigEcho(" + type + ")").constData());
    QVERIFY(echoed.isValid());
    // Nothing else is asked of the service between the two calls, so that the second event
    // directly follows the first.
    for (const QVariant& value : {first, second}) {
        ReturnValue result;
        QVERIFY(QMetaObject::invokeMethod(m_proxy.get(), "echo", Qt::DirectConnection,
            Q_RETURN_ARG(QtRpc::ReturnValue, result), QGenericArgument(type.constData(), value.constData())));
        QVERIFY2(!result.isError(), qPrintable(result.errString()));
    }
    QTRY_COMPARE(echoed.count(), 2);
    QCOMPARE(streamed(echoed.at(0).at(0)), streamed(first));
    QCOMPARE(streamed(echoed.at(1).at(0)), streamed(second));
}

void TstRpcCalls::defaultArgumentForm()
{
    QCOMPARE(m_proxy->withDefault(7).toString(), QStringLiteral("7/true"));
    QCOMPARE(m_proxy->withDefault(7, false).toString(), QStringLiteral("7/false"));
    // The short form reached through the meta-object, as a by-name caller reaches it.
    ReturnValue result;
    // One argument makes invokeMethod() look for withDefault(int), since it fills in no defaults
    // itself; the meta-object must therefore list the short form beside the one with two
    // arguments.
    QVERIFY(QMetaObject::invokeMethod(
        m_proxy.get(), "withDefault", Qt::DirectConnection, Q_RETURN_ARG(QtRpc::ReturnValue, result), Q_ARG(int, 8)));
    QCOMPARE(result.toString(), QStringLiteral("8/true"));
}

void TstRpcCalls::errorResults_data()
{
    QTest::addColumn<ProxyCall>("call");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    // The lambda is wrapped by hand because a table cell takes its type from the expression, which
    // must be that of the column.
    QTest::addRow("service returns an error")
        << ProxyCall([](TestProxy* p) { return p->failing(); }) << -1 << QStringLiteral("Cannot open file");
    // The text names the signature and not the call: notOnServer(3) is reported with int in place
    // of the 3.
    QTest::addRow("function the service lacks")
        << ProxyCall([](TestProxy* p) { return p->notOnServer(3); }) << int(QtRpc::NoSuchFunction)
        << QStringLiteral("No such function: notOnServer(int)");
    QTest::addRow("public slot returning void")
        << ProxyCall([](TestProxy* p) { return p->plainSlot(); }) << int(QtRpc::NoSuchFunction)
        << QStringLiteral("No such function: plainSlot()");
    QTest::addRow("protected slot") << ProxyCall([](TestProxy* p) { return p->hidden(); }) << int(QtRpc::NoSuchFunction)
                                    << QStringLiteral("No such function: hidden()");
}

void TstRpcCalls::errorResults()
{
    QFETCH(ProxyCall, call);
    QFETCH(int, number);
    QFETCH(QString, text);

    const ReturnValue result = call(m_proxy.get());
    QVERIFY(result.isError());
    QCOMPARE(result.errNumber(), number);
    QCOMPARE(result.errString(), text);
    // An error converts to the type's default, so a caller that skips isError() gets 0 or an empty
    // string.
    QCOMPARE(result.toInt(), 0);
    QCOMPARE(result.toString(), QString());
    // An error answer leaves the link as it was.
    QCOMPARE(m_proxy->state(), QtRpc::ClientProxy::Connected);
    // The state above is the proxy's own view; an answered call shows that the service still
    // replies.
    QCOMPARE(m_proxy->echo(5).toInt(), 5);
}

void TstRpcCalls::callWithoutLink_data()
{
    QTest::addColumn<int>("how");
    QTest::addRow("never connected") << 0;
    QTest::addRow("after disconnect()") << 1;
    QTest::addRow("after the server closed") << 2;
}

void TstRpcCalls::callWithoutLink()
{
    QFETCH(int, how);
    // A server and proxy of its own, as these cases end the link that the other tests share.
    ServerThread server;
    TestProxy proxy;
    if (how > 0) {
        QVERIFY(!proxy.connect(server.url()).isError());
        // The spy must exist before the link ends, because disconnect() can emit the signal before
        // it returns; a close by the server is noticed later, from the event loop.
        QSignalSpy gone(&proxy, &QtRpc::ClientProxy::disconnected);
        if (how == 1)
            proxy.disconnect();
        else
            server.run([&server] { server.server()->close(); });
        QTRY_COMPARE(gone.count(), 1);
    }
    QCOMPARE(proxy.state(), QtRpc::ClientProxy::Disconnected);
    // The arguments 42, true and x all differ from the defaults expected below, so an argument
    // handed back as the result would show.
    const ReturnValue number = proxy.echo(42);
    QVERIFY(number.isError());
    QCOMPARE(number.errNumber(), int(QtRpc::NotConnected));
    QCOMPARE(number.toInt(), 0);
    QCOMPARE(proxy.echo(true).toBool(), false);
    QCOMPARE(proxy.withDefault(1).toString(), QString());
    QCOMPARE(proxy.echo(QByteArray("x")).toByteArray(), QByteArray());
}

void TstRpcCalls::tenArgumentEvent()
{
    QSignalSpy spy(m_proxy.get(), &TestProxy::sigTen);
    QVERIFY(m_proxy->ten().toBool());
    QTRY_COMPARE(spy.count(), 1);
    // The ten arguments are of ten different types, so a swapped or shifted position shows up in
    // the comparisons.
    const QVariantList args = spy.at(0);
    QCOMPARE(args.size(), 10);
    QCOMPARE(args.at(0).toInt(), -7);
    QCOMPARE(args.at(1).toUInt(), 4000000000u);
    QCOMPARE(args.at(2).toBool(), true);
    QCOMPARE(args.at(3).toString(), QStringLiteral("Žuta ćelija"));
    QCOMPARE(args.at(4).toByteArray(), QByteArray("\0\1\2", 3));
    QCOMPARE(args.at(5).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC));
    QCOMPARE(args.at(6).toLongLong(), -(qint64(1) << 40));
    QCOMPARE(args.at(7).toULongLong(), ~qulonglong(0));
    QCOMPARE(args.at(8).toStringList(), (QStringList {QStringLiteral("a"), QString(), QStringLiteral("ß")}));
    QCOMPARE(args.at(9).toUuid(), QUuid(QStringLiteral("{12345678-1234-5678-9abc-def012345678}")));
}

// A five-argument signal connected to the default-argument form of a six-argument event: the full
// event travels, with the default filled in.
void TstRpcCalls::shortSignalReachesLongEvent()
{
    QSignalSpy spy(m_proxy.get(), &TestProxy::sigFive);
    QVERIFY(m_proxy->fireFive().toBool());
    QTRY_COMPARE(spy.count(), 1);
    // The sixth value, false, is the event's default; the signal that set it off supplied only the
    // first five.
    QCOMPARE(spy.at(0), (QVariantList {1, 2, 3, 4, 5, false}));
}

void TstRpcCalls::eventsFollowTheCallInOrder()
{
    QSignalSpy spy(m_proxy.get(), &TestProxy::sigSeq);
    QCOMPARE(m_proxy->burst(1000).toInt(), 1000);
    // The service emitted all of them while the call ran; none may surface inside the call.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 1000);
    // Event i must carry the number i, from 0 to 999, so that a lost, repeated or swapped event
    // shows at the first wrong place.
    for (int i = 0; i < spy.count(); ++i)
        QCOMPARE(spy.at(i).at(0).toInt(), i);
}

// The service asks for one item at a time and the client answers each request with a call made
// inside the event's slot: a long upload must not nest one delivery inside the next.
void TstRpcCalls::pullRoundTripsDoNotGrowTheStack()
{
    constexpr int count = 20000;
    // The bounds start inverted, so that the first item sets both of them.
    quintptr lowest = ~quintptr(0);
    quintptr highest = 0;
    int answered = 0;
    bool allTrue = true;
    const QMetaObject::Connection c = connect(m_proxy.get(), &TestProxy::sigRequest, this, [&](int item) {
        const char marker = 0;
        // The address of a local variable stands for the stack depth at which the slot runs.
        const quintptr at = quintptr(&marker);
        lowest = qMin(lowest, at);
        highest = qMax(highest, at);
        // After an item out of order or a refused answer, allTrue stays false and response() is no
        // longer called. The service then gets no answer to go on from, and the wait below runs
        // out.
        allTrue = allTrue && item == answered && m_proxy->response(item).toBool();
        ++answered;
    });
    QSignalSpy done(m_proxy.get(), &TestProxy::sigPullDone);
    QVERIFY(m_proxy->startPull(count).toBool());
    // The requests are delivered by the event loop that runs in here. wait() heeds only signals
    // emitted meanwhile, which suffices because no event surfaces inside startPull().
    QVERIFY(done.wait(60000));
    disconnect(c);
    QCOMPARE(done.at(0).at(0).toInt(), count);
    QCOMPARE(answered, count);
    QVERIFY(allTrue);
    // If deliveries nested, 20000 of them would exceed these 16384 bytes even at one byte each,
    // while slots run one after another stay at nearly the same depth.
    QVERIFY2(highest - lowest < 16 * 1024, qPrintable(QStringLiteral("stack spread %1 bytes").arg(highest - lowest)));
}

// Runs the tests under a QCoreApplication, which gives the event loop that the waits need without
// requiring a display.
QTEST_GUILESS_MAIN(TstRpcCalls)
#include "tst_rpccalls.moc"
