#include "backgroundthread.h"
#include "warningguard.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

// What a worker saw, kept outside it so that the test can read it while the worker is being deleted in its
// own thread.
struct Record
{
    std::atomic<int> postConstructCalls {0};
    std::atomic<int> seenValue {0};
    std::atomic<int> extraSeen {-1};
    std::atomic<QThread*> postConstructThread {nullptr};
    std::atomic<int> pingsInWorker {0};
    std::atomic<int> pingsElsewhere {0};
    std::atomic<QThread*> destroyedIn {nullptr};
};

// A worker as the subclasses build them: a member set in the most derived constructor, a child timer
// started in postConstruct() (the case that makes Qt warn when the timer dies in the wrong thread).
class Probe : public BackgroundThread
{
    Q_OBJECT

public:
    Probe(Record* record, int value)
        : BackgroundThread(true)
        , _record(record)
    {
        _value = value;
    }
    ~Probe() override { _record->destroyedIn = QThread::currentThread(); }

    QThread* worker() const { return _thread; }

public slots:
    void ping() { ++(QThread::currentThread() == _thread ? _record->pingsInWorker : _record->pingsElsewhere); }

protected:
    void postConstruct() override
    {
        _record->postConstructThread = QThread::currentThread();
        _record->seenValue = _value;
        ++_record->postConstructCalls;
        auto* timer = new QTimer(this);
        timer->start(1);
    }

    Record* const _record;

private:
    int _value = 0;
};

// Two levels down: the override of the most derived class must be the one that runs.
class DerivedProbe : public Probe
{
    Q_OBJECT

public:
    explicit DerivedProbe(Record* record)
        : Probe(record, 1)
    {
        _extra = 7;
    }

protected:
    void postConstruct() override
    {
        _record->extraSeen = _extra;
        Probe::postConstruct();
    }

private:
    int _extra = 0;
};

// A worker whose timer of one kind runs in its thread.
enum class TimerKind { ChildQTimer, GrandchildQTimer, OwnTimer };
Q_DECLARE_METATYPE(TimerKind)

class TimerProbe : public BackgroundThread
{
    Q_OBJECT

public:
    TimerProbe(TimerKind kind, std::atomic<bool>* started)
        : BackgroundThread(true)
        , _kind(kind)
        , _started(started)
    {
    }

protected:
    void postConstruct() override
    {
        switch (_kind) {
        case TimerKind::ChildQTimer:
            (new QTimer(this))->start(1);
            break;
        case TimerKind::GrandchildQTimer:
            (new QTimer(new QObject(this)))->start(1);
            break;
        case TimerKind::OwnTimer:
            startTimer(1);
            break;
        }
        *_started = true;
    }
    void timerEvent(QTimerEvent*) override { }

private:
    const TimerKind _kind;
    std::atomic<bool>* const _started;
};

// Sends queued calls to workers through a signal connected before their threads start.
class Pinger : public QObject
{
    Q_OBJECT

signals:
    void ping();
};

// ThreadSanitizer cannot see the locking inside Qt's (uninstrumented) event queue. So that it has nothing
// to misreport, the test touches a worker only before its thread starts, after it has stopped, or through
// Qt's own code (signals connected by name before the start, deleteLater()); what the worker saw is read
// from a Record that outlives it.
class TestBackgroundThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void postConstructRunsOnceInWorkerAfterConstructor();
    void queuedSlotsRunInWorker();
    void stopRunsQueuedEventsAndHandsObjectBack();
    void endings_data();
    void endings();
    void endingBeforeStartSkipsPostConstruct_data();
    void endingBeforeStartSkipsPostConstruct();
    void stopRightAfterStartStillRunsPostConstruct();
    void stopEndsTimersInWorker_data();
    void stopEndsTimersInWorker();
    void manyWorkersAtOnce();
};

