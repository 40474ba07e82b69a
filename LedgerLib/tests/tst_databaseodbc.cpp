/*
 * Each test writes settings under a number, builds the database object of that same number, drives
 * it through a ManagerStandIn or a prepared buffer file, and then checks log lines, emitted
 * signals and stored rows. The order matters: settings, tables and buffered registrations are in
 * place before the object is constructed. One OdbcTestBed serves all tests, so log checks are
 * narrowed by the database name in square brackets and the data rows use distinct names. Work
 * finishes asynchronously, so a test first waits for a signal or a log line and only then
 * compares.
 */
#include "ledgertest.h"
#include "managerstandin.h"
#include "odbctestbed.h"
#include "warningguard.h"

#include <databasebuffer.h>
#include <databasetavo.h>
#include <databasetavoold.h>
#include <databaseuser.h>
#include <punchlibinitializer.h>
#include <registration.h>
#include <storedrow_p.h>

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// The ODBC databases' connection string, their connection probe, the two kinds that only write: the
// user-defined table (over the SQLite ODBC driver) and the older time-and-attendance schema (PostgreSQL),
// and what every kind does with the registrations in doubt after a connection.
class tst_DatabaseOdbc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    // Qt Test runs a _data slot to fill the table of the test with the same base name, then calls
    // that test once per row. QFETCH finds a column by name and type, so both must match
    // addColumn.
    void connectionString_data();
    void connectionString();
    void probeFailure_data();
    void probeFailure();
    void userTable_data();
    void userTable();
    void olderSchema();
    void firstChunkInDoubt_data();
    void firstChunkInDoubt();

private:
    // Shared by all rows. Settings numbers are reused, for instance 1 by connectionString and
    // probeFailure, so each test writes its own settings before it creates a database.
    OdbcTestBed m_bed;
};

void tst_DatabaseOdbc::initTestCase()
{
    // Installed before the library and the test bed start, so that warnings from their start-up
    // are covered too.
    WarningGuard::install();
    // A look for a registration in a schema without its table fails; Qt's SQL layer says so.
    WarningGuard::allow(QRegularExpression(QStringLiteral("^QODBCResult::exec: Unable to execute")));
    PunchLibInitializer::init();
    // A failure here makes Qt Test skip the test functions, which could not run without the test
    // bed.
    QVERIFY2(m_bed.setUp(), qPrintable(m_bed.errorString()));
}

void tst_DatabaseOdbc::cleanupTestCase()
{
    m_bed.tearDown();
}

// Qt Test calls this after each data row, so an unexpected warning fails the row that caused it
// and does not carry over to the next.
void tst_DatabaseOdbc::cleanup()
{
    QCOMPARE(WarningGuard::take(), QStringList());
}

void tst_DatabaseOdbc::connectionString_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("connString");
    QTest::addColumn<QString>("warning");

    // The DSN leads to the test server; driver, server and port are then not read at all.
    QTest::addRow("dsn") << "ConnDsn"
                         << "Attendance"
                         << "SQL Server"
                         << "srv1"
                         << "att" << 0 << "Attendance" << QString();
    // The parts are joined in the order Driver, Server, Database, Port. The next rows show that an
    // empty server or database leaves its part out, while Driver is written even when empty.
    QTest::addRow("driver, server, database, port")
        << "ConnFull" << QString() << "SQL Server"
        << "srv1"
        << "att" << 1433 << "Driver=SQL Server;Server=srv1;Database=att;Port=1433" << QString();
    // Zero lies outside the accepted range: the port part is dropped, a warning is logged, and the
    // rest of the string is still used.
    QTest::addRow("port 0") << "ConnPort0" << QString() << "SQL Server" << QString() << QString() << 0
                            << "Driver=SQL Server"
                            << " Port 0 out of range. Ignoring.";
    // The highest port that is accepted; 65536 in the next row is the first one above it.
    QTest::addRow("port 65535") << "ConnPort65535" << QString() << "SQL Server" << QString() << QString() << 65535
                                << "Driver=SQL Server;Port=65535" << QString();
    QTest::addRow("port 65536") << "ConnPort65536" << QString() << "SQL Server" << QString() << QString() << 65536
                                << "Driver=SQL Server"
                                << " Port 65536 out of range. Ignoring.";
    QTest::addRow("port -1") << "ConnPortMinus1" << QString() << "SQL Server" << QString() << QString() << -1
                             << "Driver=SQL Server"
                             << " Port -1 out of range. Ignoring.";
    QTest::addRow("no driver") << "ConnNoDriver" << QString() << QString() << QString() << "att" << 5432
                               << "Driver=;Database=att;Port=5432" << QString();
}

