#include "deliverymark_p.h"
#include "ledgerlibinitializer.h"
#include "ledgertest.h"
#include "registrationinbox.h"

#include <QDir>
#include <QSemaphore>
#include <QThread>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace LedgerTest;

namespace {

// Owners end the store's worker first, so that it has taken everything sent to it.
struct EndInbox
{
    void operator()(RegistrationInbox* inbox) const
    {
        inbox->stop();
        delete inbox;
    }
};
using InboxPtr = std::unique_ptr<RegistrationInbox, EndInbox>;
using HandedRow = RegistrationInbox::HandedRow;
using Records = QHash<QString, QString>;

const QStringList databases {QStringLiteral("A"), QStringLiteral("B")};

QString inboxFile(const QString& name)
{
    return besideProgram(name + QStringLiteral(".inbox.db3"));
}

QList<qint64> seqs(const QList<RegistrationList>& lists)
{
    QList<qint64> result;
    for (const RegistrationList& list : lists) {
        for (const Registration& reg : list.list())
            result << reg.seq();
    }
    return result;
}

// The numbers the file holds, as another program reads them.
QList<qint64> fileSeqs(const QString& path)
{
    QList<qint64> result;
    for (const QVariantList& row : SqlFile(path).rows(QStringLiteral("select seq from Inbox order by seq")))
        result << row.at(0).toLongLong();
    return result;
}

// The names of the marks recorded, in the order they were.
QStringList recordedNames(const Recorder& marks)
{
    QStringList names;
    for (const QVariantList& call : marks.calls)
        names << call.at(0).toString();
    return names;
}

QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> result;
    for (qint64 seq = from; seq <= to; ++seq)
        result << seq;
    return result;
}

// Rows handed over for the registrations of lines first, ..., keyed by line.
QVector<HandedRow> handedRows(int first, int count)
{
    QVector<HandedRow> rows;
    for (int n = first; n < first + count; ++n)
        rows.append({QStringLiteral("seq:%1").arg(n), rawLine(n), true});
    return rows;
}

Records records(const QVector<HandedRow>& rows)
{
    Records result;
    for (const HandedRow& row : rows)
        result.insert(row.key, row.raw);
    return result;
}

} // namespace

// Stands for the terminals and the databases.
class Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(RegistrationInbox* inbox)
    {
        connect(this, &Client::store, inbox, &RegistrationInbox::store);
        connect(this, &Client::delivered, inbox, &RegistrationInbox::onDelivered);
        connect(this, &Client::storeHanded, inbox, &RegistrationInbox::storeHanded);
        connect(this, &Client::forgetHanded, inbox, &RegistrationInbox::forgetHanded);
    }

signals:
    void store(QObject* origin, quint64 ticket, RegistrationList list);
    void delivered(QString name, qint64 seq);
    void storeHanded(QObject* origin, quint64 ticket, QString source, RegistrationList list, QVector<HandedRow> rows);
    void forgetHanded(QString source, QStringList keys);
};

class TestRegistrationInbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        JournalLibInitializer::init();
        LedgerLibInitializer::init();
    }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void storesNumbersAndForgetsDelivered();
    void damagedFileRenamedAside_data();
    void damagedFileRenamedAside();
    void fullDiskRefusesUntilSpaceReturns();
    void handedRowsRecordedWithTheirRegistrations();
    void lateHandedStoreWritesNothing();
    void addedTargetHoldsRows_data();
    void addedTargetHoldsRows();
    void withoutTargetsNothingIsKept();
    void removedTargetKeepsNothing();
    void deliveryMark_data();
    void deliveryMark();
};

