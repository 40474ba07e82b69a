#include "ledgertest.h"
#include "managerstandin.h"
#include "odbctestbed.h"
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
    QList<LogLines::Line> probeLines(const QString& message);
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

QList<LogLines::Line> tst_DatabaseOutage::probeLines(const QString& message)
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
    ManagerStandIn manager;
    manager.attach(db.get());
    LedgerTest::Recorder status(db.get(), &Database::dbStatus);
    LedgerTest::Recorder restaurant(db.get(), &Database::dbRestaurantStatus);
    LedgerTest::Recorder buffered(db.get(), &Database::sigBufferCountChange);
    auto bufferHolds = [&](int count) {
        return QTest::qWaitFor(
            [&] { return !buffered.calls.isEmpty() && buffered.calls.last().at(1) == count; }, 60000);
    };

    // Down at start: the probe retries every 10 s; live registrations go to the buffer.
    QVERIFY(m_bed.log().waitFor(QStringLiteral("[Tavo|Ping] Retrying in 10 seconds."), 2));
    const QList<LogLines::Line> retries = probeLines(QStringLiteral("Retrying in 10 seconds."));
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY(retries[0].time.msecsTo(retries[1].time) >= 9000);
    QVERIFY(status.calls.contains(QVariantList {false}));
    RegistrationList live;
    for (int i = 1; i <= 3; ++i)
        live.append(OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {7, i}), 1, QStringLiteral("0000000%1").arg(i), 3));
    emit manager.sigRegs(live);
    QVERIFY(bufferHolds(3));
    QVERIFY(m_bed.log().flush());
    QCOMPARE(m_bed.log().find(QStringLiteral("[Tavo] not connected")).size(), 1);

    // Started: the probe, then the database connects and takes back the buffer, oldest first.
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(m_bed.waitConnected(QStringLiteral("Tavo")));
    QCOMPARE(probeLines(QStringLiteral("Connected.")).size(), 1);
    QStringList connection;
    for (const LogLines::Line& line : m_bed.log().lines())
        if ((line.message.startsWith(QStringLiteral("[Tavo")) && line.message.endsWith(QStringLiteral("Connected.")))
            || line.message.startsWith(QStringLiteral("[Tavo] reguesting")))
            connection << line.message;
    QCOMPARE(connection.mid(connection.size() - 3),
        (QStringList {"[Tavo|Ping] Connected.", "[Tavo] Connected.", "[Tavo] reguesting registrations from buffer"}));
    QVERIFY(bufferHolds(0));
    QCOMPARE(callLog(),
        (QStringList {"00000001|2024-03-05|2024-03-05 07:01:00|999|3|1",
            "00000002|2024-03-05|2024-03-05 07:02:00|999|3|1", "00000003|2024-03-05|2024-03-05 07:03:00|999|3|1"}));
    QVERIFY(status.calls.last() == QVariantList {true});

    // Stopped while connected: the write fails, the registration is buffered, the probe starts 10 s later.
    QVERIFY2(server.stop(), qPrintable(server.errorString()));
    const Registration lost = OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {8, 0}), 1, QStringLiteral("00000004"), 3);
    const int connectingBefore = probeLines(QStringLiteral("Connecting...")).size();
    emit manager.sigReg(lost);
    QVERIFY(bufferHolds(1));
    QVERIFY(m_bed.log().flush());
    const QStringList unable
        = m_bed.log().messages(QStringLiteral("[Tavo] Unable to write registration ") + lost.raw());
    QCOMPARE(unable.size(), 1);
    QCOMPARE(status.calls.last(), QVariantList {false});
    const QDateTime failed = m_bed.log().lines().last().time;

    // Meanwhile a client's manual registration, and the lists on the lost connection.
    const QDateTime manualMade = QDateTime::currentDateTime();
    const QUuid client = QUuid::createUuid();
    LedgerTest::Recorder calendarBegin(db.get(), &Database::dbCalendarListResponseBegin);
    LedgerTest::Recorder calendarEnd(db.get(), &Database::dbCalendarListResponseEnd);
    LedgerTest::Recorder activitiesBegin(db.get(), &Database::sigDbActivitiesResponseBegin);
    LedgerTest::Recorder assigned(db.get(), &Database::dbCalendarSetResponse);
    emit manager.sigRegManual(1, QStringLiteral("12AB34CD"), QStringLiteral("5"));
    emit manager.dbCalendarListRequest(client);
    emit manager.sigDbActivitiesRequest(client, 1);
    emit manager.dbCalendarSetRequest(client, 3, QStringLiteral("001"), QDateTime({2024, 3, 1}, {0, 0}));
    QVERIFY(bufferHolds(2));
    QVERIFY(m_bed.settle(db.get()));
    QCOMPARE(calendarBegin.count(), 1);
    QCOMPARE(calendarEnd.count(), 1);
    QCOMPARE(activitiesBegin.count(), 0);
    QCOMPARE(assigned.calls, (QList<QVariantList> {{client, false, "Database not connected."}}));
    // The calendar list closes around the error line.
    QList<LogLines::Line> calendarLines;
    for (const LogLines::Line& line : m_bed.log().lines()) {
        if (!line.message.startsWith(QStringLiteral("[Tavo]")))
            continue;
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
    const QList<LogLines::Line> probes = probeLines(QStringLiteral("Connecting..."));
    QVERIFY2(failed.msecsTo(probes[connectingBefore].time) >= 9000,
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
    QCOMPARE(restaurant.count(), 0);

    // Never two probes at once: the attempts of the whole run lie at least one period apart.
    const QList<LogLines::Line> attempts = probeLines(QStringLiteral("Connecting..."));
    for (int i = 1; i < attempts.size(); ++i)
        QVERIFY2(attempts[i - 1].time.msecsTo(attempts[i].time) >= 9000, qPrintable(QString::number(i)));

    // Deleting the database ends its probe.
    QVERIFY2(server.stop(), qPrintable(server.errorString()));
    emit manager.sigReg(OdbcTestBed::makeReg(QDateTime({2024, 3, 5}, {9, 0}), 1, "00000005", 3));
    QVERIFY(m_bed.log().waitFor(QStringLiteral("[Tavo|Ping] Retrying in 10 seconds."), retries.size() + 1));
    db.reset();
    QVERIFY(m_bed.log().flush());
    const int attemptsBefore = probeLines(QStringLiteral("Connecting...")).size();
    QTest::qWait(DatabaseOdbcBgConnector::RetryMs + 2000);
    QVERIFY(m_bed.log().flush());
    QCOMPARE(probeLines(QStringLiteral("Connecting...")).size(), attemptsBefore);
}

LEDGER_TEST_MAIN(tst_DatabaseOutage)
#include "tst_databaseoutage.moc"
