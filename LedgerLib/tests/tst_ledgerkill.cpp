#include "database.h"
#include "ledgertest.h"

#include <odbcconfig.h>
#include <pgcluster.h>

#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>

#include <memory>

using namespace LedgerTest;

// Kills a program that keeps registrations (ledgerprobe, run from a copy in a temporary folder) and reads
// what its files hold afterwards.
class TestLedgerKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void fedRowsSurviveKill();
    void steadyFeedLosesNothingOlderThanTwoSeconds();
    void replayKilledAtZeroLeavesEveryRow();
    void replayKilledAnywhereWritesNothingTwice_data();
    void replayKilledAnywhereWritesNothingTwice();
    void handedTicketsSurviveKill();

private:
    // Starts the probe copied into the folder; each line it reports is kept with the time it arrived.
    void start(const QTemporaryDir& dir, const QStringList& arguments);
    void kill();
    QStringList lineNumbers(const QString& path, const QString& sql) const;
    // An INI of one database, [Database1] with these keys, and its buffer filled with lines 0 to count - 1.
    static bool prepareReplay(const QTemporaryDir& dir, int count, const QString& settings);
    // The keys of the SQLite database "target.sqlite" in the folder.
    static QString sqliteSettings(const QTemporaryDir& dir);
    // An empty table tblReg for a replay of that kind, in the folder or on the test's PostgreSQL server: the
    // keys of its database, empty when it could not be made.
    QString makeTarget(const QTemporaryDir& dir, Database::DatabaseType type);
    // The first column of the first row of a query on the target made last.
    QString targetValue(const QString& sql) const;

    QProcess m_probe;
    // Started by the first test that replays into a server; the probe inherits the ODBC set-up.
    std::unique_ptr<PgCluster> m_server;
    OdbcConfig m_odbc;
    QString m_targetFile;
    QString m_targetDatabase;
    QElapsedTimer m_clock;
    QList<QPair<qint64, QString>> m_reports;
};

