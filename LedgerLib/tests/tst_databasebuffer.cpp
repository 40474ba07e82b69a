/*
 * Drives DatabaseBuffer and DatabaseBufferCamera purely through signals and checks what comes
 * back: answers caught by a Recorder, log lines, and rows read from the SQLite file on a
 * connection of the test's own. A test makes a buffer, joins an Owner to it, creates its recorders
 * and only then emits, since a recorder sees nothing sent before it exists. Answers arrive later,
 * so results are waited for with the QTRY macros, and the absence of a result is checked only
 * after settle(). Rows may be counted before they reach the file, so file contents are polled, or
 * read after the buffer has been ended. Files are found by buffer name and outlive a test, which
 * is why tests that reuse a name or need row IDs from 1 remove the file first.
 */
#include "databasebuffer.h"
#include "databasebuffercamera.h"
#include "ledgertest.h"

#include <QDir>
#include <QFile>

#include <memory>

using namespace LedgerTest;

namespace {

// Ends the buffer's worker first, as its owners do, so that it has taken everything sent to it.
struct EndBuffer
{
    // unique_ptr calls this only for a pointer that is not null. A camera buffer is deleted here
    // through its base type, which works because QObject's destructor is virtual.
    void operator()(DatabaseBuffer* buffer) const
    {
        buffer->stop();
        delete buffer;
    }
};
using BufferPtr = std::unique_ptr<DatabaseBuffer, EndBuffer>;

// Must build the same file name as the buffer does: the name Durable gives buffDurable.db3.
QString bufferFile(const QString& name)
{
    return besideProgram(QStringLiteral("buff%1.db3").arg(name));
}

// Reads over a separate connection, so it sees committed rows only. Callers poll it or end the
// buffer first. ROWID order is the order of storing, as long as new rows get higher IDs than those
// still there.
QStringList storedTexts(const QString& name)
{
    QStringList texts;
    for (const QVariantList& row :
        SqlFile(bufferFile(name)).rows(QStringLiteral("select rawreg from Regs order by ROWID")))
        texts << row.at(0).toString();
    return texts;
}

// Keeps only the text and the order, leaving out row ID and store number, so that a list made in a
// test can be compared with the same list read back from a file.
QStringList raws(const RegistrationList& list)
{
    QStringList texts;
    for (const Registration& reg : list.list())
        texts << reg.raw();
    return texts;
}

} // namespace

// Stands for the owners of a buffer: a database, the service's client hand-over and a camera.
class Owner : public QObject
{
    Q_OBJECT

public:
    // Joins each signal to one buffer slot. Where the buffer has slots of the same name, qOverload
    // picks the one by argument types, for example onBufferRequest() for a database and
    // onBufferRequest(QString) for a client.
    explicit Owner(DatabaseBuffer* buffer)
    {
        connect(this, &Owner::regs, buffer, &DatabaseBuffer::onNewRegs);
        connect(this, &Owner::reg, buffer, qOverload<Registration>(&DatabaseBuffer::onNewReg));
        connect(this, &Owner::deleteRegs, buffer, &DatabaseBuffer::onDeleteRegs);
        connect(this, &Owner::deleteReg, buffer, qOverload<Registration>(&DatabaseBuffer::onDeleteReg));
        connect(this, &Owner::deleteClientReg, buffer, qOverload<QString, qint64>(&DatabaseBuffer::onDeleteReg));
        connect(this, &Owner::request, buffer, qOverload<>(&DatabaseBuffer::onBufferRequest));
        connect(this, &Owner::next, buffer, &DatabaseBuffer::onBufferNext);
        connect(this, &Owner::clientRequest, buffer, qOverload<QString>(&DatabaseBuffer::onBufferRequest));
        connect(this, &Owner::stopBuffering, buffer, &DatabaseBuffer::onStopBuffering);
        connect(this, &Owner::countRequest, buffer, &DatabaseBuffer::onBufferCountRequest);
        // Only a camera buffer has the slot that takes a picture. For a plain buffer the cast
        // gives null and emitting picture() reaches nothing.
        if (auto* camera = qobject_cast<DatabaseBufferCamera*>(buffer))
            connect(
                this, &Owner::picture, camera, qOverload<Registration, QByteArray>(&DatabaseBufferCamera::onNewReg));
    }

signals:
    void regs(RegistrationList regList);
    void reg(Registration reg);
    void deleteRegs(RegistrationList regList);
    void deleteReg(Registration reg);
    void deleteClientReg(QString clientID, qint64 rowid);
    void request();
    // The argument is the row ID of the last row of the chunk just taken: after rows 1 to 4 it is
    // 4. Another number makes the replay start again from the oldest row.
    void next(qint64 after);
    void clientRequest(QString clientID);
    void stopBuffering(QString clientID);
    void countRequest(QUuid clientUuid);
    void picture(Registration reg, QByteArray image);
};

