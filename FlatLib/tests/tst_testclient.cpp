// The test client through its C functions: ticks every 2000 ms with a rising count, a start that does not
// restart, ticks without a handler that do not count, a count that survives stop and start. Timing is judged by
// the order of ticks and reference timers in the same loop, never by an upper bound on time.

#include "flatlib.h"

#include "warningguard.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

struct Tick
{
    int counter;
    int context;
    qint64 at;
};

QVector<Tick> ticks;
QElapsedTimer sinceInit;
NorviTestClientHandle* destroyedByHandler = nullptr;

void onTick(int counter, int context)
{
    ticks.append({counter, context, sinceInit.elapsed()});
}

void onTickDestroy(int counter, int context)
{
    onTick(counter, context);
    test_client_destroy(destroyedByHandler);
}

} // namespace

class tst_TestClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ticksEveryTwoSeconds();
    void secondStartDoesNotRestart();
    void ticksWithoutHandlerDoNotCount();
    void destroyFromItsHandler();

private:
    // Runs the loop until a reference timer of this many milliseconds, started now, has fired: the number of
    // ticks at that moment.
    int ticksAfter(int msecs);
};

void tst_TestClient::initTestCase()
{
    WarningGuard::install();
}

void tst_TestClient::init()
{
    ticks.clear();
    sinceInit.start();
}

void tst_TestClient::cleanup()
{
    QCOMPARE(WarningGuard::take(), QStringList());
}

int tst_TestClient::ticksAfter(int msecs)
{
    int seen = -1;
    QObject scope; // a failed wait must not leave the timer behind
    QTimer::singleShot(msecs, Qt::PreciseTimer, &scope, [&seen] { seen = ticks.size(); });
    return QTest::qWaitFor([&seen] { return seen >= 0; }, msecs + 60000) ? seen : -1;
}

void tst_TestClient::ticksEveryTwoSeconds()
{
    NorviTestClientHandle* handle = test_client_create(11);
    test_client_set_handler_timer(handle, onTick);
    QVERIFY(ticks.isEmpty());
    test_client_start(handle);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 3, 60000);
    test_client_destroy(handle);

    // Tick n is due 2000 * n ms after the start; a loaded machine may deliver it late, never early.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ticks[i].counter, i + 1);
        QCOMPARE(ticks[i].context, 11);
        QVERIFY2(ticks[i].at >= 2000 * (i + 1) - 5, qPrintable(QString::number(ticks[i].at)));
    }
}

void tst_TestClient::secondStartDoesNotRestart()
{
    NorviTestClientHandle* handle = test_client_create(12);
    test_client_set_handler_timer(handle, onTick);
    test_client_start(handle);
    QCOMPARE(ticksAfter(1000), 0);
    test_client_start(handle);
    // The tick is due 2000 ms after the first start, 1000 ms from here; a restarted timer would wait 2000 ms.
    QCOMPARE(ticksAfter(1500), 1);
    QCOMPARE(ticks[0].counter, 1);
    test_client_destroy(handle);
}

void tst_TestClient::ticksWithoutHandlerDoNotCount()
{
    NorviTestClientHandle* handle = test_client_create(13);
    test_client_start(handle);
    QCOMPARE(ticksAfter(4500), 0); // two ticks went by without a handler
    test_client_set_handler_timer(handle, onTick);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 1, 60000);
    QCOMPARE(ticks[0].counter, 1);

    test_client_stop(handle);
    QCOMPARE(ticksAfter(2500), 1);
    test_client_start(handle);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 2, 60000);
    QCOMPARE(ticks[1].counter, 2);
    QCOMPARE(ticks[1].context, 13);
    test_client_destroy(handle);
}

void tst_TestClient::destroyFromItsHandler()
{
    destroyedByHandler = test_client_create(14);
    test_client_set_handler_timer(destroyedByHandler, onTickDestroy);
    test_client_start(destroyedByHandler);
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 1, 60000);
    QCOMPARE(ticksAfter(2500), 1);
}

QTEST_GUILESS_MAIN(tst_TestClient)
#include "tst_testclient.moc"
