#include "odbctestbed.h"
#include "programcopy.h"
#include "queuedspy.h"
#include "warningguard.h"

#include <databaseodbcbgconnector.h>
#include <databasetavo.h>
#include <punchlibinitializer.h>
#include <registration.h>

#include <QRegularExpression>
#include <QTest>

// A time-and-attendance database through the outages of its server: down at start, started, stopped while
// connected, started again. Nothing is lost, buffered registrations come back in their order, and the probe
// tries every 10 s.
class tst_DatabaseOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverOutages();

private:
    // The lines of the database's probe and their times.
    QList<LogRecorder::Line> probeLines(const QString& message);
    QStringList callLog();

    OdbcTestBed m_bed;
};

void tst_DatabaseOutage::initTestCase()
{
    WarningGuard::install();
    PunchLibInitializer::init();
    QVERIFY2(m_bed.setUp(), qPrintable(m_bed.errorString()));
}

void tst_DatabaseOutage::cleanupTestCase()
{
    m_bed.tearDown();
    // Statements on the lost connection fail; Qt's SQL layer says so.
    const QStringList unexpected
        = WarningGuard::take().filter(QRegularExpression(QStringLiteral("^(?!QODBCResult::exec: Unable to execute)")));
    QCOMPARE(unexpected, QStringList());
}

QList<LogRecorder::Line> tst_DatabaseOutage::probeLines(const QString& message)
{
    return m_bed.log().find(QStringLiteral("[Tavo|Ping] ") + message);
}

QStringList tst_DatabaseOutage::callLog()
{
    return m_bed.cluster().select(QStringLiteral("outage"),
        QStringLiteral("select mediaid, date, datetime, logact, termid, hwact from callLog order by id"));
}