class TestDatabaseBuffer : public QObject
{
    Q_OBJECT

private slots:
    // The guard goes in first, so that it is already there while the library is initialized.
    void initTestCase()
    {
        WarningGuard::install();
        JournalLibInitializer::init();
    }
    // QtTest calls this after each test function and, for functions with data, after each row, so
    // a warning counts against the case that raised it. The test's local buffers are gone by then,
    // so warnings from their ending are included.
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void storesRawTextsDurably();
    void replaysInRowidChunks();
    void replayReadsAheadInRowidOrder();
    void replayNotTakenStartsFromOldest_data();
    void replayNotTakenStartsFromOldest();
    void replayAfterEmptyingFindsReusedRowid();
    void keepsStoreNumbersAndCountsCommittedWrites();
    void handsOverOneRowPerAcknowledgement();
    void acknowledgementOfAnotherRowIsRefused_data();
    void acknowledgementOfAnotherRowIsRefused();
    void otherClientsAreOnlyLogged_data();
    void otherClientsAreOnlyLogged();
    void manualRegistrationSurvives();
    void unusableFileHoldsRows_data();
    void unusableFileHoldsRows();
    void nameWithSeparatorOpensNothing();
    void secondBufferOfANameWaits();
    void cameraPicturesOneAtATime();

private:
    // Waits until the buffer has handled everything sent before: the count answer comes after it.
    static void settle(Owner& owner, DatabaseBuffer* buffer);
};

// Relies on the buffer handling its signals in the order sent. The recorder is new on each call,
// so one answer is enough to wait for. On a timeout the macro returns from this function only: the
// test is marked as failed, but the caller carries on.
void TestDatabaseBuffer::settle(Owner& owner, DatabaseBuffer* buffer)
{
    Recorder answers(buffer, &DatabaseBuffer::sigBufferCountResponse);
    emit owner.countRequest(QUuid::createUuid());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 30000);
}

void TestDatabaseBuffer::storesRawTextsDurably()
{
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("Durable")));
    Owner owner(buffer.get());
    Recorder counts(buffer.get(), &DatabaseBuffer::sigBufferCountChange);
    Recorder responses(buffer.get(), &DatabaseBuffer::sigBufferResponse);
    LogRecorder log(buffer.get());

    // A quote mark would end an SQL string literal early, so this row shows that the text reaches
    // the file unchanged.
    QString quoted = rawLine(1);
    quoted[12] = QLatin1Char('\'');
    RegistrationList list = regList(0, 1);
    list.append(Registration(quoted, -1));
    list.append(Registration(rawLine(2), -1));
    // Makes sure the quote mark is still there after the text became a Registration. Without it
    // the later comparisons would prove nothing about quoting.
    QVERIFY(list.at(1).raw().contains(QLatin1Char('\'')));
    emit owner.regs(list);
    QTRY_COMPARE(counts.count(), 3);
    QCOMPARE(counts.calls, (QList<QVariantList> {{1}, {2}, {3}})); // one count for each insert

    emit owner.request();
    QTRY_COMPARE(responses.count(), 1);
    const RegistrationList back = responses.last(0).value<RegistrationList>();
    QCOMPARE(raws(back), raws(list));
    QVERIFY(back.block());
    // Row IDs must rise within a list, because the replay names its position by the last one.
    QVERIFY(back.at(0).rowid() < back.at(1).rowid() && back.at(1).rowid() < back.at(2).rowid());
    QVERIFY(log.lines().contains(QStringLiteral("4 [buffDurable] opened")));
    QVERIFY(log.lines().contains(
        QStringLiteral("4 [buffDurable] wrote %1 ('2024-03-05 07:08:00 00000002 1 3')").arg(list.at(2).raw())));

    // Ended at once: the rows are committed on the way out.
    buffer.reset();
    // Opened only after the buffer has ended, so there is no polling here: the rows must be there
    // at the first look.
    SqlFile file(bufferFile(QStringLiteral("Durable")));
    const QList<QVariantList> columns = file.rows(QStringLiteral("select name, type from pragma_table_info('Regs')"));
    QCOMPARE(columns,
        (QList<QVariantList> {
            {QStringLiteral("rawreg"), QStringLiteral("TEXT")}, {QStringLiteral("seq"), QStringLiteral("INTEGER")}}));
    QCOMPARE(storedTexts(QStringLiteral("Durable")), raws(list));

    // And a new buffer of the name finds them.
    BufferPtr again(new DatabaseBuffer(QStringLiteral("Durable")));
    Owner againOwner(again.get());
    Recorder againCounts(again.get(), &DatabaseBuffer::sigBufferCountResponse);
    // A null UUID is answered as well. This buffer has stored nothing itself, so the count of 3
    // can only come from the rows found in the file.
    emit againOwner.countRequest(QUuid());
    QTRY_COMPARE(againCounts.count(), 1);
    QCOMPARE(againCounts.last(1).toInt(), 3);
}

