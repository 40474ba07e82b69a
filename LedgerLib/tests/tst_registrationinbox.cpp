#include "deliverymark_p.h"
#include "ledgertest.h"
#include "registrationinbox.h"

#include <QDir>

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
    }

signals:
    void store(QObject* origin, quint64 ticket, RegistrationList list);
    void delivered(QString name, qint64 seq);
};

class TestRegistrationInbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        JournalLibInitializer::init();
    }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void storesNumbersAndForgetsDelivered();
    void damagedFileRenamedAside_data();
    void damagedFileRenamedAside();
    void fullDiskRefusesUntilSpaceReturns();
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
