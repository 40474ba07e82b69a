// The service program killed (SIGKILL) at random instants while two vexa-sim terminals report live
// registrations: every registration a terminal printed as acknowledged reaches the database exactly once,
// one never acknowledged at most once, and nothing else is there; also when the database was away and its
// buffer is replayed through the kills. NORVI_KILLSOAK_KILLS sets the number of kills for longer runs by
// hand (tools/killsoak.sh).

#include "livesims.h"
#include "odbcconfig.h"
#include "pgcluster.h"
#include "servicehost.h"
#include "sitetest.h"
#include "warningguard.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using namespace HostTest;

namespace {

// How long the service may take to serve its terminals again, or to replay its buffer, on a loaded machine.
constexpr int serveTimeoutMs = LiveSims::serveTimeoutMs;
// The deliberate gap before a kill: a few hundred ms, so that kills land at every phase of a block.
constexpr int longestGapMs = 600;

int killCount(int standard)
{
    const int kills = qEnvironmentVariableIntValue("NORVI_KILLSOAK_KILLS");
    return kills > 0 ? kills : standard;
}

// A database that is away while the terminals report, and comes back for the replay of its buffer.
class AwayDatabase
{
public:
    virtual ~AwayDatabase() = default;
    // The [Databases] group of the service's INI file.
    virtual QString group() const = 0;
    virtual bool comeBack() = 0;
    // The media IDs of its rows.
    virtual QStringList media() = 0;
    QString errorString() const { return m_error; }

protected:
    QString m_error;
};

// A SQLite file in a folder that does not exist yet: the database cannot open until the folder is made.
class SqliteAway : public AwayDatabase
{
public:
    explicit SqliteAway(const QString& folder)
        : m_folder(folder)
    {
    }
    QString group() const override
    {
        return QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=%1\n\n").arg(path());
    }
    bool comeBack() override { return QDir().mkpath(m_folder); }
    QStringList media() override { return storedMedia(path()); }

private:
    QString path() const { return m_folder + QStringLiteral("/norvi.db3"); }
    QString m_folder;
};

// The time-and-attendance database on a PostgreSQL server of the test's own, stopped until it comes back;
// each registration the service writes is a row of callLog. Made before the service's copy, which takes
// the ODBC set-up from the test's environment.
class PostgresAway : public AwayDatabase
{
public:
    bool setUp()
    {
        if (!m_cluster.init() || !m_odbc.install() || !m_cluster.start()
            || !m_cluster.createDatabase(database(), PgCluster::schema(QStringLiteral("tavo"))) || !m_cluster.stop()) {
            m_error = m_odbc.errorString().isEmpty() ? m_cluster.errorString() : m_odbc.errorString();
            return false;
        }
        return true;
    }
    QString group() const override
    {
        return QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=0\nName=Attendance\nDriver=%1\nServer=%2\n"
                              "Port=%3\nDatabase=%4\nUsername=%5\nPassword=%6\n\n")
            .arg(OdbcConfig::postgresDriver(), m_cluster.host())
            .arg(m_cluster.port())
            .arg(database(), m_cluster.user(), m_cluster.password());
    }
    bool comeBack() override
    {
        m_error.clear();
        return m_cluster.start() || (m_error = m_cluster.errorString(), false);
    }
    QStringList media() override { return m_cluster.select(database(), QStringLiteral("select mediaid from callLog")); }

private:
    static QString database() { return QStringLiteral("killsoak"); }
    PgCluster m_cluster;
    OdbcConfig m_odbc;
};

// The end of the service's log, for a failure's message.
void showLogTail(const ProgramCopy& service)
{
    for (const QString& line : service.logLines().mid(qMax(0, service.logLines().size() - 40)))
        qInfo("log: %s", qPrintable(line));
}

} // namespace

class tst_KillSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void liveBlocksSurviveKills();
    void replayKilledAfterOutage_data();
    void replayKilledAfterOutage();

private:
    QRandomGenerator m_random {QRandomGenerator::global()->generate()};
};