void TestBackgroundThread::postConstructRunsOnceInWorkerAfterConstructor()
{
    Record record;
    auto* probe = new DerivedProbe(&record);
    // The worker starts from this thread's event loop, not inside the constructor.
    QVERIFY(!probe->worker()->isRunning());
    QCOMPARE(record.postConstructCalls.load(), 0);
    QCOMPARE(probe->thread(), probe->worker());

    QTRY_COMPARE(record.postConstructCalls.load(), 1);
    QCOMPARE(record.postConstructThread.load(), probe->worker());
    QCOMPARE(record.seenValue.load(), 1);
    QCOMPARE(record.extraSeen.load(), 7);
    QCOMPARE(probe->worker()->objectName(), QStringLiteral("DerivedProbe"));

    probe->stop();
    QCOMPARE(record.postConstructCalls.load(), 1);
    delete probe;
}

void TestBackgroundThread::queuedSlotsRunInWorker()
{
    Record record;
    Probe probe(&record, 3);
    QTimer trigger;
    connect(&trigger, &QTimer::timeout, &probe, &Probe::ping);
    trigger.start(1);
    QTRY_VERIFY(record.pingsInWorker >= 3);
    trigger.stop();
    probe.stop();
    QCOMPARE(record.pingsElsewhere.load(), 0);
}

void TestBackgroundThread::stopRunsQueuedEventsAndHandsObjectBack()
{
    Record record;
    Probe probe(&record, 3);
    Pinger pinger;
    connect(&pinger, SIGNAL(ping()), &probe, SLOT(ping()));
    QTRY_COMPARE(record.postConstructCalls.load(), 1);
    for (int i = 0; i < 100; ++i)
        emit pinger.ping();
    probe.stop();
    QCOMPARE(record.pingsInWorker.load(), 100);
    QVERIFY(probe.worker()->isFinished());
    QCOMPARE(probe.thread(), QThread::currentThread());
    const auto children = probe.findChildren<QTimer*>();
    QCOMPARE(children.size(), 1);
    QCOMPARE(children.first()->thread(), QThread::currentThread());
    probe.stop(); // a second stop does nothing
}

enum class Ending { DeleteFromOtherThread, StopThenDelete, DeleteLater };
Q_DECLARE_METATYPE(Ending)

void TestBackgroundThread::endings_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("destroyedInWorker");
    QTest::addRow("delete from another thread") << Ending::DeleteFromOtherThread << false;
    QTest::addRow("stop then delete") << Ending::StopThenDelete << false;
    QTest::addRow("deleteLater") << Ending::DeleteLater << true;
}

void TestBackgroundThread::endings()
{
    QFETCH(Ending, ending);
    QFETCH(bool, destroyedInWorker);

    Record record;
    auto* probe = new Probe(&record, 5);
    QThread* const workerThread = probe->worker();
    QPointer<QThread> worker = workerThread;
    QTRY_COMPARE(record.postConstructCalls.load(), 1);

    switch (ending) {
    case Ending::DeleteFromOtherThread:
        delete probe;
        break;
    case Ending::StopThenDelete:
        probe->stop();
        QVERIFY(workerThread->isFinished());
        delete probe;
        break;
    case Ending::DeleteLater:
        probe->deleteLater();
        break;
    }
    QTRY_VERIFY(record.destroyedIn.load());
    QCOMPARE(record.destroyedIn.load() == workerThread, destroyedInWorker);
    // Only a finished thread can be deleted without Qt aborting.
    QTRY_VERIFY(worker.isNull());
}

void TestBackgroundThread::endingBeforeStartSkipsPostConstruct_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::addRow("delete") << false;
    QTest::addRow("stop then delete") << true;
}

void TestBackgroundThread::endingBeforeStartSkipsPostConstruct()
{
    QFETCH(bool, stopFirst);
    Record record;
    auto* probe = new Probe(&record, 5);
    QPointer<QThread> worker = probe->worker();
    if (stopFirst) {
        probe->stop();
        QCOMPARE(probe->thread(), QThread::currentThread());
    }
    delete probe;
    QVERIFY(worker.isNull());
    // The start that was posted for the thread must not fire on a deleted object.
    QCoreApplication::processEvents();
    QCOMPARE(record.postConstructCalls.load(), 0);
}