void TestDatabaseBuffer::replaysInRowidChunks()
{
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("Chunks")));
    Owner owner(buffer.get());
    Recorder counts(buffer.get(), &DatabaseBuffer::sigBufferCountChange);
    Recorder responses(buffer.get(), &DatabaseBuffer::sigBufferResponse);
    // Ten rows more than one chunk holds, so the replay needs exactly two requests: a full chunk
    // and then one of 10.
    const int total = DatabaseBuffer::ResponseChunk + 10;
    // Sends lists of up to 100, the last one cut to what is left: a total of 250 would go as 100,
    // 100 and 50.
    for (int first = 0; first < total; first += 100)
        emit owner.regs(regList(first, qMin(100, total - first)));

    // This replay uses request() alone. It reads from the oldest row each time, so every chunk has
    // to be deleted before the next is asked for, or the same rows would come again.
    QStringList replayed;
    while (replayed.size() < total) {
        const int asked = responses.count();
        emit owner.request();
        QTRY_COMPARE(responses.count(), asked + 1);
        const RegistrationList chunk = responses.last(0).value<RegistrationList>();
        QVERIFY(chunk.block());
        QCOMPARE(chunk.count(), qMin(DatabaseBuffer::ResponseChunk, total - replayed.size()));
        replayed += raws(chunk);
        emit owner.deleteRegs(chunk);
        // The last count reported must match what is left: 10 after the first chunk and 0 after
        // the second.
        QTRY_COMPARE(counts.last(0).toInt(), total - replayed.size());
    }
    QCOMPARE(replayed, raws(regList(0, total)));

    // Nothing is sent for an empty buffer.
    emit owner.request();
    // An answer that must not come cannot be waited for. Once the count answer is in, the request
    // before it has been handled, so the two responses so far are final.
    settle(owner, buffer.get());
    QCOMPARE(responses.count(), 2);
}

namespace {

// The chunk must not be empty, as the index would then be -1. Rows come in rising order, so the
// last one has the highest row ID.
qint64 lastRowid(const RegistrationList& chunk)
{
    return chunk.at(chunk.count() - 1).rowid();
}

} // namespace

// A database's replay takes each chunk as the buffer read it while the chunk before was being written; rows
// stored during the replay come after those stored before, each once.
void TestDatabaseBuffer::replayReadsAheadInRowidOrder()
{
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("Ahead")));
    // Chunks of four keep the traces short, and the size is set before the first request.
    buffer->setResponseChunk(4);
    Owner owner(buffer.get());
    Recorder responses(buffer.get(), &DatabaseBuffer::sigBufferResponse);
    // Registrations 0 to 9 go in first and 10 and 11 during the first chunk. The chunks are then 0
    // to 3, 4 to 7 and 8 to 11: the last has four rows instead of two because it is read after the
    // late ones were stored.
    emit owner.regs(regList(0, 10));
    emit owner.request();

    QStringList replayed;
    QList<int> sizes;
    while (replayed.size() < 12) {
        // request() is sent once, before the loop. Each further chunk is the answer to next(), so
        // the number of responses stays one ahead of the chunks taken.
        QTRY_COMPARE(responses.count(), sizes.size() + 1);
        const RegistrationList chunk = responses.last(0).value<RegistrationList>();
        QVERIFY(chunk.block());
        replayed += raws(chunk);
        sizes << chunk.count();
        // Stored once the second chunk has been read ahead.
        if (sizes.size() == 1)
            emit owner.regs(regList(10, 2));
        // The deletion is sent before next(), so the rows are gone by the time the buffer decides
        // what comes after them.
        emit owner.deleteRegs(chunk);
        emit owner.next(lastRowid(chunk));
    }
    // The last next() finds nothing more. After settling there must still be three responses and
    // no row left in the file.
    settle(owner, buffer.get());
    QCOMPARE(sizes, (QList<int> {4, 4, 4}));
    QCOMPARE(replayed, raws(regList(0, 12)));
    QCOMPARE(responses.count(), 3);
    QCOMPARE(storedTexts(QStringLiteral("Ahead")), QStringList());
}

