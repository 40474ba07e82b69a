// Programs run as processes of a test: a test program run in a copy of itself ends with the copy's exit
// code, a crash of the copy fails it, and a killed test program takes its copy and the copy's own program
// with it, however it was killed.

#include "childprocess.h"
#include "programcopy.h"
#include "warningguard.h"

#include <QtTest>

#include <csignal>

class tst_ProcessKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void exitOfTheCopy_data();
    void exitOfTheCopy();
    void killedWithTheTest_data();
    void killedWithTheTest();
};

namespace {

QString probe()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/copyprobe");
}

bool gone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

} // namespace

void tst_ProcessKit::exitOfTheCopy_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("passed") << QStringLiteral("0") << 0;
    QTest::addRow("three failures") << QStringLiteral("3") << 3;
    QTest::addRow("crashed") << QStringLiteral("abort") << 1;
}

void tst_ProcessKit::exitOfTheCopy()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QProcess outer;
    outer.start(probe(), {how});
    QVERIFY(outer.waitForFinished(ProgramCopy::startTimeoutMs));
    QCOMPARE(outer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(outer.exitCode(), exitCode);
}

void tst_ProcessKit::killedWithTheTest_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGKILL") << SIGKILL;
    QTest::addRow("SIGTERM") << SIGTERM;
}

void tst_ProcessKit::killedWithTheTest()
{
    QFETCH(int, signal);
    ChildProcess outer;
    outer.start(probe(), {QStringLiteral("hold")});
    QVERIFY(outer.waitForReadyRead(ProgramCopy::startTimeoutMs));
    const QList<QByteArray> pids = outer.readLine().trimmed().split(' ');
    QCOMPARE(pids.size(), 2);
    const qint64 copy = pids.at(0).toLongLong();
    const qint64 program = pids.at(1).toLongLong();
    QVERIFY(!gone(copy) && !gone(program));

    ::kill(pid_t(outer.processId()), signal);
    QVERIFY(outer.waitForFinished(ProgramCopy::startTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(gone(copy), ProgramCopy::startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(gone(program), ProgramCopy::startTimeoutMs);
}

QTEST_GUILESS_MAIN(tst_ProcessKit)
#include "tst_processkit.moc"
