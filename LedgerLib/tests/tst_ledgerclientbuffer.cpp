#include "clientbuffer.h"
#include "ledgertest.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <climits>

#include <memory>

using namespace LedgerTest;

namespace {

struct EndBuffer
{
    void operator()(ClientBuffer* buffer) const
    {
        buffer->stop();
        delete buffer;
    }
};
using BufferPtr = std::unique_ptr<ClientBuffer, EndBuffer>;

QString bufferFile(const QString& name)
{
    return besideProgram(QStringLiteral("buff%1.db3").arg(name));
}

// The rows of the file as another program sees them: what the buffer committed.
QList<QVariantList> fileRows(const QString& name)
{
    return SqlFile(bufferFile(name)).rows(QStringLiteral("select ROWID, rawreg, seq from Regs order by ROWID"));
}

QStringList raws(const QList<Registration>& regs)
{
    QStringList texts;
    for (const Registration& reg : regs)
        texts << reg.raw();
    return texts;
}

RegistrationList numbered(int first, int count, qint64 firstSeq)
{
    RegistrationList list;
    for (int n = first; n < first + count; ++n) {
        Registration reg(rawLine(n), -1);
        reg.setSeq(firstSeq + n - first);
        list.append(reg);
    }
    return list;
}

} // namespace

// Stands for the service: it feeds the buffer, opens and closes the client's delivery and passes on the
// client's acknowledgements. Everything the buffer says arrives in one timeline, in the order it was said.
class Service : public QObject
{
    Q_OBJECT

public:
    explicit Service(ClientBuffer* buffer)
        : m_buffer(buffer)
    {
        connect(this, &Service::regs, buffer, &DatabaseBuffer::onNewRegs);
        connect(this, &Service::open, buffer, &ClientBuffer::openDelivery);
        connect(this, &Service::close, buffer, &ClientBuffer::closeDelivery);
        connect(this, &Service::ack, buffer, &ClientBuffer::onAck);
        connect(this, &Service::inDoubt, buffer, &ClientBuffer::setInDoubt);
        connect(this, &Service::marksRecorded, buffer, &ClientBuffer::onMarksRecorded);
        connect(this, &Service::countRequest, buffer, &DatabaseBuffer::onBufferCountRequest);
        connect(buffer, &DatabaseBuffer::sigLogWrite, this, [this](int level, const QString& text) {
            timeline << QString::number(level) + QLatin1Char(' ') + text.section(QStringLiteral(" ["), 0, -2);
        });
        connect(buffer, &ClientBuffer::sigClientRows, this, [this](const RegistrationList& rows, const QString& id) {
            sent += rows.list();
            timeline << QStringLiteral("rows %1 %2").arg(id, raws(rows.list()).join(QLatin1Char(',')));
        });
        connect(buffer, &ClientBuffer::sigForgotten, this, [this](const QString&, qint64 rowid) {
            forgotten << rowid;
            timeline << QStringLiteral("forgotten %1").arg(rowid);
        });
        connect(buffer, &ClientBuffer::sigDelivered, this, [this](const QString& target, qint64 seq) {
            delivered << seq;
            timeline << QStringLiteral("delivered %1 %2").arg(target).arg(seq);
        });
        connect(
            buffer, &DatabaseBuffer::sigWritesCommitted, this, [this](quint64 writes) { committedWrites = writes; });
    }

    // Waits until the buffer has handled everything sent before: the count answer comes after it.
    void settle()
    {
        Recorder answers(m_buffer, &DatabaseBuffer::sigBufferCountResponse);
        emit countRequest(QUuid::createUuid());
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 30000);
    }

    int count(const QString& line) const { return timeline.count(line); }
    int countStarting(const QString& start) const
    {
        return int(std::count_if(
            timeline.begin(), timeline.end(), [&start](const QString& line) { return line.startsWith(start); }));
    }

    QList<Registration> sent;
    QList<qint64> forgotten;
    QList<qint64> delivered;
    quint64 committedWrites = 0;
    QStringList timeline;