// A chunk the database did not take (its commit failed, it connected again) or a request that names another
// chunk: the replay starts again from the oldest row, and every row is taken once in the end.
void TestDatabaseBuffer::replayNotTakenStartsFromOldest_data()
{
    // True repeats request(), as an owner does after connecting again; false sends next() with a
    // row ID that does not belong to the chunk handed over.
    QTest::addColumn<bool>("reconnects");
    QTest::addRow("request after connecting again") << true;
    QTest::addRow("next after another chunk") << false;
}

void TestDatabaseBuffer::replayNotTakenStartsFromOldest()
{
    QFETCH(bool, reconnects);
    // Each case has its own file, so rows left by one cannot turn up in the other.
    const QString name = reconnects ? QStringLiteral("Retaken1") : QStringLiteral("Retaken2");
    BufferPtr buffer(new DatabaseBuffer(name));
    buffer->setResponseChunk(4);
    Owner owner(buffer.get());
    Recorder responses(buffer.get(), &DatabaseBuffer::sigBufferResponse);
    emit owner.regs(regList(0, 8));
    emit owner.request();
    QTRY_COMPARE(responses.count(), 1);
    const RegistrationList first = responses.last(0).value<RegistrationList>();
    QCOMPARE(raws(first), raws(regList(0, 4)));

    // Nothing has been deleted at this point. With rows 1 to 8 the first chunk ends at 4, so the
    // false case sends next(8), the end of a chunk that was never handed over. Both cases must get
    // rows 1 to 4 again.
    if (reconnects)
        emit owner.request();
    else
        emit owner.next(lastRowid(first) + 4);
    QTRY_COMPARE(responses.count(), 2);
    QCOMPARE(raws(responses.last(0).value<RegistrationList>()), raws(first));

    QStringList taken;
    // n is the number of responses received so far. Response 2 is the repeated first chunk and
    // response 3 the second chunk, after which no other is due and nothing is waited for.
    for (int n = 2; n <= 3; ++n) {
        const RegistrationList chunk = responses.last(0).value<RegistrationList>();
        taken += raws(chunk);
        emit owner.deleteRegs(chunk);
        emit owner.next(lastRowid(chunk));
        if (n < 3)
            QTRY_COMPARE(responses.count(), n + 1);
    }
    settle(owner, buffer.get());
    // Three in all: the first chunk, its repeat and the second chunk. The first response is not
    // added to taken, so each registration appears there once.
    QCOMPARE(responses.count(), 3);
    QCOMPARE(taken, raws(regList(0, 8)));
    QCOMPARE(storedTexts(name), QStringList());
}

// Emptied by the replay, the file gives its row IDs again: the next registration stored has row ID 1, below the
// last one taken, and is still handed over.
void TestDatabaseBuffer::replayAfterEmptyingFindsReusedRowid()
{
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("Reused")));
    buffer->setResponseChunk(2);
    Owner owner(buffer.get());
    Recorder responses(buffer.get(), &DatabaseBuffer::sigBufferResponse);
    emit owner.regs(regList(0, 2));
    emit owner.request();
    QTRY_COMPARE(responses.count(), 1);
    const RegistrationList chunk = responses.last(0).value<RegistrationList>();
    QCOMPARE(chunk.count(), 2);
    // The order matters. Deleting rows 1 and 2 empties the table, and SQLite numbers a row one
    // above the highest ROWID present, or 1 in an empty table. The new registration therefore
    // becomes row 1, while next(2) names a higher row. Looking only above 2 would miss it.
    emit owner.deleteRegs(chunk);
    emit owner.regs(regList(2, 1));
    emit owner.next(lastRowid(chunk));

    QTRY_COMPARE(responses.count(), 2);
    const RegistrationList again = responses.last(0).value<RegistrationList>();
    QCOMPARE(raws(again), raws(regList(2, 1)));
    QCOMPARE(again.at(0).rowid(), qint64(1));
}