void TestLedgerKill::start(const QTemporaryDir& dir, const QStringList& arguments)
{
    const QString program = dir.filePath(QStringLiteral("ledgerprobe"));
    QVERIFY(QFile::exists(program) || QFile::copy(besideProgram(QStringLiteral("ledgerprobe")), program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    m_probe.setProcessEnvironment(environment);
    m_reports.clear();
    m_clock.start();
    m_probe.disconnect(this);
    connect(&m_probe, &QProcess::readyReadStandardOutput, this, [this] {
        while (m_probe.canReadLine())
            m_reports.append({m_clock.elapsed(), QString::fromLatin1(m_probe.readLine()).trimmed()});
    });
    m_probe.start(program, arguments);
    QVERIFY(m_probe.waitForStarted());
}

void TestLedgerKill::kill()
{
    m_probe.kill();
    QVERIFY(m_probe.waitForFinished());
    QCOMPARE(m_probe.exitStatus(), QProcess::CrashExit);
}

QStringList TestLedgerKill::lineNumbers(const QString& path, const QString& sql) const
{
    QStringList numbers;
    for (const QVariantList& row : SqlFile(path).rows(sql))
        numbers << QString::number(lineNumber(row.value(0).toString()));
    return numbers;
}

static QStringList numbers(int first, int count)
{
    QStringList result;
    for (int n = first; n < first + count; ++n)
        result << QString::number(n);
    return result;
}

void TestLedgerKill::fedRowsSurviveKill()
{
    QTemporaryDir dir;
    start(dir, {QStringLiteral("feed"), QStringLiteral("Kill"), QStringLiteral("1000")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_reports.isEmpty() && m_reports.last().second == QLatin1String("fed"), 60000);
    QTest::qWait(2500);
    kill();
    QCOMPARE(lineNumbers(dir.filePath(QStringLiteral("buffKill.db3")),
                 QStringLiteral("select rawreg from Regs order by ROWID")),
        numbers(0, 1000));
}

void TestLedgerKill::steadyFeedLosesNothingOlderThanTwoSeconds()
{
    QTemporaryDir dir;
    start(dir, {QStringLiteral("steady"), QStringLiteral("Steady")});
    QTRY_VERIFY_WITH_TIMEOUT(m_reports.size() >= 80, 60000);
    kill();
    const qint64 killedAt = m_clock.elapsed();
    // The registrations the buffer held at least 2 s before the kill.
    int old = 0;
    for (const auto& report : qAsConst(m_reports)) {
        if (report.first <= killedAt - 2000)
            old = qMax(old, report.second.section(QLatin1Char(' '), 1).toInt());
    }
    QVERIFY(old > 0);
    const QStringList stored = lineNumbers(
        dir.filePath(QStringLiteral("buffSteady.db3")), QStringLiteral("select rawreg from Regs order by ROWID"));
    QVERIFY2(
        stored.size() >= old, qPrintable(QStringLiteral("%1 stored, %2 held 2 s before").arg(stored.size()).arg(old)));
    QCOMPARE(stored, numbers(0, stored.size()));
}

bool TestLedgerKill::prepareReplay(const QTemporaryDir& dir, int count, const QString& settings)
{
    QFile ini(dir.filePath(QStringLiteral("ledgerprobe.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write((QStringLiteral("[Database1]\n") + settings).toUtf8());
    SqlFile buffer(dir.filePath(QStringLiteral("buffDatabase1.db3")));
    buffer.exec(QStringLiteral("create table Regs(rawreg text)"));
    buffer.exec(QStringLiteral("begin"));
    for (int n = 0; n < count; ++n)
        buffer.exec(QStringLiteral("insert into Regs values ('%1')").arg(rawLine(n)));
    return buffer.exec(QStringLiteral("commit"));
}

QString TestLedgerKill::sqliteSettings(const QTemporaryDir& dir)
{
    return QStringLiteral("Type=2\nDatabase=%1\n").arg(dir.filePath(QStringLiteral("target.sqlite")));
}

QString TestLedgerKill::makeTarget(const QTemporaryDir& dir, Database::DatabaseType type)
{
    m_targetFile.clear();
    m_targetDatabase.clear();
    if (type == Database::Sqlite) {
        m_targetFile = dir.filePath(QStringLiteral("target.sqlite"));
        return sqliteSettings(dir);
    }
    if (!m_server) {
        m_server = std::make_unique<PgCluster>();
        if (!m_server->init() || !m_odbc.install() || !m_server->start())
            return QString();
    }
    // The user-defined kind's table with its default names; the time-and-attendance schema has its own.
    m_targetDatabase = QStringLiteral("replay%1").arg(int(type));
    const QString schema = type == Database::User ? userTableSchema() : PgCluster::schema(QStringLiteral("tavo"));
    if (!m_server->createDatabase(m_targetDatabase, schema))
        return QString();
    return QStringLiteral("Type=%1\nDriver=%2\nServer=%3\nPort=%4\nDatabase=%5\nUsername=%6\nPassword=%7\n")
        .arg(int(type))
        .arg(OdbcConfig::postgresDriver(), m_server->host())
        .arg(m_server->port())
        .arg(m_targetDatabase, m_server->user(), m_server->password());
}

QString TestLedgerKill::targetValue(const QString& sql) const
{
    if (m_targetDatabase.isEmpty())
        return SqlFile(m_targetFile).rows(sql).value(0).value(0).toString();
    return m_server->select(m_targetDatabase, sql).value(0);
}

void TestLedgerKill::replayKilledAtZeroLeavesEveryRow()
{
    QTemporaryDir dir;
    QVERIFY(prepareReplay(dir, 1000, sqliteSettings(dir)));
    const QString target = dir.filePath(QStringLiteral("target.sqlite"));
    start(dir, {QStringLiteral("replay"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_reports.isEmpty() && m_reports.last().second == QLatin1String("count 0"), 60000);
    kill();
    QStringList written = lineNumbers(target, QStringLiteral("select '0503407081' || mediaid || '3' from tblReg"));
    written.removeDuplicates();
    std::sort(written.begin(), written.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    QCOMPARE(written, numbers(0, 1000));
    // What the database acknowledged is gone from the buffer for good, so a restart writes nothing twice.
    QCOMPARE(lineNumbers(dir.filePath(QStringLiteral("buffDatabase1.db3")), QStringLiteral("select rawreg from Regs")),
        QStringList());
}

void TestLedgerKill::replayKilledAnywhereWritesNothingTwice_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("media"); // the column of tblReg that holds the media IDs

    QTest::addRow("SQLite") << int(Database::Sqlite) << 20000 << "mediaid";
    // Through ODBC every row is a round trip of its own, durable as it returns: fewer rows, in small chunks.
    QTest::addRow("user table") << int(Database::User) << 3000 << "colMediaID";
    QTest::addRow("time and attendance") << int(Database::Tavo) << 3000 << "IDNo";
}

// The replay is killed again and again: at a random instant, or as soon as the target shows a row more,
// where the written rows and the buffer's deletions are furthest apart. Whatever the instant, the restarted
// replay goes on where the last one stopped.
void TestLedgerKill::replayKilledAnywhereWritesNothingTwice()
{
    QFETCH(int, type);
    QFETCH(int, total);
    QFETCH(QString, media);
    QTemporaryDir dir;
    const QString settings = makeTarget(dir, Database::DatabaseType(type));
    QVERIFY2(!settings.isEmpty(), qPrintable(m_odbc.errorString() + (m_server ? m_server->errorString() : QString())));
    QVERIFY(prepareReplay(dir, total, settings));
    const auto targetRows = [this] { return targetValue(QStringLiteral("select count(*) from tblReg")).toInt(); };
    const QString buffer = dir.filePath(QStringLiteral("buffDatabase1.db3"));
    const auto buffered = [&buffer] {
        return SqlFile(buffer).rows(QStringLiteral("select count(*) from Regs")).value(0).value(0).toInt();
    };
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int round = 0; round < 10 && buffered() > 0; ++round) {
        const int before = targetRows();
        start(dir, {QStringLiteral("replay"), QStringLiteral("1")});
        if (round % 2 == 0)
            QTest::qWait(int(random.bounded(4000)));
        else
            QTRY_VERIFY_WITH_TIMEOUT(targetRows() > before, 60000);
        kill();
        if (QTest::currentTestFailed())
            return;
    }
    start(dir, {QStringLiteral("replay"), QStringLiteral("1")});
    QTRY_COMPARE_WITH_TIMEOUT(buffered(), 0, 120000);
    kill();
    QCOMPARE(
        targetValue(
            QStringLiteral("select count(*) || ' rows, ' || count(distinct %1) || ' lines' from tblReg").arg(media)),
        QStringLiteral("%1 rows, %1 lines").arg(total));
}

// The registration store is killed at a random instant while another service hands it tickets, three times
// over: every ticket it answered is there with its registrations and its records exactly once, no ticket is
// there in part, and each restart goes on after the tickets it has a record of.
void TestLedgerKill::handedTicketsSurviveKill()
{
    QTemporaryDir dir;
    QSet<int> answered;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int round = 0; round < 3; ++round) {
        start(dir, {QStringLiteral("handed"), QStringLiteral("giver")});
        QTRY_VERIFY_WITH_TIMEOUT(m_reports.size() >= 50, 60000);
        QTest::qWait(int(random.bounded(500)));
        kill();
        for (const auto& report : qAsConst(m_reports))
            answered.insert(report.second.section(QLatin1Char(' '), 1).toInt());
    }
    // Per ticket, how many of its pieces the file holds: two registrations, three records, one row aside.
    const QString path = dir.filePath(QStringLiteral("ledgerprobe.inbox.db3"));
    QMap<int, int> pieces;
    for (const QString& line : lineNumbers(path, QStringLiteral("select rawreg from Inbox")))
        ++pieces[line.toInt() / 3];
    for (const QString& table : {QStringLiteral("Handed"), QStringLiteral("Unreadable")}) {
        for (const QVariantList& row : SqlFile(path).rows(QStringLiteral("select key from %1").arg(table)))
            ++pieces[row.value(0).toString().section(QLatin1Char(':'), 1).toInt() / 3];
    }
    QStringList wrong;
    for (auto it = pieces.cbegin(); it != pieces.cend(); ++it) {
        if (it.value() != 6)
            wrong << QStringLiteral("ticket %1: %2 pieces").arg(it.key()).arg(it.value());
    }
    for (int ticket : qAsConst(answered)) {
        if (!pieces.contains(ticket))
            wrong << QStringLiteral("ticket %1 answered, not there").arg(ticket);
    }
    QCOMPARE(wrong, QStringList());
    QVERIFY(answered.size() >= 150);
}

QTEST_GUILESS_MAIN(TestLedgerKill)
#include "tst_ledgerkill.moc"