signals:
    void regs(RegistrationList regList);
    void open(QString clientID, int window);
    void close(QString clientID);
    void ack(QString clientID, qint64 rowid);
    void inDoubt(qint64 mark, qint64 upTo);
    void marksRecorded(QString target, qint64 seq);
    void countRequest(QUuid clientUuid);

private:
    ClientBuffer* m_buffer;
};

class tst_ClientBuffer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        JournalLibInitializer::init();
    }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void sendsCommittedRowsWithinTheWindow_data();
    void sendsCommittedRowsWithinTheWindow();
    void acknowledgedRowsAreForgottenOnceCommitted();
    void refusedAcknowledgementChangesNothing_data();
    void refusedAcknowledgementChangesNothing();
    void reopenedDeliveryResendsFromTheOldest();
    void inDoubtNumbersFoundAreNotStoredAgain();
    void acknowledgedNumbersAreNotStoredAgain();
    void deliveredMarkRisesWithCommits();

private:
    // A buffer of a name of its own with an empty file.
    static BufferPtr makeBuffer(const QString& name, int retryMs = DatabaseBuffer::RetryMs);
};

BufferPtr tst_ClientBuffer::makeBuffer(const QString& name, int retryMs)
{
    QFile::remove(bufferFile(name));
    return BufferPtr(new ClientBuffer(name, retryMs));
}

void tst_ClientBuffer::sendsCommittedRowsWithinTheWindow_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("rows");
    QTest::addRow("three") << 3 << 3 << 8;
    QTest::addRow("none asked is one") << 0 << 1 << 3;
    QTest::addRow("beyond the most") << 5000 << ClientBuffer::MaxWindow << ClientBuffer::MaxWindow + 40;
}

// The rows come while the delivery is open; each goes out only after a commit that follows its write, the
// window is never exceeded and fills again as far as each acknowledgement allows.
void tst_ClientBuffer::sendsCommittedRowsWithinTheWindow()
{
    QFETCH(int, asked);
    QFETCH(int, window);
    QFETCH(int, rows);
    const QString id = QStringLiteral("Window") + QString::number(asked);
    BufferPtr buffer = makeBuffer(id);
    Service service(buffer.get());
    emit service.open(QStringLiteral("Other"), asked);
    emit service.open(id, asked);
    const RegistrationList all = numbered(0, rows, 100);
    quint64 lists = 0;
    for (int first = 0; first < rows; first += 100, ++lists)
        emit service.regs(numbered(first, qMin(100, rows - first), 100 + first));
    QTRY_COMPARE(service.committedWrites, lists);

    int acknowledged = 0;
    while (acknowledged < rows) {
        const int expected = qMin(rows, acknowledged + window);
        QTRY_COMPARE(service.sent.size(), expected);
        service.settle();
        QCOMPARE(service.sent.size(), expected);
        // The middle one of those outstanding, so that one acknowledgement takes several rows.
        acknowledged += (expected - acknowledged + 1) / 2;
        const qint64 rowid = service.sent.at(acknowledged - 1).rowid();
        emit service.ack(id, rowid);
        QTRY_COMPARE(service.forgotten.isEmpty() ? -1 : service.forgotten.last(), rowid);
    }
    QCOMPARE(raws(service.sent), raws(all.list()));
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(service.sent.at(i).seq(), qint64(100 + i));
        QVERIFY(i == 0 || service.sent.at(i).rowid() > service.sent.at(i - 1).rowid());
    }
    QCOMPARE(fileRows(id), QList<QVariantList>());

    // Each row was written, and a commit followed, before the rows that carried it went out.
    const QString prefix = QStringLiteral("4 [buff%1] ").arg(id);
    const QString wrote = prefix + QStringLiteral("wrote ");
    QHash<QString, int> writtenAt;
    int lastCommit = -1;
    int checked = 0;
    for (int i = 0; i < service.timeline.size(); ++i) {
        const QString& line = service.timeline.at(i);
        if (line.startsWith(wrote))
            writtenAt.insert(line.mid(wrote.size()).section(QLatin1Char(' '), 0, 0), i);
        else if (line == prefix + QStringLiteral("Commit transaction"))
            lastCommit = i;
        else if (line.startsWith(QStringLiteral("rows %1 ").arg(id))) {
            for (const QString& raw : line.section(QLatin1Char(' '), 2).split(QLatin1Char(','))) {
                QVERIFY2(writtenAt.value(raw, INT_MAX) < lastCommit, qPrintable(raw));
                ++checked;
            }
        }
    }
    QCOMPARE(checked, rows);
    QCOMPARE(service.count(QStringLiteral("4 [buff%1] Ignoring client 'Other'").arg(id)), 1);
}