// Stores are answered with consecutive numbers in the order they were asked; what every database has is
// forgotten, the rest and the marks are found again by the next start.
void TestRegistrationInbox::storesNumbersAndForgetsDelivered()
{
    const QString path = inboxFile(QStringLiteral("numbers"));
    qint64 first = 0;
    {
        InboxPtr inbox(new RegistrationInbox(path, databases));
        const RegistrationInbox::Contents fresh = inbox->recover();
        QVERIFY(fresh.lists.isEmpty());
        // Numbers of a fresh file start from the clock, far above those of any earlier file.
        QVERIFY(fresh.highest > (QDateTime::currentMSecsSinceEpoch() - 60000) * 1000);
        Client client(inbox.get());
        Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
        Recorder recorded(inbox.get(), &RegistrationInbox::sigMarksRecorded);
        const int lists = 200;
        for (int i = 0; i < lists; ++i) {
            RegistrationList list = regList(2 * i, 2);
            list.setTermIdx(i % 3);
            list.setBlock(i % 2);
            emit client.store(this, quint64(i), list);
        }
        QTRY_COMPARE(stored.count(), lists);
        first = stored.calls.first().at(2).toLongLong();
        QVERIFY(first > fresh.highest);
        for (int i = 0; i < lists; ++i) {
            QCOMPARE(stored.calls.at(i).at(0).value<QObject*>(), this);
            QCOMPARE(stored.calls.at(i).at(1).toULongLong(), quint64(i));
            QCOMPARE(stored.calls.at(i).at(2).toLongLong(), first + 2 * i);
            QVERIFY(stored.calls.at(i).at(3).toBool());
        }
        // A alone has nothing deleted; then B has up to the 100th registration.
        emit client.delivered(QStringLiteral("A"), first + 299);
        emit client.delivered(QStringLiteral("B"), first + 99);
        QTRY_COMPARE(recorded.count(), 2);
    }
    InboxPtr again(new RegistrationInbox(path, databases));
    const RegistrationInbox::Contents contents = again->recover();
    QCOMPARE(contents.marks.value(QStringLiteral("A")), first + 299);
    QCOMPARE(contents.marks.value(QStringLiteral("B")), first + 99);
    QCOMPARE(contents.highest, first + 399);
    QList<qint64> expected;
    for (qint64 seq = first + 100; seq <= first + 399; ++seq)
        expected << seq;
    QCOMPARE(seqs(contents.lists), expected);
    QCOMPARE(seqs(contents.above(first + 299)), expected.mid(200));
    // Each list keeps one terminal's block kind; the registrations come back as they were sent.
    const RegistrationList& firstLeft = contents.lists.first();
    QCOMPARE(firstLeft.termIdx(), 50 % 3);
    QCOMPARE(firstLeft.block(), false);
    QCOMPARE(firstLeft.at(0).raw(), regList(100, 1).at(0).raw());
}

void TestRegistrationInbox::damagedFileRenamedAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addRow("not a database") << QStringLiteral("text");
    QTest::addRow("cut short") << QStringLiteral("truncate");
    QTest::addRow("page overwritten") << QStringLiteral("overwrite");
}

// A damaged file is never deleted: it is renamed aside with an ERROR, and a fresh store takes blocks again.
void TestRegistrationInbox::damagedFileRenamedAside()
{
    QFETCH(QString, damage);
    const QString path = inboxFile(QStringLiteral("damaged-") + damage);
    if (damage == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    } else {
        {
            InboxPtr inbox(new RegistrationInbox(path, databases));
            inbox->recover();
            Client client(inbox.get());
            Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
            for (int i = 0; i < 50; ++i)
                emit client.store(this, quint64(i), regList(i * 20, 20));
            QTRY_COMPARE(stored.count(), 50);
        }
        {
            SqlFile file(path);
            QVERIFY(file.exec(QStringLiteral("pragma wal_checkpoint(truncate)")));
            QVERIFY(file.exec(QStringLiteral("pragma journal_mode=delete")));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8 * 4096);
        if (damage == QLatin1String("truncate")) {
            QVERIFY(file.resize(file.size() / 2));
        } else {
            file.seek(2 * 4096);
            file.write(QByteArray(4096, '\xff'));
        }
    }
    const QStringList before = QDir(besideProgram(QString())).entryList({QStringLiteral("damaged-*")});

    InboxPtr inbox(new RegistrationInbox(path, databases));
    LogRecorder log(inbox.get());
    const RegistrationInbox::Contents contents = inbox->recover();
    QVERIFY(contents.lists.isEmpty());
    QCOMPARE(log.countStarting(QStringLiteral("2 The registration store %1 is damaged (").arg(path)), 1);
    const QStringList aside
        = QDir(besideProgram(QString())).entryList({QStringLiteral("damaged-%1.inbox.db3.damaged-*").arg(damage)});
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFileInfo(besideProgram(aside.first())).size() > 0);
    Client client(inbox.get());
    Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
    emit client.store(this, 1, regList(0, 1));
    QTRY_COMPARE(stored.count(), 1);
    QVERIFY(stored.last(3).toBool());
    QVERIFY(stored.last(2).toLongLong() > contents.highest);
}

