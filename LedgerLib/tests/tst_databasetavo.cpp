/*
 * Starts one database server for the class and checks a DatabaseTavo against it through the same
 * signals that clients use. Each test that needs a connection gets its own database from openTavo,
 * fills it with SQL, connects Recorders to the response signals and then emits a request on the
 * shared ManagerStandIn. Answers are judged by the recorded signal arguments, by rows read back
 * from the server and by the log. Since the log lasts for the whole run, database names must
 * differ between tests and data rows, or lines of an earlier one would be counted again. After
 * each test, cleanup fails it if a Qt warning was left over.
 */
#include "ledgertest.h"
#include "managerstandin.h"
#include "odbctestbed.h"
#include "warningguard.h"

#include <databasetavo.h>
#include <punchlibinitializer.h>
#include <registration.h>

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

// The time-and-attendance database against the outside schema on a PostgreSQL server: the registration
// call with its restaurant status, manual registrations, the clients' lists, login, employee data,
// presence, assignments and histories.
class tst_DatabaseTavo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this after each test function and after each data row, so a warning is charged
    // to the row that caused it.
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row.
    void restaurant_data();
    void restaurant();
    void manualRegistrationByIndex();
    void lookupLists();
    void reservations();
    void login_data();
    void login();
    void loginNotConnected();
    void employeeData_data();
    void employeeData();
    void employeeOfLiveBatch();
    void presence();
    void assignments();
    void histories();
    void colors_data();
    void colors();

private:
    // A database of the schema on the server and a DatabaseTavo on it, connected; null on failure.
    DbPtr<DatabaseTavo> openTavo(const QString& name, int idx = 1, bool image = false);
    // Encodes an image resource as JPEG, to be compared byte for byte with what the database
    // sends.
    static QByteArray resourceJpeg(const QString& path);
    // A database name of the current data row: the prefix and the tag's letters and digits.
    static QString rowName(const QString& prefix);

    // Shared by all tests: the server, the settings and the log they search. It is set up once,
    // and the databases made in it stay until cleanupTestCase.
    OdbcTestBed m_bed;
    // Every database a test opens hears it, as the service's databases hear the manager.
    ManagerStandIn m_manager;
    // Qt's SQL layer warns about the statements a test makes fail on purpose.
    bool m_failingStatements = false;
};

// Local time without seconds. It is both the time of the registrations sent and the time expected
// back in the restaurant status, and it falls on the day for which restaurant() seeds its meals.
const QDateTime regTime({2024, 3, 5}, {7, 8});

// The guard goes in first, so that warnings from the library's start and from the server's setup
// are caught too. If the setup fails, Qt Test skips the test functions.
void tst_DatabaseTavo::initTestCase()
{
    WarningGuard::install();
    PunchLibInitializer::init();
    QVERIFY2(m_bed.setUp(), qPrintable(m_bed.errorString()));
}

// By now the DbPtr locals of the tests are gone, so no DatabaseTavo is still working on the server
// when it goes down.
void tst_DatabaseTavo::cleanupTestCase()
{
    m_bed.tearDown();
}

// Takes the warnings collected since the last call and expects none. A test that provokes failing
// statements sets m_failingStatements. The negative lookahead then keeps just the warnings that do
// not start with the failed-statement text, so anything else still fails the test.
void tst_DatabaseTavo::cleanup()
{
    QStringList warnings = WarningGuard::take();
    if (m_failingStatements)
        warnings = warnings.filter(QRegularExpression(QStringLiteral("^(?!QODBCResult::exec: Unable to execute)")));
    // Reset before the comparison, because QCOMPARE returns from the function on a failure and the
    // flag would then excuse the next test as well.
    m_failingStatements = false;
    QCOMPARE(warnings, QStringList());
}

// Creates the schema's database, writes the settings for idx, constructs the DatabaseTavo with
// that idx and waits until it is connected. Two databases open at the same time need different
// indexes, as in manualRegistrationByIndex, and the name must be new for the run. Callers check
// the result with QVERIFY, since a QVERIFY in here could not return a value.
DbPtr<DatabaseTavo> tst_DatabaseTavo::openTavo(const QString& name, int idx, bool image)
{
    // The database gets the lower-case name while the log prefix keeps the given one:
    // openTavo("ManualOne") logs as [ManualOne], but its tables are reached as "manualone". Tests
    // that run SQL have to pass the lower-case form.
    const QString database = name.toLower();
    if (!m_bed.createTavo(database)) {
        qWarning("%s", qPrintable(m_bed.cluster().errorString()));
        return nullptr;
    }
    QMap<QString, QVariant> settings = m_bed.serverSettings(name, database);
    settings[QStringLiteral("Image")] = image;
    // Has to come before the constructor below, which is given nothing but the index to find its
    // settings by.
    OdbcTestBed::setDatabaseSettings(idx, settings);
    DbPtr<DatabaseTavo> db(new DatabaseTavo(uint(idx), true));
    if (!m_bed.waitConnected(name))
        return nullptr;
    // Attached only once connected, so requests emitted by a test meet a working database.
    // loginNotConnected attaches by hand because it wants the opposite.
    m_manager.attach(db.get());
    return db;
}

// Gives each data row its own database and log prefix: prefix "Login" and tag "right password"
// make "Loginrightpassword". Tags that differ only in case, spaces or punctuation would end up
// with the same database, as openTavo lowers the case. Without a current row the prefix alone is
// returned.
QString tst_DatabaseTavo::rowName(const QString& prefix)
{
    return prefix
        + QString::fromUtf8(QTest::currentDataTag()).remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
}