// The client's acknowledgement deletes the rows up to it, and they are said to be forgotten only after the
// deletion is committed: another connection no longer finds them by then.
void tst_ClientBuffer::acknowledgedRowsAreForgottenOnceCommitted()
{
    const QString id = QStringLiteral("Forget");
    BufferPtr buffer = makeBuffer(id);
    Service service(buffer.get());
    emit service.regs(regList(0, 5));
    emit service.open(id, 10);
    QTRY_COMPARE(service.sent.size(), 5);
    const qint64 third = service.sent.at(2).rowid();
    emit service.ack(id, third);
    QTRY_COMPARE(service.forgotten, QList<qint64> {third});
    QStringList left;
    for (const QVariantList& row : fileRows(id))
        left << row.at(0).toString() + QLatin1Char(' ') + row.at(1).toString();
    QCOMPARE(left,
        (QStringList {QStringLiteral("%1 %2").arg(service.sent.at(3).rowid()).arg(service.sent.at(3).raw()),
            QStringLiteral("%1 %2").arg(service.sent.at(4).rowid()).arg(service.sent.at(4).raw())}));

    const QString prefix = QStringLiteral("4 [buff%1] ").arg(id);
    const int deleted = service.timeline.indexOf(prefix + QStringLiteral("deleted row ID %1").arg(third));
    const int said = service.timeline.indexOf(QStringLiteral("forgotten %1").arg(third));
    QVERIFY(deleted >= 0);
    QVERIFY(service.timeline.mid(deleted, said - deleted).contains(prefix + QStringLiteral("Commit transaction")));
    for (const Registration& reg : service.sent.mid(0, 2))
        QVERIFY(service.timeline.indexOf(prefix + QStringLiteral("deleted row ID %1").arg(reg.rowid())) < said);
}

void tst_ClientBuffer::refusedAcknowledgementChangesNothing_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    // Rows 0 to 3 went out and row 1 was acknowledged; row 4 is the ROWID above them.
    QTest::addRow("never sent") << 4 << "never sent";
    QTest::addRow("twice") << 1 << "acknowledged already";
    QTest::addRow("below an earlier acknowledgement") << 0 << "acknowledged already";
}

