/*
 * Tests a database's path for registrations, using the SQLite kind: Relay sends them from the test
 * thread, and the database's worker writes them to tblReg or, when it cannot, to the buffer file,
 * from which they are replayed later. Results are read in two ways: recorders collect the worker's
 * signals, and a separate SQLite connection shows what has been committed. The database index
 * picks both the INI group and the buffer file buffDatabase<index>.db3, so tests that use the same
 * index also share a buffer.
 */
#include "databasesqlite.h"
#include "ledgertest.h"
#include "settingsini.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <functional>

using namespace LedgerTest;

using Call = std::function<void(Database*, QUuid)>;
// Lets a Call travel in a QVariant, which the test data columns and QFETCH need.
Q_DECLARE_METATYPE(Call)

namespace {

// Owners end a database's worker first, so that it has taken everything sent to it.
void endDatabase(Database* database)
{
    // Deleting from this thread is possible only once the worker has ended. In defaultAnswers the
    // test has stopped the database itself, so stop() is called a second time here and has to bear
    // that.
    database->stop();
    delete database;
}
using DatabasePtr = std::unique_ptr<Database, decltype(&endDatabase)>;

// The first column of each row as text, whatever the query selects: media IDs, row IDs or a count.
// Each call opens a new connection, so it sees committed rows only. A failing query gives one
// entry with the error text, which makes a comparison fail visibly or, under QTRY, try again.
QStringList mediaInOrder(const QString& path, const QString& sql)
{
    QStringList result;
    for (const QVariantList& row : SqlFile(path).rows(sql))
        result << row.value(0).toString();
    return result;
}

// The expected side of those comparisons, in list order: regList(0, 2) gives "00000000",
// "00000001".
QStringList media(const RegistrationList& list)
{
    QStringList result;
    for (const Registration& reg : list.list())
        result << reg.media();
    return result;
}

} // namespace

// Stands for the service manager, which relays the registrations of the terminals.
class Relay : public QObject
{
    Q_OBJECT

public:
    // The database works in a thread of its own, so these connections queue the calls there in the
    // order the signals were emitted. The tests rely on that order when they send one thing after
    // another.
    explicit Relay(Database* database)
    {
        connect(this, &Relay::regs, database, &Database::onNewRegs);
        connect(this, &Relay::reg, database, &Database::onNewReg);
        connect(this, &Relay::details, database, &Database::dbDetails);
        connect(this, &Relay::inDoubt, database, &Database::setInDoubt);
        connect(this, &Relay::marksRecorded, database, &Database::onMarksRecorded);
    }

signals:
    void regs(RegistrationList regList);
    void reg(Registration reg);
    void details(QUuid clientUuid);
    void inDoubt(qint64 mark, qint64 upTo);
    void marksRecorded(QString name, qint64 seq);
};

// The test functions run in the order declared. After each of them, and after each data row,
// cleanup compares the caught warnings with an empty list, so a stray warning fails the test that
// raised it. The INI stays open from the first test to the last.
class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }
    void cleanupTestCase() { SettingsIniClose(); }

    void writesBoundRowsCommittedTogether();
    void steadyTrafficIsCommitted();
    void unavailableFileRetriesThenReplays();
    void refusedRowStopsReplay();
    void registrationMeetsTheReplay();
    void rowidReuseAfterTakeLosesNothing();
    void numberedRowsWrittenOnceAfterKill();
    void journalModeForcedToDelete_data();
    void journalModeForcedToDelete();
    void defaultAnswers_data();
    void defaultAnswers();
    void statusAndDetails();
    void endingCommits_data();
    void endingCommits();

private:
    // A SQLite database of index idx on the given file (beside the program).
    static DatabasePtr make(int idx, const QString& file);
};

void TestDatabase::initTestCase()
{
    // Installed before anything else starts, so that warnings from the libraries' own start are
    // caught too.
    WarningGuard::install();
    JournalLibInitializer::init();
    SettingsIniOpen();
}

DatabasePtr TestDatabase::make(int idx, const QString& file)
{
    // The path goes into the INI before the object exists, so the database finds it whenever it
    // reads its settings. The kind comes from the class made here, not from the INI.
    SettingsIniInstance()->setValueDatabaseDatabase(idx, besideProgram(file));
    return DatabasePtr(new DatabaseSqlite(uint(idx)), &endDatabase);
}