// Uses Qt's JPEG writer at its default quality, so the bytes match only as long as the library
// encodes the same resource in the same way. A path that does not load gives an empty array.
QByteArray tst_DatabaseTavo::resourceJpeg(const QString& path)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(path).save(&buffer, "JPG");
    return jpeg;
}

void tst_DatabaseTavo::restaurant_data()
{
    QTest::addColumn<QString>("outputs"); // the procedure's five outputs
    QTest::addColumn<bool>("block");
    QTest::addColumn<QStringList>("lines"); // the restaurant lines after " Wrote registration"
    QTest::addColumn<QVariantList>("status"); // empty: no status

    // Longer than the 50-character output buffer. One place goes to the terminating null, so 49 of
    // the 60 letters are expected back.
    const QString longText = QString(60, QLatin1Char('L'));
    // Accepted is 5 here and the status says true, so a value other than 0 counts as accepted, not
    // just 1. restaurant() seeds three meals of activity 12 on that day, two of them with this
    // card; with the registration being sent, the counts are 4 and 3.
    QTest::addRow("restaurant") << "1, 5, '12', 'Lunch', 'E7'" << false
                                << QStringList {" Using restaurant: 1", " Restaurant accepted: 5",
                                       " Restaurant, Daily: act=Lunch, count=4",
                                       " Restaurant, Daily Emp: act=Lunch, count=3, meadiID=12AB34CD",
                                       " Sending restaurant status: accepted=5, actID=12, act=Lunch"}
                                << QVariantList {true, "12", "Lunch", regTime, 4, 3};
    // A refused meal is still reported, with false in the status and the same counts as the
    // accepted one.
    QTest::addRow("refused") << "1, 0, '12', 'Lunch', ''" << false
                             << QStringList {" Using restaurant: 1", " Restaurant accepted: 0",
                                    " Restaurant, Daily: act=Lunch, count=4",
                                    " Restaurant, Daily Emp: act=Lunch, count=3, meadiID=12AB34CD",
                                    " Sending restaurant status: accepted=0, actID=12, act=Lunch"}
                             << QVariantList {false, "12", "Lunch", regTime, 4, 3};
    // With use 0 the other outputs are ignored: accepted is 1, yet neither a count nor a status
    // follows.
    QTest::addRow("no restaurant") << "0, 1, '12', 'Lunch', ''" << false << QStringList {" Using restaurant: 0"}
                                   << QVariantList();
    // Use is compared with 1 and not taken as a yes or no, so 2 behaves like 0.
    QTest::addRow("use 2") << "2, 1, '12', 'Lunch', ''" << false << QStringList {" Using restaurant: 2"}
                           << QVariantList();
    // Same outputs as the first row apart from the employee, but in a block, so nothing is logged
    // about a restaurant and no status goes out. The call itself must still be made, which
    // restaurant() checks for this row too.
    QTest::addRow("block of stored registrations")
        << "1, 5, '12', 'Lunch', ''" << true << QStringList() << QVariantList();
    // The outputs come back through 50-character buffers; NULLs read as 0 and empty.
    QTest::addRow("long and NULL outputs")
        << QStringLiteral("1, null, '%1', null, null").arg(longText) << false
        << QStringList {" Using restaurant: 1", " Restaurant accepted: 0", " Restaurant, Daily: act=, count=0",
               " Restaurant, Daily Emp: act=, count=0, meadiID=12AB34CD",
               QStringLiteral(" Sending restaurant status: accepted=0, actID=%1, act=").arg(longText.left(49))}
        << QVariantList {false, longText.left(49), "", regTime, 0, 0};
}

// Sets the procedure's outputs, seeds the meals, sends one registration and compares the log, the
// number of procedure calls and the status. The outputs are cut apart at ", ", so a value in the
// data table must not contain a comma followed by a space.
void tst_DatabaseTavo::restaurant()
{
    QFETCH(QString, outputs);
    QFETCH(bool, block);
    QFETCH(QStringList, lines);
    QFETCH(QVariantList, status);

    const QString name = rowName(QStringLiteral("Restaurant"));
    DbPtr<DatabaseTavo> db = openTavo(name);
    QVERIFY(db);
    // The day's meals so far: two with this card (one at the last second of the day), one with another;
    // the day before, the day after and another activity do not count.
    QVERIFY(m_bed.sql(name.toLower(),
        QStringLiteral("update testOutputs set outUse = %1, outAccepted = %2, outActID = %3, outAct = %4, "
                       "outEmpID = %5;")
                .arg(outputs.section(QStringLiteral(", "), 0, 0), outputs.section(QStringLiteral(", "), 1, 1),
                    outputs.section(QStringLiteral(", "), 2, 2), outputs.section(QStringLiteral(", "), 3, 3),
                    outputs.section(QStringLiteral(", "), 4, 4))
            + QStringLiteral("insert into tblReg (IDNo, TerminalskoVremeRegistracije, IDLogickeAktivnosti) values "
                             "('12AB34CD', '2024-03-05 06:00:00', '12'), ('99999999', '2024-03-05 12:00:00', '12'), "
                             "('12AB34CD', '2024-03-05 23:59:59', '12'), ('12AB34CD', '2024-03-04 12:00:00', '12'), "
                             "('12AB34CD', '2024-03-06 00:00:00', '12'), ('12AB34CD', '2024-03-05 12:30:00', '13');")));
    // Connected before the registration is sent, as a Recorder only holds signals emitted after
    // its construction.
    LedgerTest::Recorder restaurant(db.get(), &Database::dbRestaurantStatus);

    RegistrationList regs;
    regs.setBlock(block);
    regs.append(OdbcTestBed::makeReg(regTime, 1, QStringLiteral("12AB34CD"), 3));
    emit m_manager.sigRegs(regs);
    // Some rows expect no signal at all, so there is nothing to wait for by count. The database
    // has to finish its work before the absence means anything.
    QVERIFY(m_bed.settle(db.get()));

    const QString prefix = QStringLiteral("[%1]").arg(name);
    // Collected by prefix, not by time: first " Using", then " Restaurant" with its accepted and
    // daily lines, then " Sending". The lines column has to list them in that order.
    QStringList logged = m_bed.log().messages(prefix + QStringLiteral(" Using"))
        + m_bed.log().messages(prefix + QStringLiteral(" Restaurant"))
        + m_bed.log().messages(prefix + QStringLiteral(" Sending restaurant"));
    QStringList expected;
    for (const QString& line : lines)
        expected << prefix + line;
    QCOMPARE(logged, expected);
    // One call in every row, also for blocks and for refused meals: the outputs decide on the
    // status, not on whether the registration is written.
    QCOMPARE(m_bed.cluster().select(name.toLower(), QStringLiteral("select count(*) from callLog")), QStringList {"1"});
    if (status.isEmpty()) {
        QCOMPARE(restaurant.count(), 0);
    } else {
        QCOMPARE(restaurant.count(), 1);
        QCOMPARE(restaurant.calls.first(), status);
    }
}