// While nothing can be written, every store is refused (the terminal keeps its registrations), with one ERROR;
// once space returns the store takes blocks again and says so.
void TestRegistrationInbox::fullDiskRefusesUntilSpaceReturns()
{
    const QString path = inboxFile(QStringLiteral("full"));
    InboxPtr inbox(new RegistrationInbox(path, databases));
    inbox->recover();
    LogRecorder log(inbox.get());
    Client client(inbox.get());
    Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
    emit client.store(this, 0, regList(0, 1));
    QTRY_COMPARE(stored.count(), 1);

    // A file size limit stands for the full disk: a write past it fails as a full disk's does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    for (int i = 1; i <= 5; ++i)
        emit client.store(this, quint64(i), regList(i * 100, 100));
    QTRY_COMPARE(stored.count(), 6);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    for (int i = 1; i <= 5; ++i)
        QVERIFY(!stored.calls.at(i).at(3).toBool());
    QCOMPARE(log.countStarting(QStringLiteral("2 The registration store cannot write (")), 1);

    emit client.store(this, 6, regList(0, 1));
    QTRY_COMPARE(stored.count(), 7);
    QVERIFY(stored.last(3).toBool());
    QTRY_VERIFY(log.lines().contains(QStringLiteral("4 The registration store writes again.")));
}

// Handed rows are recorded in the commit that stores their registrations, answered in order with rising
// numbers; the records are there when the answer comes, stay over a restart until forgotten, and an
// unreadable row is recorded and kept aside but never stored as a registration.
void TestRegistrationInbox::handedRowsRecordedWithTheirRegistrations()
{
    const QString path = inboxFile(QStringLiteral("handed"));
    const QString giver = QStringLiteral("giver");
    const QString other = QStringLiteral("other");
    const HandedRow unreadable {QStringLiteral("row:7"), QStringLiteral("not a registration"), false};
    Records expected = records(handedRows(0, 5));
    expected.insert(unreadable.key, unreadable.raw);
    qint64 first = 0;
    {
        InboxPtr inbox(new RegistrationInbox(path, databases));
        inbox->recover();
        Client client(inbox.get());
        Recorder answered(inbox.get(), &RegistrationInbox::sigHandedStored);
        int unrecordedAtAnswer = 0;
        connect(
            inbox.get(), &RegistrationInbox::sigHandedStored, this, [&](QObject*, quint64, RegistrationList numbered) {
                for (const Registration& reg : numbered.list()) {
                    const QString key = QStringLiteral("seq:%1").arg(lineNumber(reg.raw()));
                    unrecordedAtAnswer += !inbox->handed(giver).contains(key) && !inbox->handed(other).contains(key);
                }
            });

        emit client.storeHanded(this, 0, giver, regList(0, 2), handedRows(0, 2) << unreadable);
        // By name, as a caller wired across libraries queues it: the types are registered.
        QVERIFY(QMetaObject::invokeMethod(inbox.get(), "storeHanded", Qt::QueuedConnection, Q_ARG(QObject*, this),
            Q_ARG(quint64, 1), Q_ARG(QString, giver), Q_ARG(RegistrationList, RegistrationList()),
            Q_ARG(QVector<HandedRow>, QVector<HandedRow>())));
        emit client.storeHanded(this, 2, giver, regList(2, 3), handedRows(2, 3));
        // The same key from another service is another row.
        emit client.storeHanded(this, 3, other, regList(0, 1), handedRows(0, 1));
        QTRY_COMPARE(answered.count(), 4);
        QCOMPARE(unrecordedAtAnswer, 0);

        const QList<int> lines {0, 1, -1, 2, 3, 4, 0};
        first = answered.calls.first().at(2).value<RegistrationList>().at(0).seq();
        qint64 next = first;
        for (int i = 0; i < answered.count(); ++i) {
            const QVariantList& call = answered.calls.at(i);
            QCOMPARE(call.at(1).toULongLong(), quint64(i));
            QVERIFY(call.at(3).toBool());
            const RegistrationList numbered = call.at(2).value<RegistrationList>();
            QCOMPARE(numbered.termIdx(), -1);
            for (const Registration& reg : numbered.list())
                QCOMPARE(reg.seq(), next++);
        }
        QCOMPARE(next, first + 6);
        QList<QVariantList> stored;
        for (int n : {0, 1, 2, 3, 4, 0})
            stored << QVariantList {-1, 0, regList(n, 1).at(0).raw()};
        QCOMPARE(SqlFile(path).rows(QStringLiteral("select termidx, block, rawreg from Inbox order by seq")), stored);
        QCOMPARE(SqlFile(path).rows(QStringLiteral("select source, key, rawreg from Unreadable")),
            (QList<QVariantList> {{giver, unreadable.key, unreadable.raw}}));
        QCOMPARE(inbox->handed(giver), expected);
        QCOMPARE(inbox->handed(other), records(handedRows(0, 1)));

        // Qt copies a QStringList into a queued call inside its own library, where ThreadSanitizer cannot see
        // the hand-over; the copy the signal's argument makes of a named list is one it sees.
        const QStringList forgotten {QStringLiteral("seq:0"), unreadable.key};
        emit client.forgetHanded(giver, forgotten);
        for (const QString& key : forgotten)
            expected.remove(key);
        QTRY_COMPARE(inbox->handed(giver), expected);
    }
    InboxPtr again(new RegistrationInbox(path, databases));
    QCOMPARE(seqs(again->recover().lists), range(first, first + 5));
    QCOMPARE(again->handed(giver), expected);
    QCOMPARE(again->handed(other), records(handedRows(0, 1)));
    // What could not be read stays aside for the operator when the giver forgets it.
    QCOMPARE(SqlFile(path).rows(QStringLiteral("select count(*) from Unreadable")), (QList<QVariantList> {{1}}));
}