void TestDatabase::writesBoundRowsCommittedTogether()
{
    DatabasePtr database = make(1, QStringLiteral("rows1.sqlite"));
    Relay relay(database.get());
    LogRecorder log(database.get());
    Recorder counts(database.get(), &Database::sigBufferCountChange);
    QTRY_VERIFY(log.lines().contains(QStringLiteral("4 [Database1] opened")));

    // A media ID that begins with a quote would end the text early in a statement put together
    // from strings. Bound as a value, it reaches the table unchanged.
    const QString quoted = QStringLiteral("0503407081'2AB34CD3");
    emit relay.regs(RegistrationList(QStringList {QStringLiteral("050340708112AB34CD3")}, false, 0));
    QTest::qWait(100);
    RegistrationList second;
    second.append(Registration(quoted, -1));
    second.append(Registration(QStringLiteral("not a registration"), -1));
    emit relay.regs(second);
    const QString wrote = QStringLiteral("4 [Database1] wrote ");
    QTRY_COMPARE(log.countStarting(wrote), 2);

    const QString path = besideProgram(QStringLiteral("rows1.sqlite"));
    // Once turned into text, the number 1 and the string "1" look alike; the typeof columns show
    // that code and terminal are stored as integers.
    const QString select = QStringLiteral("select mediaid, datetime, hwcode, termid, typeof(hwcode), typeof(termid) "
                                          "from tblReg order by ROWID");
    // The log says "wrote" before the commit, and this second connection sees the rows only after
    // it, hence the retry.
    QTRY_COMPARE(SqlFile(path).rows(select).size(), 2);
    QStringList rows;
    for (const QVariantList& row : SqlFile(path).rows(select)) {
        QStringList fields;
        for (const QVariant& value : row)
            fields << value.toString();
        rows << fields.join(QLatin1Char('|'));
    }
    // Traced from "050340708" "1" "12AB34CD" "3": day 05, month 03, year digit 4 and time 07:08
    // give 2024-03-05 07:08:00, then come code 1, the media ID and terminal 3.
    QCOMPARE(rows,
        (QStringList {QStringLiteral("12AB34CD|2024-03-05 07:08:00|1|3|integer|integer"),
            QStringLiteral("'2AB34CD|2024-03-05 07:08:00|1|3|integer|integer")}));
    // The logged statement keeps its placeholders and lists the bound values after it, texts in
    // quotes and numbers bare.
    QVERIFY(
        log.lines().contains(QStringLiteral("4 [Database1] SQL: insert into tblReg (mediaid, datetime, hwcode, termid) "
                                            "values (?, ?, ?, ?) ['12AB34CD', '2024-03-05 07:08:00', 1, 3]")));
    // The registration that does not parse counts as written: nothing went to the buffer.
    QCOMPARE(counts.count(), 0);
}

// A registration every 10 ms never leaves the database quiet for its quiet time: the rows must still become
// durable within the latest commit time, not only at the end.
void TestDatabase::steadyTrafficIsCommitted()
{
    DatabasePtr database = make(1, QStringLiteral("steady.sqlite"));
    Relay relay(database.get());
    LogRecorder log(database.get());
    QTRY_VERIFY(log.lines().contains(QStringLiteral("4 [Database1] opened")));

    const QString path = besideProgram(QStringLiteral("steady.sqlite"));
    const QString count = QStringLiteral("select count(*) from tblReg");
    QElapsedTimer sinceFirstWrite;
    sinceFirstWrite.start();
    bool seen = false;
    while (!seen && sinceFirstWrite.elapsed() < 20000) {
        emit relay.regs(RegistrationList(QStringList {QStringLiteral("050340708112AB34CD3")}, false, 0));
        QTest::qWait(10);
        // Read between two registrations, so a row seen here was committed while traffic was still
        // running. As long as the table does not exist the query yields an error text, which
        // toInt() turns into 0, and the loop goes on.
        seen = SqlFile(path).rows(count).value(0).value(0).toInt() > 0;
    }
    QVERIFY2(seen, "nothing committed under steady traffic");
}