// Two databases hear the same manager, and a manual registration carries the index of the one it
// is meant for. Index 2 must write it and index 1 must leave it alone.
void tst_DatabaseTavo::manualRegistrationByIndex()
{
    DbPtr<DatabaseTavo> one = openTavo(QStringLiteral("ManualOne"), 1);
    QVERIFY(one);
    DbPtr<DatabaseTavo> two = openTavo(QStringLiteral("ManualTwo"), 2);
    QVERIFY(two);
    const QDateTime before = QDateTime::currentDateTime();
    emit m_manager.sigRegManual(2, QStringLiteral("12AB34CD"), QStringLiteral("7"));
    // Both are settled, the silent one too; otherwise the check for no line and no row in
    // ManualOne could pass just because it had not got to the request yet.
    QVERIFY(m_bed.settle(one.get()));
    QVERIFY(m_bed.settle(two.get()));

    QVERIFY(m_bed.log().messages(QStringLiteral("[ManualOne] Got manual")).isEmpty());
    QCOMPARE(m_bed.log().messages(QStringLiteral("[ManualTwo] Got manual")),
        QStringList {QStringLiteral("[ManualTwo] Got manual registration, MediaID = 12AB34CD, LogAct = 7")});
    QCOMPARE(m_bed.cluster().select(QStringLiteral("manualone"), QStringLiteral("select count(*) from callLog")),
        QStringList {"0"});
    const QStringList rows = m_bed.cluster().select(QStringLiteral("manualtwo"),
        QStringLiteral("select mediaid, date, datetime, logact, termid, hwact from callLog"));
    QCOMPARE(rows.count(), 1);
    const QStringList fields = rows.first().split(QLatin1Char('|'));
    // The minute of the request, seconds dropped.
    const QDateTime made = QDateTime::fromString(fields[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The bounds allow for the clock moving on during the test. With before at 10:15:42, made is
    // 10:15:00 and secsTo gives 42. If the minute turns before the request is handled, made lies
    // after before and secsTo is not positive, which passes as well.
    QVERIFY2(made.time().second() == 0 && made.secsTo(before) < 60 && made <= QDateTime::currentDateTime(),
        qPrintable(fields[2]));
    // The date is derived from the stored minute and not from today, so a run across midnight does
    // not fail. Terminal and code are both 255 for a manual registration.
    QCOMPARE(fields, (QStringList {"12AB34CD", made.toString("yyyy-MM-dd"), fields[2], "7", "255", "255"}));
}

// Asks for four lists in one go and checks content, order, and the Begin and End signals around
// them. The seeded rows are inserted out of order, so an unsorted query would show.
void tst_DatabaseTavo::lookupLists()
{
    DbPtr<DatabaseTavo> db = openTavo(QStringLiteral("Lists"), 2);
    QVERIFY(db);
    QVERIFY(m_bed.sql(QStringLiteral("lists"),
        QStringLiteral(
            "insert into LogickaAktivnost values ('2', 'Break', 0), ('0', 'Lunch', 0), ('1', 'Holiday', 1), "
            "('10', 'Duty', 0);"
            "insert into Zaposleni (IDZaposlenog, Prezime, Ime, IDSektora, NazivSektora) values "
            "('003', 'Zec', 'Ana', 1, 'IT'), ('001', 'Horvat', 'Petra', 1, 'IT'), ('002', 'Horvat', 'Ivan', 2, 'HR'), "
            "('004', 'Gone', 'Old', 2, 'HR');"
            "insert into Medij values ('0012AB34CD56', '001', '2020-01-01', null), "
            "('AAAA1111', '002', '2020-01-01', null), ('BBBB2222', '003', '2020-01-01', null), "
            "('CCCC3333', '004', '2020-01-01', '2021-01-01');"
            "insert into tblRadniKalendar values (5, 'Shifts', 0), (3, 'Office', 0);"
            "insert into tblRadniDan values (7, 'Sunday', 0), (8, 'Half day', 0);")));
    const QUuid client = QUuid::createUuid();

    // The activity and employee signals carry the database index after the client; the calendar
    // and work day ones carry just the client, like their requests.
    LedgerTest::Recorder activities(db.get(), &Database::sigDbActivitiesResponse);
    LedgerTest::Recorder activitiesBegin(db.get(), &Database::sigDbActivitiesResponseBegin);
    LedgerTest::Recorder activitiesEnd(db.get(), &Database::sigDbActivitiesResponseEnd);
    LedgerTest::Recorder employees(db.get(), &Database::sigDbEmployeesResponse);
    LedgerTest::Recorder employeesEnd(db.get(), &Database::sigDbEmployesResponseEnd);
    LedgerTest::Recorder calendars(db.get(), &Database::dbCalendarListResponse);
    LedgerTest::Recorder calendarsEnd(db.get(), &Database::dbCalendarListResponseEnd);
    LedgerTest::Recorder workDays(db.get(), &Database::dbWorkDayListResponse);
    LedgerTest::Recorder workDaysEnd(db.get(), &Database::dbWorkDayListResponseEnd);
    // Another database's index: not answered.
    emit m_manager.sigDbActivitiesRequest(client, 1);
    emit m_manager.sigDbEmployeesRequest(client, 1);
    emit m_manager.sigDbActivitiesRequest(client, 2);
    emit m_manager.sigDbEmployeesRequest(client, 2);
    emit m_manager.dbCalendarListRequest(client);
    emit m_manager.dbWorkDayListRequest(client);
    QVERIFY(m_bed.settle(db.get()));

    // One Begin although two requests were sent: the one for index 1 got no answer, not even an
    // empty list.
    QCOMPARE(activitiesBegin.calls, (QList<QVariantList> {{client, 2}}));
    // Holiday is left out, its third column being 1. The ids are text and expected in text order,
    // so '10' comes before '2'.
    QCOMPARE(activities.calls,
        (QList<QVariantList> {{client, 2, "0", "Lunch"}, {client, 2, "10", "Duty"}, {client, 2, "2", "Break"}}));
    QCOMPARE(activitiesEnd.calls, (QList<QVariantList> {{client, 2}}));
    // Sorted by last name and then first name, so Ivan (002) comes before Petra (001). Old Gone is
    // missing because his card ended in 2021. The card number is the full one from Medij, not the
    // eight characters a reader sends.
    QCOMPARE(employees.calls,
        (QList<QVariantList> {{client, 2, "Horvat", "Ivan", "AAAA1111"}, {client, 2, "Horvat", "Petra", "0012AB34CD56"},
            {client, 2, "Zec", "Ana", "BBBB2222"}}));
    QCOMPARE(employeesEnd.calls, (QList<QVariantList> {{client, 2}}));
    QCOMPARE(calendars.calls, (QList<QVariantList> {{client, 3, "Office"}, {client, 5, "Shifts"}}));
    QCOMPARE(calendarsEnd.calls, (QList<QVariantList> {{client}}));
    // Half day has the higher id and still comes first, so work days are ordered by name. The
    // calendars above would come out the same by id or by name.
    QCOMPARE(workDays.calls, (QList<QVariantList> {{client, 8, "Half day"}, {client, 7, "Sunday"}}));
    QCOMPARE(workDaysEnd.calls, (QList<QVariantList> {{client}}));
    QCOMPARE(m_bed.log().messages(QStringLiteral("[Lists] Calendar list")),
        (QStringList {"[Lists] Calendar list response begin.", "[Lists] Calendar list response: 3 Office",
            "[Lists] Calendar list response: 5 Shifts", "[Lists] Calendar list response end."}));
}

// The names of this ISO week's registrations of activity '0', each by the card's holder at its time.
void tst_DatabaseTavo::reservations()
{
    DbPtr<DatabaseTavo> db = openTavo(QStringLiteral("Reservations"));
    QVERIFY(db);
    LedgerTest::Recorder reservations(db.get(), &Database::dbReservationsResponse);
    const QUuid client = QUuid::createUuid();
    emit m_manager.dbReservationsRequest(client);
    // A request with nothing to report still gets one answer, with two empty lists, so a client is
    // not left waiting.
    QVERIFY(waitForCalls(reservations, 1));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(reservations.calls.first(), (QVariantList {client, QStringList(), QStringList()}));

    // The card passed from Horvat to Zec 90 s ago.
    QVERIFY(m_bed.sql(QStringLiteral("reservations"),
        QStringLiteral(
            "insert into Zaposleni (IDZaposlenog, Prezime, Ime) values ('001', 'Horvat', 'Petra'), ('002', 'Zec', "
            "'Ana');"
            "insert into Medij values ('0012AB34CD56', '001', '2020-01-01', localtimestamp - interval '90 seconds'), "
            "('0012AB34CD56', '002', localtimestamp - interval '90 seconds', null);"
            "insert into tblReg (IDNo, TerminalskoVremeRegistracije, IDLogickeAktivnosti) values "
            "('12AB34CD', localtimestamp - interval '120 seconds', '0'), "
            "('12AB34CD', localtimestamp - interval '60 seconds', '0'), "
            "('12AB34CD', localtimestamp - interval '30 seconds', '1'), "
            "('12AB34CD', localtimestamp - interval '8 days', '0'), "
            "('99999999', localtimestamp - interval '30 seconds', '0');")));
    // Of the five registrations two count. The one 120 s ago belongs to Horvat, who held the card
    // until 90 s ago, the one 60 s ago to Zec. The others drop out: activity '1', eight days old
    // and so in another week, and a card without a holder.
    emit m_manager.dbReservationsRequest(client);
    // The Recorder still holds the first, empty answer, so the second is awaited as call 2 and
    // read with last().
    QVERIFY(waitForCalls(reservations, 2));
    QVERIFY(m_bed.log().flush());
    const QStringList lastNames = reservations.calls.last().at(1).toStringList();
    const QStringList firstNames = reservations.calls.last().at(2).toStringList();
    // The names come as two parallel lists matched by position; different lengths would pair the
    // wrong names or read past the end below.
    QCOMPARE(lastNames.size(), firstNames.size());
    QStringList names;
    for (int i = 0; i < lastNames.size(); ++i)
        names << lastNames[i] + QLatin1Char(' ') + firstNames[i];
    // Sorted here, so the test does not depend on the order in which the database reports the
    // names.
    names.sort();
    QCOMPARE(names, (QStringList {"Horvat Petra", "Zec Ana"}));
    QCOMPARE(m_bed.log().messages(QStringLiteral("[Reservations] Reservation: ")).size(), 2);
}

void tst_DatabaseTavo::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("right password") << "admin"
                                    << "Secret-7" << true;
    // The stored pair is admin and Secret-7; this row and the next show that both parts are
    // compared with case.
    QTest::addRow("password in another case") << "admin"
                                              << "secret-7" << false;
    QTest::addRow("user in another case") << "Admin"
                                          << "Secret-7" << false;
    QTest::addRow("unknown user") << "nobody"
                                  << "Secret-7" << false;
    // The quotes must reach the query as data. Pasted into its text, the name would add the
    // condition '1'='1', which together with the right password could let the unknown user in.
    QTest::addRow("user name as SQL") << "x' or '1'='1"
                                      << "Secret-7" << false;
}

// Whatever the outcome, exactly the asking client's id comes back with it.
void tst_DatabaseTavo::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    const QString name = rowName(QStringLiteral("Login"));
    DbPtr<DatabaseTavo> db = openTavo(name);
    QVERIFY(db);
    QVERIFY(m_bed.sql(name.toLower(), QStringLiteral("insert into Korisnik values ('admin', 'Secret-7');")));
    LedgerTest::Recorder response(db.get(), &Database::dbLoginResponse);
    const QUuid client = QUuid::createUuid();
    emit m_manager.dbLoginRequest(user, password, client);
    QVERIFY(waitForCalls(response, 1));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(response.calls.first(), (QVariantList {accepted, client}));
    // Holds for accepted and refused logins alike: the typed password must not turn up in the log,
    // not even in an error line.
    QVERIFY(!m_bed.log().contains(password));
}

