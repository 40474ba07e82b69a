#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// Runs a test program whose functions meet dialogs that the driver does not expect, and reads each
// function's result: every dialog is named with its class, title and texts, and the program ends.
class tst_ModalDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failures_data();
    void failures();

private:
    QByteArray m_output;
};

void tst_ModalDriver::initTestCase()
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/modalprobe"), QStringList());
    QVERIFY(probe.waitForFinished(240000));
    m_output = probe.readAllStandardOutput();
    QCOMPARE(probe.exitCode(), 5); // Qt Test's exit code counts the failures: two in otherDialogThanAwaited()
}

void tst_ModalDriver::failures_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QByteArray>("message");
    QTest::addRow("unexpected") << QByteArray("unexpectedDialog()")
                                << QByteArray("unexpected modal dialog: StrayDialog \"Stray\" [Nobody expects me.]");
    QTest::addRow("never comes") << QByteArray("awaitedNeverComes()")
                                 << QByteArray("expected modal dialog LateDialog \"Late\" did not come within 500 ms");
    QTest::addRow("other title") << QByteArray("otherDialogThanAwaited()")
                                 << QByteArray("unexpected modal dialog: StrayDialog \"Stray\" [Nobody expects me.]");
    QTest::addRow("other title, still awaited") << QByteArray(
        "otherDialogThanAwaited()") << QByteArray("expected modal dialog StrayDialog \"Elsewhere\" never came");
    QTest::addRow("box not admitted")
        << QByteArray("boxNotAdmitted()")
        << QByteArray("modal dialog not admitted: QMessageBox \"Warning\" [The service is not running.]");
    QTest::addRow("after the failures") << QByteArray("last()") << QByteArray();
}

void tst_ModalDriver::failures()
{
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, message);
    const QByteArray line = (message.isEmpty() ? "PASS   : ModalProbe::" : "FAIL!  : ModalProbe::") + function;
    QVERIFY2(m_output.contains(line + (message.isEmpty() ? QByteArray() : " " + message)), m_output.constData());
}

QTEST_GUILESS_MAIN(tst_ModalDriver)
#include "tst_modaldriver.moc"