void TestDatabase::unavailableFileRetriesThenReplays()
{
    const QString path = besideProgram(QStringLiteral("busy2.sqlite"));
    // A directory at the path of the database file: SQLite cannot open it, so each attempt to
    // connect fails until the directory is removed.
    QVERIFY(QDir().mkpath(path));
    DatabasePtr database = make(2, QStringLiteral("busy2.sqlite"));
    Relay relay(database.get());
    LogRecorder log(database.get());
    Recorder counts(database.get(), &Database::sigBufferCountChange);
    const QString error = QStringLiteral("2 [Database2] ");

    QTRY_COMPARE(log.countStarting(error), 1);
    // Two lists of three and one single registration, numbers 0 to 6: seven rows for the buffer
    // from three calls.
    for (int first = 0; first < 6; first += 3)
        emit relay.regs(regList(first, 3));
    emit relay.reg(Registration(rawLine(6), -1));
    QTRY_VERIFY(counts.count() > 0 && counts.last(1).toInt() == 7);
    // Logged once per call and not once per registration: three lines for the seven rows.
    QCOMPARE(log.countOf(QStringLiteral("3 [Database2] not connected")), 3);
    QTRY_COMPARE_WITH_TIMEOUT(log.countStarting(error), 2, 60000);
    // The second attempt waits for the reconnect time. Both lines cross the same queue, which a loaded machine
    // delays by different amounts; half the reconnect time still tells a wait from an immediate retry.
    const QList<qint64> errors = log.arrivalsStarting(error);
    QVERIFY2(errors.at(1) - errors.at(0) >= Database::ReconnectMs / 2,
        qPrintable(QString::number(errors.at(1) - errors.at(0))));
    QVERIFY(!log.lines().contains(QStringLiteral("4 [Database2] opened")));

    // With the directory gone, the database's next attempt creates the file. Nothing here prompts
    // it; the long timeout leaves room for the reconnect time.
    QVERIFY(QDir(path).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(counts.last(1).toInt() == 0, 60000);
    QCOMPARE(counts.last(0).toInt(), 2);
    const QStringList lines = log.lines();
    const int opened = lines.indexOf(QStringLiteral("4 [Database2] opened"));
    QVERIFY(opened > 0);
    // The buffer is asked right after the opening, with no other line between, so the replay does
    // not wait for new registrations to come in.
    QCOMPARE(lines.indexOf(QStringLiteral("4 [Database2] reguesting registrations from buffer")), opened + 1);
    QTRY_COMPARE(mediaInOrder(path, QStringLiteral("select mediaid from tblReg order by ROWID")), media(regList(0, 7)));
}

void TestDatabase::refusedRowStopsReplay()
{
    const QString path = besideProgram(QStringLiteral("refusing3.sqlite"));
    {
        // Both files are prepared in a scope of their own, so that these connections are closed
        // before the database opens the files.
        SqlFile target(path);
        QVERIFY(
            target.exec(QStringLiteral("create table tblReg(mediaid text, datetime text, hwcode int, termid int)")));
        QVERIFY(
            target.exec(QStringLiteral("create trigger refuse before insert on tblReg when new.mediaid = '00000001' "
                                       "begin select raise(abort, 'refused'); end")));
        SqlFile buffer(besideProgram(QStringLiteral("buffDatabase3.db3")));
        QVERIFY(buffer.exec(QStringLiteral("create table Regs(rawreg text)")));
        for (int n = 0; n < 4; ++n)
            QVERIFY(buffer.exec(QStringLiteral("insert into Regs values ('%1')").arg(rawLine(n))));
    }
    DatabasePtr database = make(3, QStringLiteral("refusing3.sqlite"));
    LogRecorder log(database.get());
    Recorder counts(database.get(), &Database::sigBufferCountChange);

    QTRY_COMPARE(log.countOf(QStringLiteral("2 [Database3] Aborting buffered registrations processing.")), 1);
    // Row 0 is written, row 1 is refused, and the replay stops there: rows 2 and 3 stay buffered
    // although the trigger would accept them. That keeps the order, and the count is reported
    // once, as 3, rather than row by row.
    QTRY_COMPARE(counts.count(), 1);
    QCOMPARE(counts.last(1).toInt(), 3);
    QTRY_COMPARE(mediaInOrder(path, QStringLiteral("select mediaid from tblReg")), media(regList(0, 1)));
    // substr counts from 1, so (11, 8) takes the same eight characters as mid(10, 8): the media ID
    // after nine digits of date and time and one of code.
    QTRY_COMPARE(mediaInOrder(besideProgram(QStringLiteral("buffDatabase3.db3")),
                     QStringLiteral("select substr(rawreg, 11, 8) from Regs order by ROWID")),
        media(regList(1, 3)));
}

// A registration that comes before the database has connected waits in its buffer; the next one, coming as
// the database connects, is written before the buffer hands the first one back. Each reaches the table once.
void TestDatabase::registrationMeetsTheReplay()
{
    DatabasePtr database = make(4, QStringLiteral("meeting4.sqlite"));
    Relay relay(database.get());
    LogRecorder log(database.get());
    Recorder counts(database.get(), &Database::sigBufferCountChange);
    // Queued in the database's thread as it logs its opening, ahead of the buffer's answer to the request that
    // follows the opening.
    Database* target = database.get();
    // The direct connection runs the lambda in the database's thread, within the log call itself.
    // A default connection would run it in the test's thread, as relay lives there, and the call
    // could then be queued after the buffer's answer.
    connect(
        target, &Database::sigLogWrite, &relay,
        [target](int, const QString& msg) {
            if (msg.startsWith(QStringLiteral("[Database4] opened")))
                QMetaObject::invokeMethod(
                    target, [target] { target->onNewReg(Registration(rawLine(1), -1)); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // Before the database's thread runs: it is not connected yet when it takes this one.
    emit relay.reg(Registration(rawLine(0), -1));

    const QString path = besideProgram(QStringLiteral("meeting4.sqlite"));
    // Number 1 stands before number 0: the live registration overtook the buffered one, and
    // neither is lost or doubled.
    QTRY_COMPARE(mediaInOrder(path, QStringLiteral("select mediaid from tblReg order by ROWID")),
        media(regList(1, 1)) + media(regList(0, 1)));
    // One line, for number 0 only: number 1 found the database connected.
    QCOMPARE(log.countOf(QStringLiteral("3 [Database4] not connected")), 1);
    QTRY_VERIFY(counts.count() > 0 && counts.last(1).toInt() == 0);
}

// The replay empties the buffer in the database's own transaction; rows buffered afterwards get the same
// row IDs again, and the buffer, which deletes nothing by row ID for this database, hands them all over.
void TestDatabase::rowidReuseAfterTakeLosesNothing()
{
    const QString path = besideProgram(QStringLiteral("reuse6.sqlite"));
    const QString buffer = besideProgram(QStringLiteral("buffDatabase6.db3"));
    {
        SqlFile target(path);
        QVERIFY(
            target.exec(QStringLiteral("create table tblReg(mediaid text, datetime text, hwcode int, termid int)")));
        // Media IDs are hex of fixed length in capitals, so comparing them as text orders them as
        // numbers: 0 to 2 pass, while 10 to 12 ("0000000A" to "0000000C") are refused.
        QVERIFY(target.exec(QStringLiteral("create trigger refuse before insert on tblReg when new.mediaid >= "
                                           "'0000000A' begin select raise(abort, 'refused'); end")));
        SqlFile file(buffer);
        QVERIFY(file.exec(QStringLiteral("create table Regs(rawreg text)")));
        for (int n = 0; n < 3; ++n)
            QVERIFY(file.exec(QStringLiteral("insert into Regs values ('%1')").arg(rawLine(n))));
    }
    DatabasePtr database = make(6, QStringLiteral("reuse6.sqlite"));
    Relay relay(database.get());
    Recorder counts(database.get(), &Database::sigBufferCountChange);
    QTRY_VERIFY(counts.count() > 0 && counts.last(1).toInt() == 0);
    QCOMPARE(mediaInOrder(path, QStringLiteral("select mediaid from tblReg order by ROWID")), media(regList(0, 3)));

    // The database is connected here, but the trigger refuses these rows, so they go to the buffer
    // by way of a failed write rather than a missing connection.
    emit relay.regs(regList(10, 3));
    QTRY_VERIFY(counts.last(1).toInt() == 3);
    // SQLite numbers a new row one above the highest in the table, and from 1 again when the table
    // is empty. The new rows thus carry the row IDs of the three already replayed; a late delete
    // by row ID would remove the wrong ones.
    QTRY_COMPARE(mediaInOrder(buffer, QStringLiteral("select ROWID from Regs order by ROWID")),
        (QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    QVERIFY(SqlFile(path).exec(QStringLiteral("drop trigger refuse")));

    // The test only drops the trigger; the database has to try the buffer again by itself.
    QTRY_VERIFY_WITH_TIMEOUT(counts.last(1).toInt() == 0, 60000);
    QTRY_COMPARE(mediaInOrder(path, QStringLiteral("select mediaid from tblReg order by ROWID")),
        media(regList(0, 3)) + media(regList(10, 3)));
    QCOMPARE(mediaInOrder(buffer, QStringLiteral("select count(*) from Regs")), QStringList {QStringLiteral("0")});
}

namespace {

// Registrations first, first + 1 and so on, numbered from firstSeq upwards. The callers keep media
// ID n on number 101 + n: numbered(3, 3, 104) gives media 3, 4 and 5 the numbers 104, 105 and 106,
// the same as in numbered(0, 6, 101).
RegistrationList numbered(int first, int count, qint64 firstSeq)
{
    RegistrationList list;
    const RegistrationList plain = regList(first, count);
    for (int i = 0; i < count; ++i) {
        Registration reg = plain.at(i);
        reg.setSeq(firstSeq + i);
        list.append(reg);
    }
    return list;
}

} // namespace

// A process killed after the database committed rows but before the registration store recorded it hands
// them over again after the restart: those the database holds are not written twice, whether they come
// straight or through the buffer, and the numbers the store no longer keeps are deleted.
void TestDatabase::numberedRowsWrittenOnceAfterKill()
{
    const QString path = besideProgram(QStringLiteral("numbered7.sqlite"));
    const QString all = QStringLiteral("select mediaid from tblReg order by mediaid");
    {
        DatabasePtr database = make(7, QStringLiteral("numbered7.sqlite"));
        Relay relay(database.get());
        Recorder delivered(database.get(), &Database::sigDelivered);
        LogRecorder log(database.get());
        QTRY_VERIFY(log.lines().contains(QStringLiteral("4 [Database7] opened")));
        emit relay.regs(numbered(0, 3, 101));
        // A delivered number of 103 says that the database holds everything up to it, so leaving
        // this block ends the first run with all three rows and their numbers in the file.
        QTRY_VERIFY(delivered.count() > 0 && delivered.last(1).toLongLong() == 103);
    }
    // The numbers are kept in the target file itself, beside the rows, where the second run finds
    // them.
    QCOMPARE(mediaInOrder(path, QStringLiteral("select seq from NorviSeq order by seq")),
        (QStringList {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")}));

    DatabasePtr database = make(7, QStringLiteral("numbered7.sqlite"));
    Relay relay(database.get());
    Recorder delivered(database.get(), &Database::sigDelivered);
    Recorder counts(database.get(), &Database::sigBufferCountChange);
    LogRecorder log(database.get());
    Database* db = database.get();
    // Before the database is open: the leftovers wait in the buffer and come back through the replay.
    QMetaObject::invokeMethod(
        db, [db] { db->setInDoubt(100, 106); }, Qt::QueuedConnection);
    // Sent after setInDoubt, so the range is known before the first registration is handled. Of
    // these six, the file already holds 101 to 103.
    emit relay.regs(numbered(0, 6, 101));
    QTRY_VERIFY(log.lines().contains(QStringLiteral("4 [Database7] opened")));
    // Then live: the three after them are held as well.
    emit relay.regs(numbered(3, 3, 104));
    QTRY_VERIFY_WITH_TIMEOUT(delivered.count() > 0 && delivered.last(1).toLongLong() == 106, 30000);
    QTRY_VERIFY(counts.count() > 0 && counts.last(1).toInt() == 0);
    // Six repeats are logged: 101 to 103 once each, since the first run wrote them, and 104 to 106
    // once each, since they come both live and through the buffer. Whichever way arrives first
    // writes them, so the sum does not depend on timing.
    QTRY_COMPARE(log.countStarting(QStringLiteral("3 [Database7] Registration ")), 6);
    QTRY_COMPARE(mediaInOrder(path, all), media(regList(0, 6)));

    // Numbers up to 105 are recorded and can go, which leaves 106; the registrations themselves
    // stay. Ending the database before reading makes sure that this call has been handled and
    // committed.
    emit relay.marksRecorded(QStringLiteral("Database7"), 105);
    database.reset();
    QCOMPARE(mediaInOrder(path, QStringLiteral("select seq from NorviSeq")), QStringList {QStringLiteral("106")});
    QCOMPARE(mediaInOrder(path, all), media(regList(0, 6)));
}

// The modes column gives the journal modes expected at the end, the target's first and the
// buffer's second. Each row has an index of its own, so no files are shared between the cases.
void TestDatabase::journalModeForcedToDelete_data()
{
    QTest::addColumn<int>("idx");
    QTest::addColumn<int>("walFile"); // 0 the target, 1 the buffer
    QTest::addColumn<bool>("keptOpen");
    QTest::addColumn<QString>("modes");
    QTest::addRow("target left in WAL") << 20 << 0 << false << QStringLiteral("delete delete");
    QTest::addRow("buffer left in WAL") << 21 << 1 << false << QStringLiteral("delete delete");
    // Another program keeps the buffer in WAL: the replay writes, commits, then has the buffer delete.
    QTest::addRow("buffer kept in WAL") << 22 << 1 << true << QStringLiteral("delete wal");
}

void TestDatabase::journalModeForcedToDelete()
{
    QFETCH(int, idx);
    QFETCH(int, walFile);
    QFETCH(bool, keptOpen);
    QFETCH(QString, modes);
    const QString file = QStringLiteral("journal%1.sqlite").arg(idx);
    const QStringList paths {besideProgram(file), besideProgram(QStringLiteral("buffDatabase%1.db3").arg(idx))};
    {
        SqlFile target(paths.at(0));
        QVERIFY(
            target.exec(QStringLiteral("create table tblReg(mediaid text, datetime text, hwcode int, termid int)")));
        SqlFile buffer(paths.at(1));
        QVERIFY(buffer.exec(QStringLiteral("create table Regs(rawreg text)")));
        for (int n = 0; n < 2; ++n)
            QVERIFY(buffer.exec(QStringLiteral("insert into Regs values ('%1')").arg(rawLine(n))));
        // WAL mode is stored in the file and outlasts the connection that set it, so the database
        // meets it when it opens the file.
        const SqlFile& wal = walFile == 0 ? target : buffer;
        QCOMPARE(
            wal.rows(QStringLiteral("pragma journal_mode=WAL")).value(0).value(0).toString(), QStringLiteral("wal"));
    }
    std::unique_ptr<SqlFile> holder;
    // SQLite cannot take a file out of WAL while another connection uses it. Opening alone does
    // not touch the file yet; the select makes this connection really use it.
    if (keptOpen) {
        holder = std::make_unique<SqlFile>(paths.at(1));
        QCOMPARE(holder->rows(QStringLiteral("select count(*) from Regs")).value(0).value(0).toInt(), 2);
    }
    DatabasePtr database = make(idx, file);
    LogRecorder log(database.get());
    Recorder counts(database.get(), &Database::sigBufferCountChange);
    QTRY_VERIFY_WITH_TIMEOUT(counts.count() > 0 && counts.last(1).toInt() == 0, 30000);
    QCOMPARE(
        mediaInOrder(paths.at(0), QStringLiteral("select mediaid from tblReg order by ROWID")), media(regList(0, 2)));
    // A commit over two attached files is atomic as a whole only when neither is in WAL. The
    // database reports once that the buffer cannot join, and otherwise not at all.
    QCOMPARE(log.countStarting(QStringLiteral("2 [Database%1] The buffer cannot share this file's commits").arg(idx)),
        int(keptOpen));
    // The database ends before the holder lets go, so it gets no chance to switch the buffer's
    // mode after all. The modes are read when both are closed.
    database.reset();
    holder.reset();
    QStringList found;
    for (const QString& path : paths)
        found << SqlFile(path).rows(QStringLiteral("pragma journal_mode")).value(0).value(0).toString();
    QCOMPARE(found.join(QLatin1Char(' ')), modes);
}

// Each row is one request and the signatures of the reply signals it must raise; an empty list
// means that no reply may come. The signatures are written in Qt's normalised form, because they
// are compared with those of the meta-object.
void TestDatabase::defaultAnswers_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QStringList>("replies");
    // A direct call runs in the calling thread, so all replies have been emitted when it returns
    // and can be counted at once.
    const auto blocking = Qt::DirectConnection;
    QTest::addRow("login") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(
            d, "dbLoginRequest", blocking, Q_ARG(QString, "u"), Q_ARG(QString, "p"), Q_ARG(QUuid, c));
    }) << QStringList {"dbLoginResponse(bool,QUuid)"};
    QTest::addRow("presence") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbPresenceRequest", blocking, Q_ARG(QUuid, c), Q_ARG(QString, "u"));
    }) << QStringList {"dbPresenceResponseBegin(QUuid)", "dbPresenceResponseEnd(QUuid)"};
    QTest::addRow("calendars") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbCalendarListRequest", blocking, Q_ARG(QUuid, c));
    }) << QStringList {"dbCalendarListResponseBegin(QUuid)", "dbCalendarListResponseEnd(QUuid)"};
    QTest::addRow("work days") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbWorkDayListRequest", blocking, Q_ARG(QUuid, c));
    }) << QStringList {"dbWorkDayListResponseBegin(QUuid)", "dbWorkDayListResponseEnd(QUuid)"};
    QTest::addRow("calendar set") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbCalendarSetRequest", blocking, Q_ARG(QUuid, c), Q_ARG(int, 1),
            Q_ARG(QString, "e"), Q_ARG(QDateTime, QDateTime()));
    }) << QStringList {"dbCalendarSetResponse(QUuid,bool,QString)"};
    QTest::addRow("work day set") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbWorkDaySetRequest", blocking, Q_ARG(QUuid, c), Q_ARG(int, 1),
            Q_ARG(QString, "e"), Q_ARG(QDateTime, QDateTime()));
    }) << QStringList {"dbWorkDaySetResponse(QUuid,bool,QString)"};
    QTest::addRow("calendar history") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(
            d, "dbCalEmpHistRequest", blocking, Q_ARG(QUuid, c), Q_ARG(QString, "e"), Q_ARG(int, 2026), Q_ARG(int, 1));
    }) << QStringList {"dbCalEmpHistResponseBegin(QUuid)", "dbCalEmpHistResponseEnd(QUuid)"};
    QTest::addRow("exception history") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbExceptionEmpHistRequest", blocking, Q_ARG(QUuid, c), Q_ARG(QString, "e"),
            Q_ARG(int, 2026), Q_ARG(int, 1));
    }) << QStringList {"dbExceptionEmpHistResponseBegin(QUuid)", "dbExceptionEmpHistResponseEnd(QUuid)"};
    QTest::addRow("connection parameters") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbConnParamsRequest", blocking, Q_ARG(QUuid, c));
    }) << QStringList();
    QTest::addRow("reservations") << Call([=](Database* d, QUuid c) {
        QMetaObject::invokeMethod(d, "dbReservationsRequest", blocking, Q_ARG(QUuid, c));
    }) << QStringList();
}