// A login request without a connection has to be answered with false at once instead of being held
// until the server is there. The settings name a database that was not created, and openTavo is
// not used because it would wait for the connection.
void tst_DatabaseTavo::loginNotConnected()
{
    QMap<QString, QVariant> settings = m_bed.serverSettings(QStringLiteral("LoginOff"), QStringLiteral("nosuchdb"));
    OdbcTestBed::setDatabaseSettings(1, settings);
    DbPtr<DatabaseTavo> db(new DatabaseTavo(1, true));
    LedgerTest::Recorder response(db.get(), &Database::dbLoginResponse);
    const QUuid client = QUuid::createUuid();
    m_manager.attach(db.get());
    emit m_manager.dbLoginRequest(QStringLiteral("admin"), QStringLiteral("x"), client);
    QVERIFY(waitForCalls(response, 1));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(response.calls.first(), (QVariantList {false, client}));
    const QList<LogLines::Line> lines
        = m_bed.log().find(QStringLiteral("[LoginOff] Database not connected. Login failed for user admin"));
    // Logged once, as an error, with the user's name but without the password.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().level, QStringLiteral("ERROR"));
}

void tst_DatabaseTavo::employeeData_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<QVariantList>("answer"); // image, id, last name, first name

    // Employee 001 holds the card 0012AB34CD56, read as 12AB34CD; 002's photo is empty, 003's NULL.
    const QByteArray stored("\x00\x01not decoded", 13);
    // The length is passed because the data begins with a zero byte, at which a plain C string
    // would end: 2 bytes and 11 letters make 13. The bytes are no image, so getting them back
    // unchanged shows that a stored photo is passed on without decoding.
    QTest::addRow("stored photo") << 1 << "12AB34CD" << stored << QVariantList {stored, "001", "Horvat", "Petra"};
    // With an empty or NULL photo the employee is still named and only the picture is replaced.
    QTest::addRow("empty photo") << 1 << "AAAA1111" << QByteArray()
                                 << QVariantList {resourceJpeg(":/res/Unknown.png"), "002", "Zec", "Ana"};
    QTest::addRow("photo NULL") << 1 << "BBBB2222" << QByteArray()
                                << QVariantList {resourceJpeg(":/res/Unknown.png"), "003", "Kos", "Ivo"};
    // A card without a holder gets a different picture from a holder without a photo, and question
    // marks in place of id and names.
    QTest::addRow("no employee") << 1 << "FFFFFFFF" << QByteArray()
                                 << QVariantList {resourceJpeg(":/res/Unknown2.png"), "?", "?", "?"};
    // The card is Petra's, but code 15 marks an event of the terminal itself, so no employee is
    // looked up for it.
    QTest::addRow("terminal event") << 15 << "12AB34CD" << QByteArray()
                                    << QVariantList {resourceJpeg(":/res/Terminal.png"), "?", "?", "?"};
}