void tst_DatabaseOdbc::connectionString()
{
    QFETCH(QString, name);
    QFETCH(QString, dsn);
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(int, port);
    QFETCH(QString, connString);
    QFETCH(QString, warning);

    // The number 1 ties these settings to the DatabaseUser(1) below and comes back in the details
    // response.
    OdbcTestBed::setDatabaseSettings(1,
        {{QStringLiteral("Name"), name}, {QStringLiteral("DSN"), dsn}, {QStringLiteral("Driver"), driver},
            {QStringLiteral("Server"), server}, {QStringLiteral("Database"), database}, {QStringLiteral("Port"), port},
            {QStringLiteral("Username"), m_bed.cluster().user()},
            {QStringLiteral("Password"), m_bed.cluster().password()}});
    DbPtr<DatabaseUser> db(new DatabaseUser(1));
    // Connected before the request is emitted, so the response cannot be missed.
    LedgerTest::Recorder details(db.get(), &Database::sigDbDetailsResponse);
    const QUuid client = QUuid::createUuid();
    ManagerStandIn manager;
    manager.attach(db.get());
    emit manager.sigDbDetailsRequest(client);
    QVERIFY(waitForCalls(details, 1));
    // Flushed before lines() is read below, so that lines still on their way to the log are not
    // missed.
    QVERIFY(m_bed.log().flush());
    QCOMPARE(details.calls.first(), (QVariantList {client, 1, int(Database::User), name, connString, 0}));

    const QString prefix = QStringLiteral("[%1]").arg(name);
    // The expected lines are in logging order: the port warning, if there is one, comes before the
    // connection string. For port 65536 that is " Port 65536 out of range. Ignoring." and then "
    // Connection string: Driver=SQL Server".
    QStringList expected;
    if (!warning.isEmpty())
        expected << prefix + warning;
    expected << prefix + (dsn.isEmpty() ? QStringLiteral(" Connection string: ") : QStringLiteral(" DSN: "))
            + connString;
    QStringList logged;
    for (const LogLines::Line& line : m_bed.log().lines()) {
        if (line.message.startsWith(prefix + QStringLiteral(" Port"))
            || line.message.startsWith(prefix + QStringLiteral(" Connection string"))
            || line.message.startsWith(prefix + QStringLiteral(" DSN"))) {
            logged << line.message;
            // "Port " with a space occurs only in the warning, since the connection string writes
            // "Port=1433" with an equals sign. That tells the WARN line from the INFO line.
            QCOMPARE(line.level, line.message.contains(QStringLiteral("Port ")) ? "WARN" : "INFO");
        }
    }
    QCOMPARE(logged, expected);

    // Only the DSN row leads to a server that answers, so only there is a connection awaited. The
    // probe and the database itself each log their own success, once.
    if (!dsn.isEmpty()) {
        QVERIFY(m_bed.waitConnected(name));
        QCOMPARE(m_bed.log().find(QStringLiteral("[%1|Ping] Connected.").arg(name)).size(), 1);
        QCOMPARE(m_bed.log().find(prefix + QStringLiteral(" Connected.")).size(), 1);
    }
}

void tst_DatabaseOdbc::probeFailure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");

    QTest::addRow("driver that does not load")
        << "ProbeNoLib" << QString() << "/nonexistent/libnodriver.so" << m_bed.cluster().password() << "Can't open lib";
    QTest::addRow("unknown data source") << "ProbeNoDsn"
                                         << "NoSuchSource" << QString() << m_bed.cluster().password()
                                         << "Data source name not found";
    // The driver and the server settings are good here, so the attempt gets as far as the login
    // and the server's own error text must reach the log.
    QTest::addRow("wrong password") << "ProbeWrongPass" << QString() << OdbcConfig::postgresDriver()
                                    << "Wrong-Pass-4711"
                                    << "password authentication failed";
}