void TestDatabase::defaultAnswers()
{
    QFETCH(Call, call);
    QFETCH(QStringList, replies);
    DatabasePtr database = make(4, QStringLiteral("answers4.sqlite"));
    LogRecorder log(database.get());
    // Every reply signal of the base, to see that only the expected ones come.
    QMap<QString, std::shared_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = database->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString signature = QString::fromLatin1(method.methodSignature());
        // The "2" in front of the signature is what the SIGNAL() macro adds; the spy's constructor
        // for string signatures expects it.
        if (method.methodType() == QMetaMethod::Signal && signature.startsWith(QLatin1String("db")))
            spies[signature]
                = std::make_shared<QSignalSpy>(database.get(), ("2" + method.methodSignature()).constData());
    }
    // These answers need no worker and no connection: the database is handed back to this thread, where
    // the calls run directly.
    database->stop();
    const QUuid client = QUuid::createUuid();
    call(database.get(), client);

    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
        // An expected reply comes exactly once, and every other spied signal not at all.
        QCOMPARE(it.value()->count(), int(replies.contains(it.key())));
        if (it.value()->count()) {
            const QVariantList arguments = it.value()->first();
            // The reply has to carry the client's ID, by which it finds its way back to the one
            // who asked.
            QVERIFY(arguments.contains(QVariant::fromValue(client)));
            if (it.key().contains(QLatin1String("bool")))
                QVERIFY(arguments.contains(false));
            if (it.key().endsWith(QLatin1String("SetResponse(QUuid,bool,QString)")))
                QCOMPARE(arguments.at(2).toString(), QStringLiteral("Not implemented."));
        }
    }
    // One line per request, even where the reply consists of a Begin and an End signal.
    QTRY_COMPARE(log.countOf(QStringLiteral("3 [Database4] Not implemented.")), 1);
}

