#include "ledgertest.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>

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
    void replayKilledAnywhereWritesNothingTwice();

private:
    // Starts the probe copied into the folder; each line it reports is kept with the time it arrived.
    void start(const QTemporaryDir& dir, const QStringList& arguments);
    void kill();
    QStringList lineNumbers(const QString& path, const QString& sql) const;
    // An INI of one SQLite database, "target.sqlite", and its buffer filled with lines 0 to count - 1; the
    // target's path.
    static QString prepareReplay(const QTemporaryDir& dir, int count);

    QProcess m_probe;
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

QString TestLedgerKill::prepareReplay(const QTemporaryDir& dir, int count)
{
    const QString target = dir.filePath(QStringLiteral("target.sqlite"));
    QFile ini(dir.filePath(QStringLiteral("ledgerprobe.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return QString();
    ini.write(QStringLiteral("[Database1]\nType=2\nDatabase=%1\n").arg(target).toUtf8());
    SqlFile buffer(dir.filePath(QStringLiteral("buffDatabase1.db3")));
    buffer.exec(QStringLiteral("create table Regs(rawreg text)"));
    buffer.exec(QStringLiteral("begin"));
    for (int n = 0; n < count; ++n)
        buffer.exec(QStringLiteral("insert into Regs values ('%1')").arg(rawLine(n)));
    buffer.exec(QStringLiteral("commit"));
    return target;
}

void TestLedgerKill::replayKilledAtZeroLeavesEveryRow()
{
    QTemporaryDir dir;
    const QString target = prepareReplay(dir, 1000);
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

// The replay is killed again and again: at a random instant, or as soon as the target shows a chunk
// committed, where the written rows and the buffer's deletions are furthest apart. Whatever the instant, the
// restarted replay goes on where the last one stopped.
void TestLedgerKill::replayKilledAnywhereWritesNothingTwice()
{
    constexpr int total = 20000;
    QTemporaryDir dir;
    const QString target = prepareReplay(dir, total);
    const auto rows = [](const QString& path, const QString& table) {
        return SqlFile(path).rows(QStringLiteral("select count(*) from ") + table).value(0).value(0).toInt();
    };
    const QString buffer = dir.filePath(QStringLiteral("buffDatabase1.db3"));
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int round = 0; round < 10 && rows(buffer, QStringLiteral("Regs")) > 0; ++round) {
        const int before = rows(target, QStringLiteral("tblReg"));
        start(dir, {QStringLiteral("replay"), QStringLiteral("1")});
        if (round % 2 == 0)
            QTest::qWait(int(random.bounded(4000)));
        else
            QTRY_VERIFY_WITH_TIMEOUT(rows(target, QStringLiteral("tblReg")) > before, 60000);
        kill();
        if (QTest::currentTestFailed())
            return;
    }
    start(dir, {QStringLiteral("replay"), QStringLiteral("1")});
    QTRY_COMPARE_WITH_TIMEOUT(rows(buffer, QStringLiteral("Regs")), 0, 120000);
    kill();
    const QList<QVariantList> counts = SqlFile(target).rows(
        QStringLiteral("select count(*) || ' rows, ' || count(distinct mediaid) || ' lines' from tblReg"));
    QCOMPARE(counts.value(0).value(0).toString(), QStringLiteral("%1 rows, %1 lines").arg(total));
}

QTEST_GUILESS_MAIN(TestLedgerKill)
#include "tst_ledgerkill.moc"