// The probe logs the driver's error, never the password, and tries again in 10 s; every failure reports
// the database as not usable. Deleting the database ends its probe.
void tst_DatabaseOdbc::probeFailure()
{
    QFETCH(QString, name);
    QFETCH(QString, dsn);
    QFETCH(QString, driver);
    QFETCH(QString, password);
    QFETCH(QString, error);

    // Starts from settings that fit the test server; the row then replaces DSN, driver and
    // password, so that just the intended fault remains.
    QMap<QString, QVariant> settings = m_bed.serverSettings(name, QStringLiteral("attendance"));
    settings[QStringLiteral("DSN")] = dsn;
    settings[QStringLiteral("Driver")] = driver;
    settings[QStringLiteral("Password")] = password;
    OdbcTestBed::setDatabaseSettings(1, settings);
    DbPtr<DatabaseUser> db(new DatabaseUser(1));
    LedgerTest::Recorder status(db.get(), &Database::dbStatus);

    const QString ping = QStringLiteral("[%1|Ping] ").arg(name);
    // The retry line is the last of an attempt, so once it is there the attempt's other lines are
    // too. The next attempt is 10 seconds away, which is why exactly three lines are expected
    // below.
    QVERIFY(m_bed.log().waitFor(ping + QStringLiteral("Retrying in 10 seconds.")));
    QVERIFY(waitForCalls(status, 1));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(status.calls.first(), QVariantList {false});
    // Keeps the probe's lines only, in log order: the start, the driver's error, the retry notice.
    const QList<LogLines::Line> lines = [&] {
        QList<LogLines::Line> probe;
        for (const LogLines::Line& line : m_bed.log().lines())
            if (line.message.startsWith(ping))
                probe << line;
        return probe;
    }();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].message, ping + QStringLiteral("Connecting..."));
    QVERIFY2(lines[1].message.contains(error), qPrintable(lines[1].message));
    QCOMPARE(lines[1].level, QStringLiteral("ERROR"));
    QCOMPARE(lines[2].level, QStringLiteral("ERROR"));
    // Searches the whole log, not only the probe's lines, so a password printed under another
    // prefix would also fail the test.
    QVERIFY(!m_bed.log().contains(password));
    QVERIFY(m_bed.log().find(QStringLiteral("[%1] Connected.").arg(name)).isEmpty());
}

void tst_DatabaseOdbc::userTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("names"); // table and columns; empty: the defaults

    QTest::addRow("default names") << "UserDefault" << QStringList();
    QTest::addRow("names of the settings")
        << "UserNamed" << QStringList {"Punches", "Card", "Stamp", "Reader", "Event"};
}

void tst_DatabaseOdbc::userTable()
{
    QFETCH(QString, name);
    QFETCH(QStringList, names);
    // The default names are spelled out here, so changing a default in the library makes the first
    // row fail.
    const QStringList used
        = names.isEmpty() ? QStringList {"tblReg", "colMediaID", "colDateTime", "colTermID", "colHWAct"} : names;

    // Declared before db, so it is destroyed after it: the database object is gone before the
    // directory and its file are removed.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("user.db3"));
    // The test's own look at the file, beside the database's connection of that name.
    const QString check = QStringLiteral("check") + name;
    {
        // The inner block destroys the query and the connection handle before removeDatabase is
        // called. Qt warns when a connection is removed while still in use, and cleanup() looks
        // for warnings.
        QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), check);
        sqlite.setDatabaseName(file);
        QVERIFY(sqlite.open());
        QSqlQuery create(sqlite);
        QVERIFY2(create.exec(QStringLiteral("create table %1 (%2 text, %3 text, %4 integer, %5 integer)")
                                 .arg(used[0], used[1], used[2], used[3], used[4])),
            qPrintable(create.lastError().text()));
    }
    QSqlDatabase::removeDatabase(check);

    QMap<QString, QVariant> settings {{QStringLiteral("Name"), name},
        {QStringLiteral("Driver"), OdbcConfig::sqliteDriver()}, {QStringLiteral("Database"), file}};
    // In the same order as the names of a row: "Punches" goes to Table, "Card" to ColMediaID and
    // so on. With the default names the loop does not run and the keys stay unset. A row must not
    // give more names than there are keys.
    const QStringList keys {"Table", "ColMediaID", "ColDateTime", "ColTermID", "ColHWAct"};
    for (int i = 0; i < names.size(); ++i)
        settings[keys[i]] = names[i];
    OdbcTestBed::setDatabaseSettings(2, settings);
    DbPtr<DatabaseUser> db(new DatabaseUser(2));
    QVERIFY(m_bed.waitConnected(name));

    // An unparsed registration counts as written: nothing reaches the table and nothing is buffered.
    RegistrationList regs;
    // The unparsed registration goes first, so the good one behind it also shows that it does not
    // hold up the list.
    regs.append(Registration());
    regs.append(OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {7, 8}), 1, QStringLiteral("12AB34CD"), 3));
    ManagerStandIn manager;
    manager.attach(db.get());
    emit manager.sigRegs(regs);
    QTRY_VERIFY_WITH_TIMEOUT(m_bed.log().contains(QStringLiteral("[%1] Wrote registration").arg(name)), 60000);
    // Exactly one insert is logged although two registrations were sent. The values follow the
    // column order: makeReg got 1 before the media ID and 3 after it, and 3 lands in the terminal
    // column, 1 in the last one.
    QCOMPARE(m_bed.log().messages(QStringLiteral("[%1] SQL: ").arg(name)),
        QStringList {QStringLiteral("[%1] SQL: insert into %2 (%3, %4, %5, %6) values (?, ?, ?, ?) "
                                    "[12AB34CD, 2024-03-05 07:08:00, 3, 1]")
                         .arg(name, used[0], used[1], used[2], used[3], used[4])});
    QVERIFY(m_bed.log().messages(QStringLiteral("[%1] Unable").arg(name)).isEmpty());

    {
        QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), check);
        sqlite.setDatabaseName(file);
        QVERIFY(sqlite.open());
        // The query runs as soon as it is constructed. "select *" returns the columns in the order
        // of the create statement above, which the comparison relies on.
        QSqlQuery rows(QStringLiteral("select * from %1").arg(used[0]), sqlite);
        QVERIFY(rows.next());
        QCOMPARE((QVariantList {rows.value(0), rows.value(1), rows.value(2), rows.value(3)}),
            (QVariantList {"12AB34CD", "2024-03-05 07:08:00", 3, 1}));
        // A second row would mean that the unparsed registration was written or the good one was
        // written twice.
        QVERIFY(!rows.next());
    }
    QSqlDatabase::removeDatabase(check);
}