// A client's request for the employee of a registration.
void tst_DatabaseTavo::employeeData()
{
    QFETCH(int, code);
    QFETCH(QString, media);
    QFETCH(QByteArray, photo);
    QFETCH(QVariantList, answer);
    const QString name = rowName(QStringLiteral("Photo"));
    // Image has to be on, otherwise the request would get no answer; employeeOfLiveBatch checks
    // that side.
    DbPtr<DatabaseTavo> db = openTavo(name, 1, true);
    QVERIFY(db);
    // Only the first row needs a photo for employee 001. The other rows store a single zero byte
    // there, which none of them reads back.
    QVERIFY(m_bed.sql(name.toLower(),
        QStringLiteral("insert into Zaposleni (IDZaposlenog, Prezime, Ime, Fotografija) values "
                       "('001', 'Horvat', 'Petra', decode('%1', 'hex')), ('002', 'Zec', 'Ana', ''), "
                       "('003', 'Kos', 'Ivo', null);"
                       "insert into Medij values ('0012AB34CD56', '001', '2020-01-01', null), "
                       "('AAAA1111', '002', '2020-01-01', null), ('BBBB2222', '003', '2020-01-01', null);")
            .arg(QString::fromLatin1(photo.isEmpty() ? QByteArray("00") : photo.toHex()))));
    QVERIFY(answer.first().toByteArray().startsWith("\xff\xd8") || answer.first() == photo);

    // sigEmpData is overloaded. The form that starts with a client id answers a request; the one
    // without it, used in employeeOfLiveBatch, goes with live registrations.
    LedgerTest::Recorder data(
        db.get(), qOverload<QUuid, QByteArray, Registration, QString, QString, QString>(&Database::sigEmpData));
    const QUuid client = QUuid::createUuid();
    const Registration reg = OdbcTestBed::makeReg(regTime, quint8(code), media, 3);
    // The manager reaches the database through its request signal.
    emit m_manager.sigEmpDataRequest(client, reg);
    QVERIFY(waitForCalls(data, 1));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(data.calls.first().at(0).value<QUuid>(), client);
    QCOMPARE(data.calls.first().at(1).toByteArray(), answer.at(0).toByteArray());
    // Compared by raw text: the client gets back the registration it asked about and can match the
    // answer to it.
    QCOMPARE(data.calls.first().at(2).value<Registration>().raw(), reg.raw());
    QCOMPARE(data.calls.first().mid(3), answer.mid(1));
    QVERIFY(m_bed.log().flush());
    // The question mark stands for no employee, so the terminal event is also expected as "No
    // employee data found" and as a warning, even though its card has a holder.
    const bool found = answer.at(1) != QStringLiteral("?");
    const QString line = QStringLiteral("[%1] %2 for media ID %3")
                             .arg(name, found ? "Employee data found" : "No employee data found", media);
    QCOMPARE(m_bed.log().find(line).size(), 1);
    QCOMPARE(m_bed.log().find(line).first().level, found ? "INFO" : "WARN");
}