void TestBackgroundThread::stopRightAfterStartStillRunsPostConstruct()
{
    // The start has been made, but the new thread may not have run anything yet when stop() comes.
    for (int i = 0; i < 20; ++i) {
        Record record;
        auto* probe = new Probe(&record, 5);
        QCoreApplication::processEvents();
        QVERIFY(probe->worker()->isRunning() || probe->worker()->isFinished());
        probe->stop();
        QCOMPARE(record.postConstructCalls.load(), 1);
        delete probe;
    }
}

void TestBackgroundThread::stopEndsTimersInWorker_data()
{
    QTest::addColumn<TimerKind>("kind");
    QTest::addRow("child QTimer") << TimerKind::ChildQTimer;
    QTest::addRow("grandchild QTimer") << TimerKind::GrandchildQTimer;
    QTest::addRow("startTimer") << TimerKind::OwnTimer;
}

void TestBackgroundThread::stopEndsTimersInWorker()
{
    // A timer that still ran when the object was handed back would be moved through a list that Qt frees only
    // in this thread's event loop: deleting the object first leaked it. Stopped in the worker, nothing moves.
    QFETCH(TimerKind, kind);
    std::atomic<bool> started {false};
    auto* probe = new TimerProbe(kind, &started);
    QTRY_VERIFY(started.load());
    probe->stop();
    QObjectList objects {probe};
    objects << probe->findChildren<QObject*>();
    for (QObject* object : qAsConst(objects)) {
        if (auto* timer = qobject_cast<QTimer*>(object))
            QVERIFY(!timer->isActive());
    }
    // Whatever Qt would have re-registered here arrives with this thread's events.
    QCoreApplication::processEvents();
    for (QObject* object : qAsConst(objects))
        QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty());
    delete probe;
}

void TestBackgroundThread::manyWorkersAtOnce()
{
    // Workers created and ended back to back, each ending used in turn, with queued calls in flight; none for
    // a worker deleted from this thread without a stop(), whose calls would run in its worker while its
    // derived part is being destroyed (an owner stops such a worker first).
    constexpr int count = 24;
    std::vector<Record> records(count);
    std::vector<Probe*> probes;
    std::vector<QPointer<QThread>> workers;
    std::vector<std::unique_ptr<Pinger>> pingers;
    for (int i = 0; i < count; ++i) {
        probes.push_back(new Probe(&records[i], i));
        workers.emplace_back(probes.back()->worker());
        pingers.push_back(std::make_unique<Pinger>());
        connect(pingers.back().get(), SIGNAL(ping()), probes.back(), SLOT(ping()));
    }
    QTRY_VERIFY(std::all_of(records.begin(), records.end(), [](const Record& r) { return r.postConstructCalls == 1; }));
    for (int i = 0; i < count; ++i) {
        for (int n = 0; n < 10 && i % 3 != 0; ++n)
            emit pingers[i]->ping();
        switch (i % 3) {
        case 0:
            delete probes[i];
            break;
        case 1:
            probes[i]->stop();
            delete probes[i];
            break;
        default:
            probes[i]->deleteLater();
        }
    }
    QTRY_VERIFY(std::all_of(records.begin(), records.end(), [](const Record& r) { return r.destroyedIn.load(); }));
    QTRY_VERIFY(std::all_of(workers.begin(), workers.end(), [](const QPointer<QThread>& t) { return t.isNull(); }));
    QVERIFY(std::all_of(records.begin(), records.end(), [](const Record& r) { return r.pingsElsewhere == 0; }));
}

QTEST_GUILESS_MAIN(TestBackgroundThread)
#include "tst_backgroundthread.moc"