void tst_DatabaseOdbc::olderSchema()
{
    QVERIFY2(m_bed.createTavoOld(QStringLiteral("olderschema")), qPrintable(m_bed.cluster().errorString()));
    OdbcTestBed::setDatabaseSettings(3, m_bed.serverSettings(QStringLiteral("Older"), QStringLiteral("olderschema")));
    DbPtr<DatabaseTavoOld> db(new DatabaseTavoOld(3));
    QVERIFY(m_bed.waitConnected(QStringLiteral("Older")));

    const Registration reg = OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {7, 8}), 1, QStringLiteral("12AB34CD"), 3);
    ManagerStandIn manager;
    manager.attach(db.get());
    emit manager.sigReg(reg);
    QTRY_VERIFY_WITH_TIMEOUT(m_bed.log().contains(QStringLiteral("[Older] Wrote registration")), 60000);
    // The time is stored twice, as a date and as a full timestamp. As in userTable, 3 ends up as
    // the terminal and 1 as the hardware action; the 999 in logact is none of the values given to
    // makeReg.
    QCOMPARE(m_bed.cluster().select(QStringLiteral("olderschema"),
                 QStringLiteral("select mediaid, date, datetime, logact, termid, hwact from callLog order by id")),
        QStringList {QStringLiteral("12AB34CD|2024-03-05|2024-03-05 07:08:00|999|3|1")});
}

void tst_DatabaseOdbc::firstChunkInDoubt_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("schema"); // SQL that makes the database's tables
    QTest::addColumn<QString>("hold"); // SQL that holds a registration of the buffer: %1 its media ID
    QTest::addColumn<QString>("media"); // the media IDs the database holds, one row each
    QTest::addColumn<bool>("looked"); // whether the look for a registration works in that schema

    QTest::addRow("user table") << int(Database::User) << LedgerTest::userTableSchema()
                                << "insert into tblReg values ('%1', '2024-03-05 07:08:00', 3, 1)"
                                << "select colMediaID from tblReg" << true;
    // Names its columns because it fills only two of them; the user table's insert above gives a
    // value for each column by position.
    QTest::addRow("time and attendance")
        << int(Database::Tavo) << PgCluster::schema(QStringLiteral("tavo"))
        << "insert into tblReg (IDNo, TerminalskoVremeRegistracije) values ('%1', '2024-03-05 07:08:00')"
        << "select IDNo from tblReg" << true;
    // The older schema of the test server keeps no tblReg: every look fails and every registration is written.
    QTest::addRow("older schema without the table")
        << int(Database::TavoOld) << PgCluster::schema(QStringLiteral("tavoold"))
        << "insert into callLog (mediaid) values ('%1')"
        << "select mediaid from callLog" << false;
}