// Live batches: the first registration of each batch, never a block; Image off: nothing at all.
void tst_DatabaseTavo::employeeOfLiveBatch()
{
    // The two databases hold the same employees and hear the same signals; they differ in the
    // Image setting alone, so any difference in the answers comes from it.
    DbPtr<DatabaseTavo> on = openTavo(QStringLiteral("BatchImage"), 1, true);
    QVERIFY(on);
    DbPtr<DatabaseTavo> off = openTavo(QStringLiteral("BatchNoImage"), 2, false);
    QVERIFY(off);
    for (const QString& database : {QStringLiteral("batchimage"), QStringLiteral("batchnoimage")})
        QVERIFY(m_bed.sql(database,
            QStringLiteral("insert into Zaposleni (IDZaposlenog, Prezime, Ime, Fotografija) values "
                           "('021', 'Test', 'Tina', 'jpeg'), ('001', 'Horvat', 'Petra', 'photo');"
                           "insert into Medij values ('0012AB34CD56', '001', '2020-01-01', null), "
                           "('77777777', '021', '2020-01-01', null);")));
    LedgerTest::Recorder onData(
        on.get(), qOverload<QByteArray, Registration, QString, QString, QString>(&Database::sigEmpData));
    LedgerTest::Recorder offData(
        off.get(), qOverload<QByteArray, Registration, QString, QString, QString>(&Database::sigEmpData));
    LedgerTest::Recorder offAnswers(
        off.get(), qOverload<QUuid, QByteArray, Registration, QString, QString, QString>(&Database::sigEmpData));

    RegistrationList live;
    live.append(OdbcTestBed::makeReg(regTime, 1, QStringLiteral("12AB34CD"), 3));
    // The second card has no holder. Had it been looked up as well, a third signal would have
    // come.
    live.append(OdbcTestBed::makeReg(regTime, 1, QStringLiteral("FFFFFFFF"), 3));
    RegistrationList block = live;
    block.setBlock(true);
    // Four signals, two of which may lead to an answer in this form: the live batch and the test.
    // The block stays silent, and the request is answered through the overload with the client id,
    // recorded here just for the database with Image off.
    emit m_manager.sigRegs(live);
    emit m_manager.sigRegs(block);
    emit m_manager.sigEmpDataTest();
    emit m_manager.sigEmpDataRequest(QUuid::createUuid(), live.at(0));
    // Settled instead of waiting for two calls, since a third one arriving late would be missed.
    QVERIFY(m_bed.settle(on.get()));
    QVERIFY(m_bed.settle(off.get()));
    QCOMPARE(onData.count(), 2);
    QCOMPARE(onData.calls[0].at(0).toByteArray(), QByteArray("photo"));
    // The picture and the registration are the first two arguments, so mid(2) is id, last name and
    // first name.
    QCOMPARE(onData.calls[0].mid(2), (QVariantList {"001", "Horvat", "Petra"}));
    // The test employee 021, with an empty registration.
    QCOMPARE(onData.calls[1].at(0).toByteArray(), QByteArray("jpeg"));
    QVERIFY(!onData.calls[1].at(1).value<Registration>().ok());
    QCOMPARE(onData.calls[1].mid(2), (QVariantList {"021", "Test", "Tina"}));
    QCOMPARE(offData.count(), 0);
    QCOMPARE(offAnswers.count(), 0);
}