// A file made before registrations carried their store number gains the column and keeps its rows; the
// numbers come back with the rows, and each commit says how many writes it settled.
void TestDatabaseBuffer::keepsStoreNumbersAndCountsCommittedWrites()
{
    const RegistrationList old = regList(0, 1);
    {
        // A file from an earlier run would already have the table, and the create below would
        // fail.
        QFile::remove(bufferFile(QStringLiteral("Numbered")));
        SqlFile file(bufferFile(QStringLiteral("Numbered")));
        QVERIFY(file.exec(QStringLiteral("create table Regs(rawreg text)")));
        QVERIFY(file.exec(QStringLiteral("insert into Regs values ('%1')").arg(old.at(0).raw())));
    }
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("Numbered")));
    Owner owner(buffer.get());
    Recorder committed(buffer.get(), &DatabaseBuffer::sigWritesCommitted);
    Recorder responses(buffer.get(), &DatabaseBuffer::sigBufferResponse);

    RegistrationList numbered = regList(1, 2);
    RegistrationList fresh;
    // Gives two registrations the store numbers 1000 and 1001. The one sent on its own afterwards
    // gets none.
    for (int i = 0; i < numbered.count(); ++i) {
        Registration reg = numbered.at(i);
        reg.setSeq(1000 + i);
        fresh.append(reg);
    }
    emit owner.regs(fresh);
    emit owner.reg(regList(3, 1).at(0));
    QTRY_VERIFY(committed.count() > 0);
    // Three registrations were sent, by two signals, and the number expected is 2.
    QCOMPARE(committed.last(0).toULongLong(), quint64(2));

    emit owner.request();
    QTRY_COMPARE(responses.count(), 1);
    const RegistrationList back = responses.last(0).value<RegistrationList>();
    QCOMPARE(back.count(), 4);
    QList<qint64> seqs;
    for (const Registration& reg : back.list())
        seqs << reg.seq();
    // In file order: the row from before the column existed, the two numbered ones, and the one
    // sent without a number. A missing store number reads back as -1 in both cases.
    QCOMPARE(seqs, (QList<qint64> {-1, 1000, 1001, -1}));
}

void TestDatabaseBuffer::handsOverOneRowPerAcknowledgement()
{
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("SITE2")));
    Owner owner(buffer.get());
    Recorder handed(buffer.get(), &DatabaseBuffer::sigBufferResponseClient);
    Recorder empty(buffer.get(), &DatabaseBuffer::sigBufferEmptyClient);
    LogRecorder log(buffer.get());
    emit owner.regs(regList(0, 3));

    // A client is served under the buffer's own name. The request brings one row, and settling
    // shows that no second one follows until the first is acknowledged.
    emit owner.clientRequest(QStringLiteral("SITE2"));
    QTRY_COMPARE(handed.count(), 1);
    settle(owner, buffer.get());
    QCOMPARE(handed.count(), 1);
    for (int n = 0; n < 3; ++n) {
        QCOMPARE(handed.count(), n + 1);
        QCOMPARE(handed.last(1).toString(), QStringLiteral("SITE2"));
        const RegistrationList one = handed.last(0).value<RegistrationList>();
        QCOMPARE(raws(one), raws(regList(n, 1)));
        // The acknowledgement both deletes the row and brings the next offer, so the client asks
        // only once. After the third there is no row left, and the empty signal comes instead of
        // an offer.
        emit owner.deleteClientReg(QStringLiteral("SITE2"), one.at(0).rowid());
        if (n < 2)
            QTRY_COMPARE(handed.count(), n + 2);
    }
    QTRY_COMPARE(empty.count(), 1);
    QCOMPARE(empty.last(0).toString(), QStringLiteral("SITE2"));
    QCOMPARE(handed.count(), 3);
    QVERIFY(log.lines().contains(
        QStringLiteral("4 [buffSITE2] Requesting deletion of buffered registration (rowid=1) for client 'SITE2")));
}

void TestDatabaseBuffer::acknowledgementOfAnotherRowIsRefused_data()
{
    // offered asks for the first row, acknowledgedFirst takes row 1 so that row 2 is on offer,
    // rowid is the acknowledgement under test, and text is the reason expected in the log.
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("acknowledgedFirst");
    QTest::addColumn<qint64>("rowid");
    QTest::addColumn<QString>("text");
    // Rows 1 to 3 are in the file; the first offer is row 1, the next row 2.
    QTest::addRow("nothing offered") << false << false << qint64(1) << "never sent";
    QTest::addRow("a later row") << true << false << qint64(2) << "not the row offered";
    QTest::addRow("the row acknowledged before") << true << true << qint64(1) << "not the row offered";
}