// Two terminals report a block every 50 ms; the service is killed at a random instant once it serves them
// both, and started again, over and over; at the end it stops cleanly.
void tst_KillSoak::liveBlocksSurviveKills()
{
    LiveSims sims;
    QVERIFY(sims.start(2, QStringLiteral("0.05")));
    ServiceHost host;
    host.addTerminalPorts(sims.ports());
    QVERIFY(host.writeIni(host.iniText() + host.databaseGroup()));
    const int kills = killCount(30);
    for (int kill = 0; kill < kills; ++kill) {
        host.start();
        if (!sims.waitServed(host)) {
            showLogTail(host);
            QFAIL(qPrintable(QStringLiteral("not serving before kill %1: %2").arg(kill + 1).arg(sims.state())));
        }
        QTest::qWait(int(m_random.bounded(longestGapMs)));
        host.kill();
    }
    host.start();
    QVERIFY(sims.waitServed(host));
    sims.stop();
    // The service has settled once each terminal's last acknowledged block is written, as it writes each
    // terminal's blocks in order.
    const auto lastWritten = [&] {
        const QStringList stored = storedMedia(host.databasePath());
        for (const QString& media : sims.lastAcked())
            if (!stored.contains(media))
                return false;
        return true;
    };
    QVERIFY2(QTest::qWaitFor(lastWritten, serveTimeoutMs), qPrintable(sims.state()));
    QCOMPARE(host.stop(), 0);
    const Tally tally(sims, storedMedia(host.databasePath()));
    qInfo("%d kills: %s", kills, qPrintable(tally.text()));
    QVERIFY2(tally.clean(), qPrintable(tally.text()));
}

void tst_KillSoak::replayKilledAfterOutage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("sqlite") << QStringLiteral("sqlite");
    QTest::addRow("postgres") << QStringLiteral("postgres");
}

// The database is away while the terminals report, so every block goes to the buffer; the terminals stop,
// the database comes back, and the service is killed at random instants while it replays the buffer.
void tst_KillSoak::replayKilledAfterOutage()
{
    QFETCH(QString, kind);
    std::unique_ptr<AwayDatabase> database;
    if (kind == QLatin1String("postgres")) {
        auto postgres = std::make_unique<PostgresAway>();
        QVERIFY2(postgres->setUp(), qPrintable(postgres->errorString()));
        database = std::move(postgres);
    }
    ServiceHost host;
    if (!database)
        database = std::make_unique<SqliteAway>(host.path(QStringLiteral("away")));
    LiveSims sims;
    QVERIFY(sims.start(2, QStringLiteral("0.01")));
    host.addTerminalPorts(sims.ports());
    QVERIFY(host.writeIni(host.iniText() + database->group()));
    host.start();
    QVERIFY(sims.waitAcked(150));
    sims.stop();

    // The service running would find the database again only at its next reconnection, seconds away; the
    // first kill comes before that, and each service started after it replays at once.
    QVERIFY2(database->comeBack(), qPrintable(database->errorString()));
    QTest::qWait(int(m_random.bounded(longestGapMs)));
    host.kill();
    const QString replayBegins = QStringLiteral(" reguesting registrations from buffer");
    const int kills = killCount(10);
    for (int kill = 1; kill < kills; ++kill) {
        const int replays = host.countLines(replayBegins);
        host.start();
        QVERIFY2(host.waitForLog(replayBegins, replays + 1, serveTimeoutMs),
            qPrintable(QStringLiteral("no replay before kill %1").arg(kill + 1)));
        // Every other kill waits for rows to be written, where the database and the buffer are furthest apart;
        // a buffer already emptied writes none, and the kill meets the service at rest.
        if (kill % 2 == 1) {
            const int rows = database->media().size();
            (void)QTest::qWaitFor([&] { return database->media().size() > rows; }, 5000);
        } else {
            QTest::qWait(int(m_random.bounded(longestGapMs * 3)));
        }
        host.kill();
    }
    const QString empty = QStringLiteral(" no registrations found");
    const int emptied = host.countLines(empty);
    host.start();
    QVERIFY(host.waitForLog(empty, emptied + 1, serveTimeoutMs));
    QCOMPARE(host.stop(), 0);
    const Tally tally(sims, database->media());
    qInfo("%s, %d kills: %s", qPrintable(kind), kills, qPrintable(tally.text()));
    QVERIFY2(tally.clean(), qPrintable(tally.text()));
}

QTEST_GUILESS_MAIN(tst_KillSoak)
#include "tst_killsoak.moc"