void tst_ClientBuffer::refusedAcknowledgementChangesNothing()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    const QString id = QStringLiteral("Refuse");
    BufferPtr buffer = makeBuffer(id);
    Service service(buffer.get());
    emit service.regs(numbered(0, 4, 1));
    emit service.open(id, 10);
    QTRY_COMPARE(service.sent.size(), 4);
    emit service.ack(id, service.sent.at(1).rowid());
    QTRY_COMPARE(service.forgotten.size(), 1);
    service.settle();
    const QList<QVariantList> before = fileRows(id);
    QCOMPARE(before.size(), 2);

    const qint64 rowid = row < service.sent.size() ? service.sent.at(row).rowid() : service.sent.last().rowid() + 1;
    const int refusedAt = service.timeline.size();
    emit service.ack(id, rowid);
    service.settle();
    QCOMPARE(fileRows(id), before);
    QCOMPARE(service.countStarting(QStringLiteral("2 ")), 1);
    QCOMPARE(service.count(QStringLiteral("2 [buff%1] Client '%1' acknowledged row %2, %3: nothing changed")
                               .arg(id)
                               .arg(rowid)
                               .arg(text)),
        1);

    // The window is as it was: the rows outstanding are still taken, and nothing was deleted meanwhile.
    emit service.ack(id, service.sent.last().rowid());
    QTRY_COMPARE(service.forgotten.size(), 2);
    const QStringList after = service.timeline.mid(refusedAt);
    const QString deleted = QStringLiteral("4 [buff%1] deleted row ID ").arg(id);
    QCOMPARE(after.filter(deleted),
        (QStringList {deleted + QString::number(service.sent.at(2).rowid()),
            deleted + QString::number(service.sent.at(3).rowid())}));
    QCOMPARE(fileRows(id), QList<QVariantList>());
    QCOMPARE(service.sent.size(), 4);
}

// A delivery that ends leaves its unacknowledged rows in the buffer; the next one sends them again from the
// oldest, then what came meanwhile. Once everything is acknowledged the emptied file numbers rows from 1 again,
// and those are sent and acknowledged as well.
void tst_ClientBuffer::reopenedDeliveryResendsFromTheOldest()
{
    const QString id = QStringLiteral("Reopen");
    BufferPtr buffer = makeBuffer(id);
    Service service(buffer.get());
    emit service.regs(regList(0, 5));
    emit service.open(id, 2);
    QTRY_COMPARE(service.sent.size(), 2);
    emit service.ack(id, service.sent.at(0).rowid());
    QTRY_COMPARE(service.sent.size(), 3);
    emit service.close(id);
    emit service.regs(regList(5, 1));
    QTRY_COMPARE(service.committedWrites, quint64(2));
    service.settle();
    QCOMPARE(service.sent.size(), 3);

    emit service.open(id, 10);
    QTRY_COMPARE(service.sent.size(), 8);
    QCOMPARE(raws(service.sent.mid(3)), raws(regList(1, 5).list()));
    QCOMPARE(service.sent.at(3).rowid(), service.sent.at(1).rowid());
    emit service.ack(id, service.sent.last().rowid());
    QTRY_COMPARE(service.forgotten.size(), 2);
    QCOMPARE(fileRows(id), QList<QVariantList>());

    emit service.regs(regList(6, 1));
    QTRY_COMPARE(service.sent.size(), 9);
    QCOMPARE(service.sent.last().rowid(), qint64(1));
    emit service.ack(id, 1);
    QTRY_COMPARE(service.forgotten.last(), qint64(1));
    QCOMPARE(fileRows(id), QList<QVariantList>());
}

// The store's replay after a restart may hold registrations that reached the file before the store recorded
// the buffer's mark: those found by their number are not stored a second time.
void tst_ClientBuffer::inDoubtNumbersFoundAreNotStoredAgain()
{
    const QString id = QStringLiteral("Doubt");
    {
        BufferPtr buffer = makeBuffer(id);
        Service service(buffer.get());
        emit service.regs(numbered(0, 3, 10));
        QTRY_COMPARE(service.committedWrites, quint64(1));
    }
    BufferPtr buffer(new ClientBuffer(id));
    Service service(buffer.get());
    emit service.inDoubt(9, 13);
    emit service.regs(numbered(0, 4, 10));
    emit service.regs(numbered(4, 1, 14));
    QTRY_COMPARE(service.committedWrites, quint64(2));
    QStringList stored;
    QList<qint64> seqs;
    for (const QVariantList& row : fileRows(id)) {
        stored << row.at(1).toString();
        seqs << row.at(2).toLongLong();
    }
    QCOMPARE(stored, raws(regList(0, 5).list()));
    QCOMPARE(seqs, (QList<qint64> {10, 11, 12, 13, 14}));
    QCOMPARE(service.countStarting(QStringLiteral("4 [buff%1] already holds ").arg(id)), 3);
    QTRY_COMPARE(service.delivered.last(), qint64(14));
    QCOMPARE(SqlFile(bufferFile(id)).rows(QStringLiteral("select name from sqlite_master where type = 'index'")),
        QList<QVariantList> {{QStringLiteral("RegsSeq")}});
}

