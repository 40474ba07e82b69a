// A test program that the modal driver's test runs: each function meets a dialog the driver does not
// expect, or awaits one that never comes; that test reads the failures from the output and checks that
// the program ended, so that no dialog was left waiting.

#include "guitestmain.h"
#include "messageboxrecorder.h"
#include "modaldriver.h"

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

class StrayDialog : public QDialog
{
    Q_OBJECT
public:
    StrayDialog()
    {
        setWindowTitle(QStringLiteral("Stray"));
        (new QVBoxLayout(this))->addWidget(new QLabel(QStringLiteral("Nobody expects me."), this));
    }
};

class ModalProbe : public QObject
{
    Q_OBJECT

private slots:
    void unexpectedDialog()
    {
        ModalDriver driver;
        StrayDialog dialog;
        QCOMPARE(dialog.exec(), int(QDialog::Rejected)); // closed by the driver
    }
    void awaitedNeverComes()
    {
        ModalDriver driver;
        driver.expect(QStringLiteral("LateDialog"), QStringLiteral("Late"), QStringLiteral("OK"), {}, 500);
        QVERIFY(!driver.finish(60000));
    }
    // Another dialog comes where one was awaited: both failures are told, the dialog is closed.
    void otherDialogThanAwaited()
    {
        ModalDriver driver;
        driver.expect(QStringLiteral("StrayDialog"), QStringLiteral("Elsewhere"), QStringLiteral("OK"));
        StrayDialog dialog;
        dialog.exec();
    }
    void boxNotAdmitted()
    {
        ModalDriver driver;
        MessageBoxRecorder boxes(driver);
        boxes.admit(QStringLiteral("Error"));
        QMessageBox::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("The service is not running."));
        QCOMPARE(boxes.boxes().size(), 1);
    }
    void last() { }
};

NORVI_GUI_TEST_MAIN(ModalProbe)
#include "modalprobe.moc"