// Requests the presence list for 08:00 and checks each column, including NULLs, colours and the
// order.
void tst_DatabaseTavo::presence()
{
    DbPtr<DatabaseTavo> db = openTavo(QStringLiteral("Presence"));
    QVERIFY(db);
    QVERIFY(m_bed.sql(QStringLiteral("presence"),
        QStringLiteral("insert into Zaposleni (IDZaposlenog, Prezime, Ime, NazivSektora, Fotografija) values "
                       "('001', 'Horvat', 'Petra', 'IT', 'p1'), ('002', 'Zec', 'Ana', 'HR', null), "
                       "('003', 'Kos', 'Ivo', 'HR', null), ('004', 'Late', 'Lou', 'HR', null);"
                       "insert into Prisustvo values ('001', '2024-03-05 07:08:09', false, 'Work', 'In', 255), "
                       "('002', '2024-03-05 06:00:00', true, 'Lunch', 'Out', -256), "
                       "('003', '2024-03-04 16:00:00', false, null, null, -65536), "
                       "('004', '2024-03-05 09:00:00', false, 'Work', 'In', 0);")));
    LedgerTest::Recorder begin(db.get(), &Database::dbPresenceResponseBegin);
    LedgerTest::Recorder rows(db.get(), &Database::dbPresenceResponse);
    LedgerTest::Recorder end(db.get(), &Database::dbPresenceResponseEnd);
    const QUuid client = QUuid::createUuid();
    // Only what happened up to the given time.
    emit m_manager.dbPresenceRequest(client, QStringLiteral("admin"), QDateTime({2024, 3, 5}, {8, 0}));
    QVERIFY(waitForCalls(end, 1));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(begin.count(), 1);
    // Lou's event at 09:00 is after the requested time and missing. The rest is ordered by last
    // name, hence 001, 003, 002. NULL texts arrive as empty strings and a NULL photo as an empty
    // array. The last value is the colour after convertColor: 255 stays, -65536 becomes 0xFFFF00
    // and -256 becomes 0xFF0000.
    QCOMPARE(rows.calls,
        (QList<QVariantList> {
            {client, "001", "Horvat", "Petra", QDateTime({2024, 3, 5}, {7, 8, 9}), false, "Work", "IT",
                QByteArray("p1"), "In", 255},
            {client, "003", "Kos", "Ivo", QDateTime({2024, 3, 4}, {16, 0}), false, "", "HR", QByteArray(), "",
                0xFFFF00},
            {client, "002", "Zec", "Ana", QDateTime({2024, 3, 5}, {6, 0}), true, "Lunch", "HR", QByteArray(), "Out",
                0xFF0000},
        }));
    QCOMPARE(m_bed.log().messages(QStringLiteral("[Presence] Presence response: ")).first(),
        QStringLiteral("[Presence] Presence response: 001 Horvat Petra IT 2024-03-05 07:08:09 Work 255"));
}

// Assigns a calendar three times and a work day once, and checks the answers as well as what the
// tables hold afterwards.
void tst_DatabaseTavo::assignments()
{
    DbPtr<DatabaseTavo> db = openTavo(QStringLiteral("Assign"));
    QVERIFY(db);
    QVERIFY(m_bed.sql(QStringLiteral("assign"),
        QStringLiteral("insert into Zaposleni (IDZaposlenog, Prezime, Ime) values ('001', 'Horvat', 'Petra');"
                       "insert into tblRadniKalendar values (3, 'Office', 0); insert into tblRadniDan values (7, "
                       "'Sunday', 0);")));
    // Two of the requests below are meant to fail in the server. Set before they are sent, so that
    // cleanup knows even if a check ends the test early.
    m_failingStatements = true;
    LedgerTest::Recorder calendar(db.get(), &Database::dbCalendarSetResponse);
    LedgerTest::Recorder workDay(db.get(), &Database::dbWorkDaySetResponse);
    const QUuid client = QUuid::createUuid();
    // The time of day is there to be dropped: 13:45 must not appear in the stored dates or in the
    // log.
    const QDateTime from({2024, 3, 1}, {13, 45});
    emit m_manager.dbCalendarSetRequest(client, 3, QStringLiteral("001"), from);
    // The same assignment again breaks the key, and employee 999 in the next request does not
    // exist. Both must come back as refusals without stopping the requests after them.
    emit m_manager.dbCalendarSetRequest(client, 3, QStringLiteral("001"), from);
    emit m_manager.dbCalendarSetRequest(client, 3, QStringLiteral("999"), from);
    emit m_manager.dbWorkDaySetRequest(client, 7, QStringLiteral("001"), from);
    // The work day request was sent last, so once it is answered the three calendar answers are in
    // as well.
    QVERIFY(waitForCalls(workDay, 1));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(calendar.count(), 3);
    QCOMPARE(calendar.calls[0], (QVariantList {client, true, QString()}));
    QCOMPARE(calendar.calls[1].mid(0, 2), (QVariantList {client, false}));
    // The server's own message is passed on to the client. Just a part of it is compared, as the
    // rest names constraints and values.
    QVERIFY2(calendar.calls[1].at(2).toString().contains(QStringLiteral("duplicate key")),
        qPrintable(calendar.calls[1].at(2).toString()));
    QCOMPARE(calendar.calls[2].mid(0, 2), (QVariantList {client, false}));
    QVERIFY2(calendar.calls[2].at(2).toString().contains(QStringLiteral("foreign key")),
        qPrintable(calendar.calls[2].at(2).toString()));
    QCOMPARE(workDay.calls.first(), (QVariantList {client, true, QString()}));
    // One row from three requests: the refused ones left nothing behind.
    QCOMPARE(m_bed.cluster().select(QStringLiteral("assign"),
                 QStringLiteral("select IDKalendara, IDZaposlenog, DatumDodeleKZ from Kalendar_Zaposleni")),
        QStringList {"3|001|2024-03-01"});
    QCOMPARE(m_bed.cluster().select(QStringLiteral("assign"),
                 QStringLiteral("select IDDana, IDZaposlenog, DatumIzuzetka from Zaposleni_Izuzetak")),
        QStringList {"7|001|2024-03-01"});
    QCOMPARE(m_bed.log().messages(QStringLiteral("[Assign] Assigning")).first(),
        QStringLiteral("[Assign] Assigning calendar: id=3, date=2024-03-01, emp=001"));
}