void TestDatabase::statusAndDetails()
{
    const QString path = besideProgram(QStringLiteral("status5.sqlite"));
    QVERIFY(QDir().mkpath(path));
    DatabasePtr database = make(5, QStringLiteral("status5.sqlite"));
    Relay relay(database.get());
    Recorder changed(database.get(), &Database::defaultDBChanged);
    Recorder status(database.get(), &Database::dbStatus);
    Recorder details(database.get(), &Database::sigDbDetailsResponse);
    Recorder counts(database.get(), &Database::sigBufferCountChange);
    QVERIFY(!database->defaultDB());

    // Not the default database: no status.
    emit relay.regs(regList(0, 1));
    // The buffer count shows that the list has been handled, so the missing status is a result and
    // not just a matter of reading too early.
    QTRY_COMPARE(counts.count(), 1);
    QCOMPARE(status.count(), 0);

    database->setDefaultDB(true);
    database->setDefaultDB(true);
    // The signal comes for each call, even when the value stays the same.
    QTRY_COMPARE(changed.count(), 2);
    emit relay.regs(regList(1, 2));
    QTRY_COMPARE(status.count(), 1);
    // The status is false because the path is a directory and the two registrations could only be
    // buffered.
    QCOMPARE(status.last(0).toBool(), false);

    const QUuid client = QUuid::createUuid();
    emit relay.details(client);
    QTRY_COMPARE(details.count(), 1);
    // In order: client, index, kind, name, path and number of buffered registrations, here 1 + 2 =
    // 3. No name was set for this database, so it goes by "Database5".
    QCOMPARE(details.calls.last(),
        (QVariantList {QVariant::fromValue(client), 5, int(Database::Sqlite), QStringLiteral("Database5"), path, 3}));
}