void TestDatabaseBuffer::acknowledgementOfAnotherRowIsRefused()
{
    QFETCH(bool, offered);
    QFETCH(bool, acknowledgedFirst);
    QFETCH(qint64, rowid);
    QFETCH(QString, text);
    // The cases name rows 1 and 2 by number, which holds only if the file starts out empty.
    QFile::remove(bufferFile(QStringLiteral("SITE2")));
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("SITE2")));
    Owner owner(buffer.get());
    Recorder handed(buffer.get(), &DatabaseBuffer::sigBufferResponseClient);
    Recorder counts(buffer.get(), &DatabaseBuffer::sigBufferCountChange);
    emit owner.regs(regList(0, 3));
    if (offered) {
        emit owner.clientRequest(QStringLiteral("SITE2"));
        QTRY_COMPARE(handed.count(), 1);
    }
    if (acknowledgedFirst) {
        emit owner.deleteClientReg(QStringLiteral("SITE2"), 1);
        QTRY_COMPARE(handed.count(), 2);
    }
    settle(owner, buffer.get());
    // Waits until the file has caught up, so that the copy taken next is a settled state to
    // compare with at the end.
    QTRY_COMPARE(storedTexts(QStringLiteral("SITE2")).size(), acknowledgedFirst ? 2 : 3);
    const QStringList before = storedTexts(QStringLiteral("SITE2"));
    const int countsBefore = counts.count();
    // Created only now, so that it holds just what the refused acknowledgement causes.
    LogRecorder log(buffer.get());

    emit owner.deleteClientReg(QStringLiteral("SITE2"), rowid);
    settle(owner, buffer.get());
    // Keeps the lines whose first character is 2 or 3 and expects exactly one, the refusal. Other
    // lines are ignored.
    QCOMPARE(log.lines().filter(QRegularExpression(QStringLiteral("^[23] "))),
        QStringList {QStringLiteral("2 [buffSITE2] Client 'SITE2' acknowledged row %1, %2: nothing changed")
                         .arg(rowid)
                         .arg(text)});
    QVERIFY(log.countOf(QStringLiteral("4 [buffSITE2] deleted row ID %1").arg(rowid)) == 0);
    QCOMPARE(counts.count(), countsBefore);
    // No new offer may follow the refusal, so the count stays at 0, 1 or 2 for the three cases in
    // turn.
    QCOMPARE(handed.count(), int(offered) + int(acknowledgedFirst));
    // Nothing is deleted, now or at the next commit.
    buffer.reset();
    QCOMPARE(storedTexts(QStringLiteral("SITE2")), before);
}

void TestDatabaseBuffer::otherClientsAreOnlyLogged_data()
{
    // operation selects the signal sent under the foreign name SITE3. expected holds the two log
    // lines it must cause, in order: the request itself, then that it is ignored.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");
    const QString ignoring = QStringLiteral("4 [buffSITE2] Ignoring client 'SITE3'");
    QTest::addRow("request") << "request"
                             << QStringList {QStringLiteral(
                                                 "4 [buffSITE2] Requesting buffered registrations for client 'SITE3'"),
                                    ignoring};
    QTest::addRow("acknowledgement")
        << "delete"
        << QStringList {
               QStringLiteral("4 [buffSITE2] Requesting deletion of buffered registration (rowid=1) for client 'SITE3"),
               ignoring};
    QTest::addRow("stop") << "stop"
                          << QStringList {QStringLiteral("4 [buffSITE2] Reguesting stop buffering for client 'SITE3'"),
                                 ignoring};
}

void TestDatabaseBuffer::otherClientsAreOnlyLogged()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    QFile::remove(bufferFile(QStringLiteral("SITE2")));
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("SITE2")));
    Owner owner(buffer.get());
    Recorder handed(buffer.get(), &DatabaseBuffer::sigBufferResponseClient);
    Recorder empty(buffer.get(), &DatabaseBuffer::sigBufferEmptyClient);
    Recorder counts(buffer.get(), &DatabaseBuffer::sigBufferCountChange);
    emit owner.regs(regList(0, 1));
    // The insert has to be over before the log is recorded, because the comparison below looks at
    // the first two lines only.
    QTRY_COMPARE(counts.count(), 1);
    LogRecorder log(buffer.get());

    if (operation == QLatin1String("request"))
        emit owner.clientRequest(QStringLiteral("SITE3"));
    else if (operation == QLatin1String("delete"))
        emit owner.deleteClientReg(QStringLiteral("SITE3"), 1);
    else
        emit owner.stopBuffering(QStringLiteral("SITE3"));
    settle(owner, buffer.get());
    QCOMPARE(log.lines().mid(0, 2), expected);
    // A foreign client gets neither a row nor the message that the buffer is empty, and the stored
    // row is still there afterwards.
    QCOMPARE(handed.count() + empty.count(), 0);
    QCOMPARE(counts.count(), 1);
    QTRY_COMPARE(storedTexts(QStringLiteral("SITE2")).size(), 1);
}