// The buffer holds 40 registrations and the database already the first and the 36th. In the first chunk
// after the connection the first is found and forgotten with a WARN line; the 36th comes in the second
// chunk, which is not in doubt, and is written like any other.
void tst_DatabaseOdbc::firstChunkInDoubt()
{
    QFETCH(int, type);
    QFETCH(QString, schema);
    QFETCH(QString, hold);
    QFETCH(QString, media);
    QFETCH(bool, looked);
    // The type in the name gives each row its own database and buffer file, for example "Doubt"
    // plus the number and the same in lower case, which is how PostgreSQL folds unquoted names.
    const QString name = QStringLiteral("Doubt%1").arg(type);
    const QString database = name.toLower();
    const RegistrationList buffered = LedgerTest::regList(0, 40);
    const Registration& first = buffered.at(0);
    const Registration& later = buffered.at(35);
    // Index 35 is the 36th registration. The first chunk covers the indexes 0 to ReplayBatch - 1,
    // so the batch has to be smaller than this for the 36th to fall outside it; a larger batch
    // size must fail here rather than confuse the checks below.
    QVERIFY(DatabaseOdbc::ReplayBatch < 35);
    QVERIFY2(m_bed.cluster().createDatabase(database, schema), qPrintable(m_bed.cluster().errorString()));
    QVERIFY(m_bed.sql(database, hold.arg(first.media())));
    QVERIFY(m_bed.sql(database, hold.arg(later.media())));
    {
        // The buffer file is filled before the database object exists, so that the object finds
        // the registrations as left over from earlier. They go in by list order, which decides the
        // chunk each one falls into.
        const LedgerTest::SqlFile file(DatabaseBuffer::filePath(name));
        QVERIFY(file.exec(QStringLiteral("create table Regs(rawreg text)")));
        for (const Registration& reg : buffered.list())
            QVERIFY(file.exec(QStringLiteral("insert into Regs values ('%1')").arg(reg.raw())));
    }

    OdbcTestBed::setDatabaseSettings(4, m_bed.serverSettings(name, database));
    DbPtr<Database> db;
    if (type == Database::User)
        db.reset(new DatabaseUser(4));
    else if (type == Database::Tavo)
        db.reset(new DatabaseTavo(4, false));
    else
        db.reset(new DatabaseTavoOld(4));
    LedgerTest::Recorder count(db.get(), &Database::sigBufferCountChange);
    // The recorder needs at least one call before its last one can be read. A final count of 0
    // means that the buffer has been emptied, by writing a registration or by forgetting it.
    QTRY_VERIFY_WITH_TIMEOUT(count.count() > 0 && count.last(1).toInt() == 0, 60000);
    QVERIFY(m_bed.settle(db.get()));

    QStringList expected;
    for (const Registration& reg : buffered.list())
        expected << reg.media();
    // The 36th is held twice: the row put in beforehand and the one written from the second chunk.
    // With a working look that makes 41 rows: 2 put in and 39 written.
    expected << later.media();
    // Where the look fails, the first registration is written again as well, which makes 42 rows:
    // 2 put in and all 40 written.
    if (!looked)
        expected << first.media();
    // Both lists are sorted because the select has no "order by", so the order of its rows is not
    // defined; duplicates stay in and still count.
    expected.sort();
    QStringList held = m_bed.cluster().select(database, media);
    held.sort();
    QCOMPARE(held, expected);

    const QString prefix = QStringLiteral("[%1] ").arg(name);
    QStringList warned;
    for (const LogLines::Line& line : m_bed.log().find(prefix
             + QStringLiteral("Registration %1 (%2) is already held: not writing it again")
                   .arg(first.raw(), StoredRow::regText(first))))
        warned << line.level;
    QCOMPARE(warned, looked ? QStringList {QStringLiteral("WARN")} : QStringList());
    // One failed look for each registration of the first chunk and none after it, which shows that
    // later chunks are written without looking.
    QCOMPARE(m_bed.log().messages(prefix + QStringLiteral("Unable to look for registration")).size(),
        looked ? 0 : DatabaseOdbc::ReplayBatch);
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it, as
// the next line does.
LEDGER_TEST_MAIN(tst_DatabaseOdbc)
#include "tst_databaseodbc.moc"