// A handed store that waited past the deadline is refused with nothing of it written: the giver sends the
// rows again, and neither the registrations nor their records may be there twice.
void TestRegistrationInbox::lateHandedStoreWritesNothing()
{
    const QString path = inboxFile(QStringLiteral("handed-late"));
    const QString giver = QStringLiteral("giver");
    InboxPtr inbox(new RegistrationInbox(path, databases));
    inbox->recover();
    Client client(inbox.get());
    Recorder answered(inbox.get(), &RegistrationInbox::sigHandedStored);
    // The gate holds the store's thread until everything is queued in this order; then the store's thread is
    // kept busy past the deadline between the first store and its commit, as a stalled disk would.
    QSemaphore gate;
    QMetaObject::invokeMethod(
        inbox.get(), [&gate] { gate.acquire(); }, Qt::QueuedConnection);
    emit client.storeHanded(this, 0, giver, regList(0, 2), handedRows(0, 2));
    QMetaObject::invokeMethod(
        inbox.get(),
        [] {
            QElapsedTimer busy;
            busy.start();
            while (!busy.hasExpired(RegistrationInbox::StoreDeadlineMs))
                QThread::msleep(10);
        },
        Qt::QueuedConnection);
    emit client.storeHanded(this, 1, giver, regList(2, 1), handedRows(2, 1));
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 10000);

    QCOMPARE(answered.calls.at(0).at(1).toULongLong(), quint64(0));
    QVERIFY(!answered.calls.at(0).at(3).toBool());
    QVERIFY(answered.calls.at(1).at(3).toBool());
    QCOMPARE(SqlFile(path).rows(QStringLiteral("select rawreg from Inbox")),
        (QList<QVariantList> {{regList(2, 1).at(0).raw()}}));
    QCOMPARE(SqlFile(path).rows(QStringLiteral("select key from Handed")),
        (QList<QVariantList> {{QStringLiteral("seq:2")}}));
    QCOMPARE(inbox->handed(giver), records(handedRows(2, 1)));
}

void TestRegistrationInbox::addedTargetHoldsRows_data()
{
    // Offsets from the first of ten stored numbers; the database A reports all ten.
    QTest::addColumn<int>("recovered"); // the target's mark in the file, -1 for none
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("keptFrom");
    QTest::addColumn<QList<int>>("recorded"); // the target's marks recorded on adding it
    QTest::addRow("added mark holds") << -1 << 3 << 4 << QList<int> {3};
    QTest::addRow("higher mark of the file holds") << 6 << 2 << 7 << QList<int> {};
    QTest::addRow("lower mark of the file yields") << 1 << 4 << 5 << QList<int> {4};
}