void TestDatabaseBuffer::manualRegistrationSurvives()
{
    const Registration manual(QStringLiteral("0011223344556677"), QStringLiteral("ACT:1 %"));
    {
        // The inner scope ends this buffer, so the registration below is rebuilt from the file by
        // a second buffer and not taken from memory.
        BufferPtr buffer(new DatabaseBuffer(QStringLiteral("Manual")));
        Owner owner(buffer.get());
        emit owner.reg(manual);
        settle(owner, buffer.get());
    }
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("Manual")));
    Owner owner(buffer.get());
    Recorder responses(buffer.get(), &DatabaseBuffer::sigBufferResponse);
    emit owner.request();
    QTRY_COMPARE(responses.count(), 1);
    const Registration back = responses.last(0).value<RegistrationList>().at(0);
    QVERIFY(back.ok());
    QVERIFY(back.manual());
    // The media is digits 7 to 14 of the sixteen given: without the leading 001122 and the closing
    // 77, 33445566 remains.
    QCOMPARE(back.media(), QStringLiteral("33445566"));
    QCOMPARE(back.logAct(), QStringLiteral("ACT:1 %"));
    // The time must equal the original's, and its seconds are 0.
    QCOMPARE(back.datetime(), manual.datetime());
    QCOMPARE(back.datetime().time().second(), 0);
    QCOMPARE(int(back.code()), 255);
    QCOMPARE(back.id(), 255u);
    QVERIFY(back.rowid() > 0);
}

void TestDatabaseBuffer::unusableFileHoldsRows_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addRow("directory") << "directory";
    QTest::addRow("not a database") << "text";
    QTest::addRow("foreign Regs table") << "foreign";
}

void TestDatabaseBuffer::unusableFileHoldsRows()
{
    QFETCH(QString, obstacle);
    const QString name = QStringLiteral("Blocked") + obstacle;
    const QString path = bufferFile(name);
    // Three ways to spoil the path: a directory where the file should be, a file without the
    // SQLite header, and a proper database whose Regs table has no rawreg column, which opens but
    // cannot take the rows.
    if (obstacle == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (obstacle == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    } else {
        QVERIFY(SqlFile(path).exec(QStringLiteral("create table Regs(other int)")));
    }

    constexpr int retryMs = 100; // the ten seconds are waited for by secondBufferOfANameWaits
    BufferPtr buffer(new DatabaseBuffer(name, retryMs));
    Owner owner(buffer.get());
    Recorder counts(buffer.get(), &DatabaseBuffer::sigBufferCountChange);
    LogRecorder log(buffer.get());
    emit owner.regs(regList(0, 2));
    emit owner.reg(Registration(rawLine(2), -1));
    QTRY_COMPARE(counts.count(), 3);
    QCOMPARE(counts.calls, (QList<QVariantList> {{1}, {2}, {3}})); // rows held in memory are counted as they come
    QVERIFY(log.countStarting(QStringLiteral("2 [buff%1] ").arg(name)) > 0);

    // Clears the obstacle while the buffer is running. A directory needs removeRecursively(), as
    // QFile::remove() deletes files only. The next retry can then create the file.
    QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    // The rows held in memory must arrive in the order sent, the single registration after the
    // list. The count stays at 3, so writing them does not count them again.
    QTRY_COMPARE_WITH_TIMEOUT(storedTexts(name), raws(regList(0, 3)), 60000);
    QCOMPARE(counts.last(0).toInt(), 3);
}

void TestDatabaseBuffer::nameWithSeparatorOpensNothing()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    // Lists the folder before the buffer exists, so that any entry it creates there would show in
    // the comparison below.
    const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Put into the file name this gives buffx/../../Escape.db3. The first step up cancels buffx
    // and the second leaves the program's folder, so the path would mean Escape.db3 in the parent
    // folder. The registration is still counted, though no file takes it.
    BufferPtr buffer(new DatabaseBuffer(QStringLiteral("x/../../Escape")));
    Owner owner(buffer.get());
    Recorder counts(buffer.get(), &DatabaseBuffer::sigBufferCountChange);
    LogRecorder log(buffer.get());
    emit owner.reg(Registration(rawLine(0), -1));
    QTRY_COMPARE(counts.count(), 1);
    QCOMPARE(counts.last(0).toInt(), 1);
    QCOMPARE(log.countStarting(QStringLiteral("2 [buffx/../../Escape] ")), 1);
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("../Escape.db3"))));
}