void TestDatabase::endingCommits_data()
{
    QTest::addColumn<bool>("deleteLater");
    QTest::addColumn<bool>("reachable");
    QTest::addRow("stop and delete, written") << false << true;
    QTest::addRow("stop and delete, buffered") << false << false;
    QTest::addRow("deleteLater, written") << true << true;
    QTest::addRow("deleteLater, buffered") << true << false;
}

void TestDatabase::endingCommits()
{
    QFETCH(bool, deleteLater);
    QFETCH(bool, reachable);
    // Gives 10 to 13, one index for each pair of flags: deleteLater with a reachable file is 10 +
    // 2 + 1 = 13. No case finds the rows of another.
    const int idx = 10 + 2 * deleteLater + reachable;
    const QString file = QStringLiteral("ending%1.sqlite").arg(idx);
    QFile::remove(besideProgram(QStringLiteral("buffDatabase%1.db3").arg(idx)));
    if (!reachable)
        QVERIFY(QDir().mkpath(besideProgram(file)));
    DatabasePtr database = make(idx, file);
    Relay relay(database.get());
    auto log = std::make_unique<LogRecorder>(database.get());
    // Ending must not overlap with starting, so the test waits until the first attempt to connect
    // has succeeded or failed.
    const QString ready = QString::fromLatin1(reachable ? "4 [Database%1] opened" : "2 [Database%1] ").arg(idx);
    QTRY_VERIFY(log->countStarting(ready) > 0);
    emit relay.regs(regList(0, 1));
    const QString taken = QString::fromLatin1(reachable ? "4 [Database%1] wrote " : "3 [Database%1] not connected");
    // Shows that the worker has taken the registration; what remains open is whether ending the
    // database commits it.
    QTRY_COMPARE(log->countStarting(taken.arg(idx)), 1);

    // The row is looked for where it must have gone: in the target's table if the file could be
    // opened, otherwise in the buffer.
    const QString select = reachable ? QStringLiteral("select mediaid from tblReg")
                                     : QStringLiteral("select substr(rawreg, 11, 8) from Regs");
    const QString path = besideProgram(reachable ? file : QStringLiteral("buffDatabase%1.db3").arg(idx));
    if (deleteLater) {
        // Deleted in its own thread, which nothing of this thread may watch: the row is committed once it is gone.
        log.reset();
        // release() gives up ownership, so endDatabase does not run as well. The object is deleted
        // at a moment this thread does not know, hence the retry in the next line.
        database.release()->deleteLater();
        QTRY_COMPARE(mediaInOrder(path, select), media(regList(0, 1)));
    } else {
        database.reset();
        // No retry here: when stop() and delete have returned, the row has to be in the file
        // already.
        QCOMPARE(mediaInOrder(path, select), media(regList(0, 1)));
    }
}

LEDGER_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