void tst_DatabaseOutage::serverOutages()
{
    PgCluster& server = m_bed.cluster();
    QVERIFY2(m_bed.createTavo(QStringLiteral("outage")), qPrintable(server.errorString()));
    // The procedure calls every registration a restaurant one; registrations from the buffer still get no status.
    QVERIFY(m_bed.sql(QStringLiteral("outage"), QStringLiteral("update testOutputs set outUse = 1, outAccepted = 1;")));
    QVERIFY2(server.stop(), qPrintable(server.errorString()));

    OdbcTestBed::setDatabaseSettings(1, m_bed.serverSettings(QStringLiteral("Tavo"), QStringLiteral("outage")));
    DbPtr<DatabaseTavo> db(new DatabaseTavo(1, true));
    QueuedSpy status(db.get(), &Database::dbStatus);
    QueuedSpy restaurant(db.get(), &Database::dbRestaurantStatus);
    QueuedSpy buffered(db.get(), &Database::sigBufferCountChange);
    auto bufferHolds = [&](int count) {
        return QTest::qWaitFor([&] { return !buffered.isEmpty() && buffered.last().at(1) == count; }, 60000);
    };

    // Down at start: the probe retries every 10 s; live registrations go to the buffer.
    QVERIFY(m_bed.log().waitFor(QStringLiteral("[Tavo|Ping] Retrying in 10 seconds."), 2));
    const QList<LogRecorder::Line> retries = probeLines(QStringLiteral("Retrying in 10 seconds."));
    QVERIFY(retries[0].time.msecsTo(retries[1].time) >= 9500);
    QVERIFY(status.contains(QVariantList {false}));
    RegistrationList live;
    for (int i = 1; i <= 3; ++i)
        live.append(OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {7, i}), 1, QStringLiteral("0000000%1").arg(i), 3));
    inThread(db.get(), [live](Database* d) { d->onNewRegs(live); });
    QVERIFY(bufferHolds(3));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(m_bed.log().find(QStringLiteral("[Tavo] not connected")).size(), 1);

    // Started: the probe, then the database connects and takes back the buffer, oldest first.
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(m_bed.waitConnected(QStringLiteral("Tavo")));
    QCOMPARE(probeLines(QStringLiteral("Connected.")).size(), 1);
    QStringList connection;
    for (const LogRecorder::Line& line : m_bed.log().lines())
        if ((line.message.startsWith(QStringLiteral("[Tavo")) && line.message.endsWith(QStringLiteral("Connected.")))
            || line.message.startsWith(QStringLiteral("[Tavo] reguesting")))
            connection << line.message;
    QCOMPARE(connection.mid(connection.size() - 3),
        (QStringList {"[Tavo|Ping] Connected.", "[Tavo] Connected.", "[Tavo] reguesting registrations from buffer"}));
    QVERIFY(bufferHolds(0));
    QCOMPARE(callLog(),
        (QStringList {"00000001|2024-03-05|2024-03-05 07:01:00|999|3|1",
            "00000002|2024-03-05|2024-03-05 07:02:00|999|3|1", "00000003|2024-03-05|2024-03-05 07:03:00|999|3|1"}));
    QVERIFY(status.last() == QVariantList {true});

    // Stopped while connected: the write fails, the registration is buffered, the probe starts 10 s later.
    QVERIFY2(server.stop(), qPrintable(server.errorString()));
    const Registration lost = OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {8, 0}), 1, QStringLiteral("00000004"), 3);
    const int connectingBefore = probeLines(QStringLiteral("Connecting...")).size();
    inThread(db.get(), [lost](Database* d) { d->onNewReg(lost); });
    QVERIFY(bufferHolds(1));
    QVERIFY(m_bed.log().flush());
    const QStringList unable
        = m_bed.log().messages(QStringLiteral("[Tavo] Unable to write registration ") + lost.raw());
    QCOMPARE(unable.size(), 1);
    QCOMPARE(status.last(), QVariantList {false});
    const QDateTime failed = m_bed.log().lines().last().time;

    // Meanwhile a client's manual registration, and the lists on the lost connection.
    const QDateTime manualMade = QDateTime::currentDateTime();
    const QUuid client = QUuid::createUuid();
    QueuedSpy calendarBegin(db.get(), &Database::dbCalendarListResponseBegin);
    QueuedSpy calendarEnd(db.get(), &Database::dbCalendarListResponseEnd);
    QueuedSpy activitiesBegin(db.get(), &Database::sigDbActivitiesResponseBegin);
    QueuedSpy assigned(db.get(), &Database::dbCalendarSetResponse);
    inThread(db.get(), [client](Database* d) {
        d->onRegManual(1, QStringLiteral("12AB34CD"), QStringLiteral("5"));
        d->dbCalendarListRequest(client);
        d->dbActivities(client, 1);
        d->dbCalendarSetRequest(client, 3, QStringLiteral("001"), QDateTime({2024, 3, 1}, {0, 0}));
    });
    QVERIFY(bufferHolds(2));
    QVERIFY(m_bed.settle(db.get()));
    QCOMPARE(calendarBegin.size(), 1);
    QCOMPARE(calendarEnd.size(), 1);
    QCOMPARE(activitiesBegin.size(), 0);
    QCOMPARE(assigned, (QList<QVariantList> {{client, false, "Database not connected."}}));
    // The calendar list closes around the error line.
    QList<LogRecorder::Line> calendarLines;
    for (const LogRecorder::Line& line : m_bed.log().lines()) {
        if (line.message == QStringLiteral("[Tavo] Calendar list response begin.") || !calendarLines.isEmpty())
            calendarLines << line;
        if (line.message == QStringLiteral("[Tavo] Calendar list response end."))
            break;
    }
    QCOMPARE(calendarLines.size(), 3);
    QCOMPARE(calendarLines[1].level, QStringLiteral("ERROR"));
    QCOMPARE(calendarLines[1].message, QStringLiteral("[Tavo]Database not connected."));
    QCOMPARE(calendarLines[2].message, QStringLiteral("[Tavo] Calendar list response end."));

    QVERIFY(m_bed.log().waitFor(QStringLiteral("[Tavo|Ping] Connecting..."), connectingBefore + 1));
    const QList<LogRecorder::Line> probes = probeLines(QStringLiteral("Connecting..."));
    QVERIFY2(failed.msecsTo(probes[connectingBefore].time) >= 9500,
        qPrintable(QString::number(failed.msecsTo(probes[connectingBefore].time))));

    // Started again: the lost registration, then the manual one with its minute, activity, terminal and code.
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(m_bed.waitConnected(QStringLiteral("Tavo"), 2));
    QVERIFY(bufferHolds(0));
    const QStringList calls = callLog();
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls[3], QStringLiteral("00000004|2024-03-05|2024-03-05 08:00:00|999|3|1"));
    const QStringList manual = calls[4].split(QLatin1Char('|'));
    const QDateTime minute = QDateTime::fromString(manual[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(
        minute.time().second() == 0 && minute.secsTo(manualMade) < 60 && minute <= manualMade, qPrintable(calls[4]));
    QCOMPARE(manual, (QStringList {"12AB34CD", minute.toString("yyyy-MM-dd"), manual[2], "5", "255", "255"}));
    QVERIFY(m_bed.settle(db.get()));
    QCOMPARE(restaurant.size(), 0);

    // Deleting the database ends its probe.
    QVERIFY2(server.stop(), qPrintable(server.errorString()));
    inThread(db.get(), [](Database* d) {
        d->onNewReg(OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {9, 0}), 1, "00000005", 3));
    });
    QVERIFY(m_bed.log().waitFor(QStringLiteral("[Tavo|Ping] Retrying in 10 seconds."), retries.size() + 1));
    db.reset();
    QVERIFY(m_bed.log().flush());
    const int attempts = probeLines(QStringLiteral("Connecting...")).size();
    QTest::qWait(DatabaseOdbcBgConnector::RetryMs + 2000);
    QVERIFY(m_bed.log().flush());
    QCOMPARE(probeLines(QStringLiteral("Connecting...")).size(), attempts);
}

LEDGER_TEST_MAIN(tst_DatabaseOutage)
#include "tst_databaseoutage.moc"