void TestDatabaseBuffer::secondBufferOfANameWaits()
{
    BufferPtr first(new DatabaseBuffer(QStringLiteral("Twin")));
    Owner firstOwner(first.get());
    emit firstOwner.reg(Registration(rawLine(0), -1));
    // Settling makes sure the first buffer has dealt with its row, and so has the file, before the
    // second one tries.
    settle(firstOwner, first.get());

    BufferPtr second(new DatabaseBuffer(QStringLiteral("Twin")));
    Owner secondOwner(second.get());
    Recorder counts(second.get(), &DatabaseBuffer::sigBufferCountChange);
    LogRecorder log(second.get());
    emit secondOwner.reg(Registration(rawLine(1), -1));
    QTRY_COMPARE(counts.count(), 1);
    // Only its own row is counted: the row in the file belongs to the first buffer and stays
    // unknown to the second until it can open the file.
    QCOMPARE(counts.last(0).toInt(), 1);
    QVERIFY(log.countStarting(QStringLiteral("2 [buffTwin] another buffer of this name has ")) > 0);

    // Ending the first buffer commits its row and gives up the name. The second then adds its held
    // row behind it, which gives the order 0, 1.
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(storedTexts(QStringLiteral("Twin")), raws(regList(0, 2)), 60000);
    // The file is tried again only after the retry delay. Both lines cross the same queue, which a loaded
    // machine delays by different amounts; half the delay still tells a wait from an immediate retry.
    const qint64 refused
        = log.arrivalsStarting(QStringLiteral("2 [buffTwin] another buffer of this name has ")).first();
    const qint64 opened = log.arrivalsStarting(QStringLiteral("4 [buffTwin] opened")).first();
    // The time from the first refusal to the first opening: with a delay of ten seconds it must be
    // at least five.
    QVERIFY2(opened - refused >= DatabaseBuffer::RetryMs / 2, qPrintable(QString::number(opened - refused)));
}

void TestDatabaseBuffer::cameraPicturesOneAtATime()
{
    QByteArray picture;
    // Every byte value from 0 to 255 occurs once, including zero and the quote mark, so a picture
    // treated as plain text would not come back whole.
    for (int i = 0; i < 256; ++i)
        picture.append(char(i));
    // The typed pointer is kept for the camera's own signals. BufferPtr owns the object, so it
    // must not be deleted here.
    auto* camera = new DatabaseBufferCamera(QStringLiteral("Camera7"));
    BufferPtr buffer(camera);
    Owner owner(camera);
    Recorder responses(camera, qOverload<Registration, QByteArray>(&DatabaseBufferCamera::sigBufferResponse));
    Recorder counts(camera, &DatabaseBuffer::sigBufferCountChange);
    emit owner.picture(Registration(rawLine(0), -1), picture);
    emit owner.picture(Registration(rawLine(1), -1), QByteArray());
    settle(owner, camera);
    // Unlike a plain buffer, the camera reports no count when a row is stored; the first report
    // comes with the deletion below.
    QCOMPARE(counts.count(), 0);

    const SqlFile file(bufferFile(QStringLiteral("Camera7")));
    const QString select = QStringLiteral("select length(image), image from Regs order by ROWID");
    QTRY_COMPARE(file.rows(select).size(), 2);
    const QList<QVariantList> rows = file.rows(select);
    // The picture is stored as hexadecimal text, two characters for each byte, so 256 bytes give a
    // length of 512.
    QCOMPARE(rows.at(0).at(0).toInt(), 2 * picture.size());
    QCOMPARE(rows.at(0).at(1).toString(), QString::fromLatin1(picture.toHex()));
    QCOMPARE(rows.at(1).at(0).toInt(), 0);

    // A row comes back until it is deleted.
    for (int asked = 1; asked <= 2; ++asked) {
        emit owner.request();
        QTRY_COMPARE(responses.count(), asked);
        QCOMPARE(responses.last(0).value<Registration>().raw(), Registration(rawLine(0), -1).raw());
        QCOMPARE(responses.last(1).toByteArray(), picture);
    }
    // Deletes the first row, which leaves one. The next request must then bring the second
    // registration with its empty picture.
    emit owner.deleteReg(responses.last(0).value<Registration>());
    QTRY_COMPARE(counts.count(), 1);
    QCOMPARE(counts.last(0).toInt(), 1);
    emit owner.request();
    QTRY_COMPARE(responses.count(), 3);
    QCOMPARE(responses.last(0).value<Registration>().raw(), Registration(rawLine(1), -1).raw());
    QVERIFY(responses.last(1).toByteArray().isEmpty());
}

// The .moc file included below holds the meta-object code of the Q_OBJECT classes declared above,
// so it has to come after them.
LEDGER_TEST_MAIN(TestDatabaseBuffer)
#include "tst_databasebuffer.moc"