// Asks for the calendars and the exceptions of one employee in March 2024, and for the exceptions
// of April, which has none.
void tst_DatabaseTavo::histories()
{
    DbPtr<DatabaseTavo> db = openTavo(QStringLiteral("History"));
    QVERIFY(db);
    QVERIFY(m_bed.sql(QStringLiteral("history"),
        QStringLiteral("insert into Zaposleni (IDZaposlenog, Prezime, Ime) values ('001', 'Horvat', 'Petra');"
                       "insert into tblRadniKalendar values (3, 'Office', -1), (5, 'Shifts', 255);"
                       "insert into Kalendar_Zaposleni values (3, '001', '2024-01-01'), (5, '001', '2024-03-10');"
                       "insert into tblRadniDan values (7, 'Sunday', -256);"
                       "insert into Zaposleni_Izuzetak values (7, '001', '2024-03-20');")));
    LedgerTest::Recorder calendars(db.get(), &Database::dbCalEmpHistResponse);
    LedgerTest::Recorder calendarsEnd(db.get(), &Database::dbCalEmpHistResponseEnd);
    LedgerTest::Recorder exceptions(db.get(), &Database::dbExceptionEmpHistResponse);
    LedgerTest::Recorder exceptionsBegin(db.get(), &Database::dbExceptionEmpHistResponseBegin);
    LedgerTest::Recorder exceptionsEnd(db.get(), &Database::dbExceptionEmpHistResponseEnd);
    const QUuid client = QUuid::createUuid();
    emit m_manager.dbCalEmpHistRequest(client, QStringLiteral("001"), 3, 2024);
    emit m_manager.dbExceptionEmpHistRequest(client, QStringLiteral("001"), 3, 2024);
    emit m_manager.dbExceptionEmpHistRequest(client, QStringLiteral("001"), 4, 2024);
    // The April request is the last one, so its End, the second, means the earlier answers have
    // arrived too.
    QVERIFY(waitForCalls(exceptionsEnd, 2));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(calendarsEnd.count(), 1);
    // Office began in January but still applies in March, so it is listed. Its end is derived from
    // the next assignment: Shifts starts on 10 March, so Office ends on 9 March. Shifts has no
    // successor and gets a null date.
    QCOMPARE(calendars.calls,
        (QList<QVariantList> {{client, "Office", 0, QDateTime({2024, 1, 1}, {0, 0}), QDateTime({2024, 3, 9}, {0, 0})},
            {client, "Shifts", 255, QDateTime({2024, 3, 10}, {0, 0}), QDateTime()}}));
    // Colours are logged after conversion as eight hex digits, so -1 shows as 0x00000000. A null
    // end date prints as nothing, which leaves the space at the end of the second line.
    QCOMPARE(m_bed.log().messages(QStringLiteral("[History] Employee calendar history response: ")),
        (QStringList {"[History] Employee calendar history response: Office 0x00000000 2024-01-01 2024-03-09",
            "[History] Employee calendar history response: Shifts 0x000000ff 2024-03-10 "}));
    // April has no exception: Begin and End only.
    QCOMPARE(exceptionsBegin.count(), 2);
    QCOMPARE(exceptions.calls, (QList<QVariantList> {{client, "Sunday", 0xFF0000, QDateTime({2024, 3, 20}, {0, 0})}}));
}

// Values from 0 up pass unchanged. A negative value is subtracted from -1 and its outer two bytes
// are swapped: -256 gives 255, or 0x0000FF, which becomes 0xFF0000.
void tst_DatabaseTavo::colors_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("sent");
    QTest::addRow("0") << 0 << 0;
    QTest::addRow("255") << 255 << 255;
    QTest::addRow("0x123456") << 0x123456 << 0x123456;
    QTest::addRow("-1") << -1 << 0;
    QTest::addRow("-256") << -256 << 0xFF0000;
    QTest::addRow("-65536") << -65536 << 0xFFFF00;
    QTest::addRow("-16777216") << -16777216 << 0xFFFFFF;
    // The one negative row with three different bytes, so a wrong byte order cannot hide: -1 minus
    // the stored value is 0x563412, swapped to 0x123456.
    QTest::addRow("-1 minus 0x563412") << -1 - 0x563412 << 0x123456;
}

// convertColor is static, so this needs no database. The presence and history tests check that it
// is applied to what clients receive.
void tst_DatabaseTavo::colors()
{
    QFETCH(int, stored);
    QFETCH(int, sent);
    QCOMPARE(DatabaseTavo::convertColor(stored), sent);
}

// The Q_OBJECT class is defined in a .cpp, so the code moc generates for it has to be included
// below, after the class.
LEDGER_TEST_MAIN(tst_DatabaseTavo)
#include "tst_databasetavo.moc"