// A restart after the client acknowledged rows, but before the store recorded that the buffer had them: the
// store hands them over again, and what the client took is neither stored nor sent a second time. Once the
// store has recorded the mark, the buffer no longer keeps their numbers.
void tst_ClientBuffer::acknowledgedNumbersAreNotStoredAgain()
{
    const QString id = QStringLiteral("Taken");
    const QString acknowledged = QStringLiteral("select seq from Acknowledged order by seq");
    {
        BufferPtr buffer = makeBuffer(id);
        Service service(buffer.get());
        emit service.regs(numbered(0, 3, 10));
        emit service.open(id, 10);
        QTRY_COMPARE(service.sent.size(), 3);
        emit service.ack(id, service.sent.at(1).rowid());
        QTRY_COMPARE(service.forgotten.size(), 1);
        QCOMPARE(SqlFile(bufferFile(id)).rows(acknowledged), (QList<QVariantList> {{10}, {11}}));
    }
    BufferPtr buffer(new ClientBuffer(id));
    Service service(buffer.get());
    emit service.inDoubt(9, 12);
    emit service.regs(numbered(0, 4, 10));
    emit service.open(id, 10);
    QTRY_COMPARE(service.sent.size(), 2);
    service.settle();
    QCOMPARE(raws(service.sent), raws(regList(2, 2).list()));
    QCOMPARE(service.countStarting(QStringLiteral("4 [buff%1] already holds ").arg(id)), 3);

    emit service.marksRecorded(QStringLiteral("client:Other"), 12);
    emit service.marksRecorded(ClientBuffer::targetName(id), 10);
    emit service.ack(id, service.sent.at(0).rowid());
    QTRY_COMPARE(service.forgotten.size(), 1);
    QCOMPARE(SqlFile(bufferFile(id)).rows(acknowledged), (QList<QVariantList> {{11}, {12}}));
}

// The store learns the highest number committed, once every registration sent is in the file: not while the
// file cannot be used, not again for rows without a number.
void tst_ClientBuffer::deliveredMarkRisesWithCommits()
{
    const QString id = QStringLiteral("Marks");
    QVERIFY(QDir().mkpath(bufferFile(id)));
    BufferPtr buffer(new ClientBuffer(id, 100));
    Service service(buffer.get());
    emit service.regs(numbered(0, 2, 5));
    service.settle();
    QCOMPARE(service.countStarting(QStringLiteral("3 [buff%1] holding ").arg(id)), 2);
    QCOMPARE(service.delivered, QList<qint64>());

    QVERIFY(QDir(bufferFile(id)).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(service.delivered, QList<qint64> {6}, 60000);
    const int said = service.timeline.indexOf(QStringLiteral("delivered client:%1 6").arg(id));
    QVERIFY(service.timeline.mid(0, said).contains(QStringLiteral("4 [buff%1] Commit transaction").arg(id)));

    emit service.regs(regList(2, 1));
    QTRY_COMPARE(service.committedWrites, quint64(2));
    service.settle();
    QCOMPARE(service.delivered, QList<qint64> {6});
    emit service.regs(numbered(3, 1, 7));
    QTRY_COMPARE(service.delivered, (QList<qint64> {6, 7}));
    QCOMPARE(service.countStarting(QStringLiteral("2 ")), 1);
}

LEDGER_TEST_MAIN(tst_ClientBuffer)
#include "tst_ledgerclientbuffer.moc"
