/*
 * Starts the guardprobe program once, keeps what it printed, and looks up one expected result line
 * per data row in that text. The rows depend on the set-up function, which Qt Test runs first; if
 * a check in it fails, the rows are not run at all.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// Runs a test program with functions that warn in each way, and reads each function's result.
class tst_WarningGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void results_data();
    void results();

private:
    QByteArray m_output;
};

void tst_WarningGuard::initTestCase()
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The probe needs no display of its own this way; the rest of the environment is passed on
    // unchanged.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/guardprobe"), QStringList());
    // False when the probe could not start as well as when it is still running after a minute.
    QVERIFY(probe.waitForFinished(60000));
    m_output = probe.readAllStandardOutput();
    // The four are the rows below that expect FAIL!, so a failing row added or removed changes
    // this number too.
    QCOMPARE(probe.exitCode(), 4); // Qt Test's exit code counts the failed functions
}

void tst_WarningGuard::results_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QByteArray>("result");
    // The spaces before the colon belong to Qt Test's plain text output, which is matched
    // literally.
    QTest::addRow("quiet") << QByteArray("quiet()") << QByteArray("PASS   :");
    QTest::addRow("from a thread") << QByteArray("warningFromThread()") << QByteArray("FAIL!  :");
    QTest::addRow("expected") << QByteArray("expected()") << QByteArray("PASS   :");
    QTest::addRow("ignored") << QByteArray("ignored()") << QByteArray("PASS   :");
    QTest::addRow("allowed") << QByteArray("allowed()") << QByteArray("PASS   :");
    QTest::addRow("allowance ended") << QByteArray("allowanceEnded()") << QByteArray("FAIL!  :");
    QTest::addRow("taken") << QByteArray("taken()") << QByteArray("PASS   :");
    QTest::addRow("in an event loop") << QByteArray("warningInEventLoop()") << QByteArray("FAIL!  :");
    QTest::addRow("offscreen admitted") << QByteArray("offscreenAdmitted()") << QByteArray("PASS   :");
    QTest::addRow("offscreen third") << QByteArray("offscreenThird()") << QByteArray("FAIL!  :");
    QTest::addRow("after a failure") << QByteArray("last()") << QByteArray("PASS   :");
}

void tst_WarningGuard::results()
{
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, result);
    // Gives for example "FAIL!  : GuardProbe::allowanceEnded()".
    const QByteArray line = result + " GuardProbe::" + function;
    QVERIFY2(m_output.contains(line), m_output.constData());
    if (result.startsWith("FAIL"))
        QVERIFY2(m_output.contains(line + " unexpected Qt warning: "), m_output.constData());
}

QTEST_GUILESS_MAIN(tst_WarningGuard)
#include "tst_warningguard.moc"
