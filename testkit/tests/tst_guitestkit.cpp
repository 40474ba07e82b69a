// The console tests' kit in the offscreen platform: a dialog answered through the driver while the recorder
// takes its error box, the standard dialogs answered with a path, a text and a colour, the two messages of
// the offscreen platform that the warning guard admits, a console program's service control calls through
// the stub, and the index of the run's pictures.

#include "consoleprocess.h"
#include "guitestmain.h"
#include "messageboxrecorder.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testbasics.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using TestBasics::readAll;

// A dialog of the console's kind: it refuses a wrong password with an "Error" box and stays open.
class PasswordDialog : public QDialog
{
    Q_OBJECT
public:
    PasswordDialog()
    {
        setWindowTitle(QStringLiteral("Password"));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("lineEditPassword"));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addWidget(buttons);
    }

    void accept() override
    {
        const QString password = findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->text();
        if (password != QLatin1String("S3cret")) {
            QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Invalid password."));
            return;
        }
        QDialog::accept();
    }
};

// A dialog whose button asks for a name in a nested input dialog.
class NameDialog : public QDialog
{
    Q_OBJECT
public:
    NameDialog()
    {
        setWindowTitle(QStringLiteral("Terminal"));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("lineEditName"));
        auto* ask = new QPushButton(QStringLiteral("Name..."), this);
        ask->setObjectName(QStringLiteral("pushButtonName"));
        connect(ask, &QPushButton::clicked, this, [this, edit] {
            edit->setText(QInputDialog::getText(this, QStringLiteral("Name"), QStringLiteral("Terminal name:")));
        });
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addWidget(ask);
        layout->addWidget(buttons);
    }
};

} // namespace

class tst_GuiTestKit : public QObject
{
    Q_OBJECT

private slots:
    void dialogWithErrorBox();
    void nestedDialog();
    void standardDialogs();
    void offscreenMessagesAdmitted();
    void serviceControlThroughStub_data();
    void serviceControlThroughStub();
    void artefactsIndex();
};

void tst_GuiTestKit::dialogWithErrorBox()
{
    ModalDriver driver;
    MessageBoxRecorder boxes(driver);
    boxes.admit(QStringLiteral("Error"));
    const auto typePassword = [](const QString& password) {
        return [password](QWidget* dialog) {
            ModalDriver::fill(dialog, QStringLiteral("lineEditPassword"), password);
            ScreenShots::save(dialog, QStringLiteral("password-") + password);
        };
    };
    driver.expect(QStringLiteral("PasswordDialog"), QStringLiteral("Password"), QStringLiteral("OK"),
        typePassword(QStringLiteral("wrong")));
    driver.expect(QStringLiteral("PasswordDialog"), QStringLiteral("Password"), QStringLiteral("OK"),
        typePassword(QStringLiteral("S3cret")));

    PasswordDialog dialog;
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(driver.finish());
    QCOMPARE(dialog.findChild<QLineEdit*>()->text(), QStringLiteral("S3cret"));
    QCOMPARE(boxes.lines(), QStringList {QStringLiteral("Critical \"Error\" \"Invalid password.\" [Ok]")});
    QCOMPARE(boxes.boxes().constFirst(),
        (MessageBoxRecorder::Box {
            QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Invalid password."), QMessageBox::Ok}));
    QCOMPARE(driver.failures(), QStringList());
}

// The handler's button runs a nested dialog, which the next expectation answers before the handler goes on.
void tst_GuiTestKit::nestedDialog()
{
    ModalDriver driver;
    driver.expect(QStringLiteral("NameDialog"), QStringLiteral("Terminal"), QStringLiteral("OK"), [](QWidget* dialog) {
        QVERIFY(ModalDriver::click(dialog, QStringLiteral("pushButtonName")));
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("lineEditName"))->text(), QStringLiteral("Gate 2"));
    });
    driver.expectText(QStringLiteral("Gate 2"), QStringLiteral("Name"));
    NameDialog dialog;
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(driver.finish());
}

void tst_GuiTestKit::standardDialogs()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("regs.csv"));
    QFile created(file);
    QVERIFY(created.open(QIODevice::WriteOnly));
    created.close();

    ModalDriver driver;
    driver.expectFile(file, QStringLiteral("Import"));
    driver.expectText(QStringLiteral("Gate 2"), QStringLiteral("Name"));
    driver.expectText(QString(), QStringLiteral("Name"));
    driver.expectColor(QColor(12, 34, 56));

    QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Import"), QDir::homePath()), file);
    bool ok = false;
    QCOMPARE(QInputDialog::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Terminal name:"), QLineEdit::Normal,
                 QStringLiteral("Gate 1"), &ok),
        QStringLiteral("Gate 2"));
    QVERIFY(ok);
    QCOMPARE(QInputDialog::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Terminal name:"), QLineEdit::Normal,
                 QStringLiteral("Gate 1"), &ok),
        QString());
    QVERIFY(!ok);
    QCOMPARE(QColorDialog::getColor(Qt::white), QColor(12, 34, 56));
    QVERIFY(driver.finish());
}