// A target added while the store runs keeps what lies above its mark, however far the databases have
// come, until it reports delivered itself; adding a known name changes nothing.
void TestRegistrationInbox::addedTargetHoldsRows()
{
    QFETCH(int, recovered);
    QFETCH(int, added);
    QFETCH(int, keptFrom);
    QFETCH(QList<int>, recorded);
    const QString path
        = inboxFile(QStringLiteral("target-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    const QString target = QStringLiteral("client:console");
    const QStringList onlyA {QStringLiteral("A")};
    qint64 first = 0;
    {
        InboxPtr inbox(new RegistrationInbox(path, onlyA));
        inbox->recover();
        Client client(inbox.get());
        Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
        Recorder marks(inbox.get(), &RegistrationInbox::sigMarksRecorded);
        emit client.store(this, 0, regList(0, 10));
        QTRY_COMPARE(stored.count(), 1);
        first = stored.last(2).toLongLong();
        if (recovered >= 0) {
            emit client.delivered(target, first + recovered);
            QTRY_COMPARE(marks.count(), 1);
        }
    }
    {
        InboxPtr inbox(new RegistrationInbox(path, onlyA));
        inbox->recover();
        Client client(inbox.get());
        Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
        Recorder marks(inbox.get(), &RegistrationInbox::sigMarksRecorded);
        // Added while the store's thread runs.
        emit client.store(this, 1, RegistrationList());
        QTRY_COMPARE(stored.count(), 1);
        inbox->addTarget(target, first + added);
        inbox->addTarget(target, first + 8);
        emit client.delivered(QStringLiteral("A"), first + 9);
        QTRY_VERIFY(recordedNames(marks).contains(QStringLiteral("A")));
        QList<int> targetMarks;
        for (const QVariantList& call : qAsConst(marks.calls)) {
            if (call.at(0).toString() == target)
                targetMarks << int(call.at(1).toLongLong() - first);
        }
        QCOMPARE(targetMarks, recorded);
        QCOMPARE(fileSeqs(path), range(first + keptFrom, first + 9));

        emit client.delivered(target, first + 7);
        QTRY_COMPARE(recordedNames(marks).count(target), recorded.size() + 1);
        QCOMPARE(fileSeqs(path), range(first + 8, first + 9));
    }
    InboxPtr again(new RegistrationInbox(path, onlyA));
    const RegistrationInbox::Contents contents = again->recover();
    QCOMPARE(contents.marks.value(target), first + 7);
    QCOMPARE(contents.marks.value(QStringLiteral("A")), first + 9);
}

// A target removed holds nothing more, its mark leaves the file, and one added again counts from its new mark.
void TestRegistrationInbox::removedTargetKeepsNothing()
{
    const QString path = inboxFile(QStringLiteral("removed-target"));
    const QString target = QStringLiteral("client:older");
    const QStringList onlyA {QStringLiteral("A")};
    qint64 first = 0;
    {
        InboxPtr inbox(new RegistrationInbox(path, onlyA));
        inbox->recover();
        Client client(inbox.get());
        Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
        Recorder marks(inbox.get(), &RegistrationInbox::sigMarksRecorded);
        inbox->addTarget(target, 0);
        emit client.store(this, 0, regList(0, 10));
        QTRY_COMPARE(stored.count(), 1);
        first = stored.last(2).toLongLong();
        emit client.delivered(QStringLiteral("A"), first + 9);
        emit client.delivered(target, first + 3);
        QTRY_COMPARE(recordedNames(marks).count(target), 1);
        QCOMPARE(fileSeqs(path), range(first + 4, first + 9));

        inbox->removeTarget(target);
        emit client.store(this, 1, RegistrationList());
        QTRY_COMPARE(stored.count(), 2);
        QTRY_COMPARE(fileSeqs(path), QList<qint64>());
    }
    {
        InboxPtr inbox(new RegistrationInbox(path, onlyA));
        QVERIFY(!inbox->recover().marks.contains(target));
        Client client(inbox.get());
        Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
        inbox->addTarget(target, first + 9);
        emit client.store(this, 0, regList(10, 2));
        QTRY_COMPARE(stored.count(), 1);
        emit client.delivered(QStringLiteral("A"), first + 11);
        QTRY_COMPARE(fileSeqs(path), range(first + 10, first + 11));
    }
    InboxPtr again(new RegistrationInbox(path, onlyA));
    QCOMPARE(again->recover().marks.value(target), first + 9);
}

// With no target at all nothing needs a registration once its commit is answered; a target added then
// keeps what comes after its mark.
void TestRegistrationInbox::withoutTargetsNothingIsKept()
{
    const QString path = inboxFile(QStringLiteral("no-target"));
    InboxPtr inbox(new RegistrationInbox(path, {}));
    inbox->recover();
    Client client(inbox.get());
    Recorder stored(inbox.get(), &RegistrationInbox::sigStored);
    Recorder handed(inbox.get(), &RegistrationInbox::sigHandedStored);
    Recorder marks(inbox.get(), &RegistrationInbox::sigMarksRecorded);
    for (int i = 0; i < 3; ++i)
        emit client.store(this, quint64(i), regList(10 * i, 10));
    emit client.storeHanded(this, 3, QStringLiteral("giver"), regList(30, 2), handedRows(30, 2));
    QTRY_COMPARE(stored.count() + handed.count(), 4);
    QVERIFY(handed.last(3).toBool());
    const qint64 last = handed.last(2).value<RegistrationList>().at(1).seq();
    QTRY_COMPARE(fileSeqs(path), QList<qint64>());

    inbox->addTarget(QStringLiteral("client:console"), last);
    emit client.store(this, 4, regList(40, 2));
    QTRY_COMPARE(stored.count(), 4);
    // A commit that would delete what nobody needs.
    emit client.delivered(QStringLiteral("elsewhere"), 1);
    QTRY_VERIFY(recordedNames(marks).contains(QStringLiteral("elsewhere")));
    QCOMPARE(fileSeqs(path), range(last + 1, last + 2));
}

using Step = std::function<void(DeliveryMark&)>;
Q_DECLARE_METATYPE(Step)

void TestRegistrationInbox::deliveryMark_data()
{
    QTest::addColumn<Step>("steps");
    QTest::addColumn<qint64>("mark");
    QTest::addRow("durable writes") << Step([](DeliveryMark& m) {
        m.handled(11);
        m.handled(12);
    }) << qint64(12);
    QTest::addRow("waits for the commit") << Step([](DeliveryMark& m) {
        m.inTransaction(11);
        m.handled(12);
    }) << qint64(10);
    QTest::addRow("committed") << Step([](DeliveryMark& m) {
        m.inTransaction(11);
        m.handled(12);
        m.committed();
    }) << qint64(12);
    QTest::addRow("buffer commit of a later write") << Step([](DeliveryMark& m) {
        m.toBuffer(11, 1);
        m.toBuffer(12, 2);
        m.bufferCommitted(1);
    }) << qint64(11);
    // A failed commit sends its rows to the buffer after a later one was sent there: the buffer's commit of
    // the later write settles nothing before it.
    QTest::addRow("failed commit behind a buffered row") << Step([](DeliveryMark& m) {
        m.inTransaction(11);
        m.toBuffer(12, 1);
        m.bufferCommitted(1);
        m.transactionToBuffer(2);
    }) << qint64(10);
    QTest::addRow("failed commit settled by the buffer") << Step([](DeliveryMark& m) {
        m.inTransaction(11);
        m.toBuffer(12, 1);
        m.transactionToBuffer(2);
        m.committed();
        m.bufferCommitted(2);
    }) << qint64(12);
    QTest::addRow("leftover below the mark") << Step([](DeliveryMark& m) {
        m.toBuffer(9, 1);
        m.handled(11);
    }) << qint64(11);
}

// How far a database has everything: the lowest registration not yet durable anywhere bounds it.
void TestRegistrationInbox::deliveryMark()
{
    QFETCH(Step, steps);
    QFETCH(qint64, mark);
    DeliveryMark delivery;
    delivery.start(10);
    steps(delivery);
    QCOMPARE(delivery.mark(), mark);
}

LEDGER_TEST_MAIN(TestRegistrationInbox)
#include "tst_registrationinbox.moc"