// A fixed-size message box and a tray icon make the offscreen platform warn; the guard lets exactly these
// two messages pass (a third one fails a test: the guard's own test shows it).
void tst_GuiTestKit::offscreenMessagesAdmitted()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray {QIcon(pixmap)};
    tray.show();
    ModalDriver driver;
    MessageBoxRecorder boxes(driver);
    boxes.admitAll();
    QMessageBox::information(nullptr, QStringLiteral("Information"), QStringLiteral("NorviConsole is active."));
    QCOMPARE(boxes.boxes().size(), 1);
    QTest::qWait(50); // the guard checks the messages once the event loop runs
}

void tst_GuiTestKit::serviceControlThroughStub_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errors");
    QTest::addRow("local start") << QStringList {QStringLiteral("start"), QStringLiteral("NorviService")} << 0
                                 << QString();
    QTest::addRow("remote stop refused") << QStringList {QStringLiteral("--host=site-a"), QStringLiteral("stop"),
        QStringLiteral("Norvi North")} << 5
                                         << QStringLiteral("Failed to stop Norvi North.service: Access denied");
}

// A program that starts the service control program as the console does (servicecontrolprobe) sees the
// stub: the arguments reach its log as given, its exit code and error text come back.
void tst_GuiTestKit::serviceControlThroughStub()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, errors);

    ConsoleProcess console(QStringLiteral("servicecontrolprobe"));
    console.setEnvironment(QStringLiteral("STUB_EXIT"), QString::number(exitCode));
    console.setEnvironment(QStringLiteral("STUB_STDERR"), errors);
    console.start(arguments);
    QCOMPARE(console.waitForExit(), exitCode);
    QCOMPARE(console.stubCalls(), QList<QStringList> {arguments});
    QCOMPARE(QString::fromUtf8(console.standardError()).trimmed(), errors);
    // The probe reports where it ran: the copy's folder, with the private runtime folder.
    const QStringList where = QString::fromUtf8(console.standardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(where.value(0), QFileInfo(console.path(QString())).canonicalFilePath());
    QCOMPARE(where.value(1), console.runtimeDir());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(console.runtimeDir()).permissions() & others, QFile::Permissions());
}

// tools/artefacts-index.sh lists every picture of a run with its name, from the pictures' folder.
void tst_GuiTestKit::artefactsIndex()
{
    QTemporaryDir artefacts;
    const QByteArray runArtefacts = qgetenv("NORVI_ARTEFACTS");
    qputenv("NORVI_ARTEFACTS", artefacts.path().toUtf8());
    const auto restore = qScopeGuard([&runArtefacts] {
        if (runArtefacts.isNull())
            qunsetenv("NORVI_ARTEFACTS");
        else
            qputenv("NORVI_ARTEFACTS", runArtefacts);
    });
    PasswordDialog dialog;
    QStringList written = ScreenShots::save(&dialog, QStringLiteral("first"));
    written += ScreenShots::save(&dialog, QStringLiteral("second window"));
    QCOMPARE(written.size(), 2);
    QVERIFY(QFile::exists(QDir(ScreenShots::folder()).filePath(QStringLiteral("first.png"))));
    QDir(artefacts.path()).mkpath(QStringLiteral("tst_other"));
    QVERIFY(QFile::copy(written.first(), artefacts.filePath(QStringLiteral("tst_other/third.png"))));

    QProcess index;
    index.start(QStringLiteral(NORVI_SOURCE_DIR "/tools/artefacts-index.sh"), {artefacts.path()});
    QVERIFY(index.waitForFinished(60000));
    QCOMPARE(index.exitCode(), 0);
    const QString html = QString::fromUtf8(readAll(artefacts.filePath(QStringLiteral("index.html"))));
    QCOMPARE(
        QString::fromUtf8(index.readAllStandardOutput()).trimmed(), artefacts.filePath(QStringLiteral("index.html")));
    QDirIterator pictures(artefacts.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (pictures.hasNext()) {
        const QString relative = QDir(artefacts.path()).relativeFilePath(pictures.next());
        QVERIFY2(html.contains(QStringLiteral("<img src=\"%1\"").arg(relative.toHtmlEscaped())), qPrintable(relative));
        QVERIFY2(html.contains(QStringLiteral(">%1<").arg(relative.toHtmlEscaped())), qPrintable(relative));
        ++count;
    }
    QCOMPARE(count, 3);
}

NORVI_GUI_TEST_MAIN(tst_GuiTestKit)
#include "tst_guitestkit.moc"
