// The main window in this process, against a copy of the service program: the connection and its probe,
// the terminal tabs, the tray icon, the window's ways to the tray and back, the language and the access
// password. The test runs in a copy of itself, so that the console's INI file and log/ sit beside it.

#include "accesspassword.h"
#include "consolefixture.h"
#include "dlgabout.h"
#include "mainwindow.h"
#include "screenshots.h"
#include "servicehost.h"
#include "terminalgui.h"
#include "warningguard.h"

#include <logger.h>
#include <settingsini.h>

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace ConsoleTest;

namespace {

const QString password = QStringLiteral("S3cret:@/%");

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        // The offscreen platform has neither a tray nor a window manager, and says so for every window.
        WarningGuard::allow(QRegularExpression(
            QStringLiteral("systemTrayWindowChanged|This plugin does not support (propagateSizeHints|raise)")));
    }
    void cleanup()
    {
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
        QFile::remove(consoleIni());
        QDir(QFileInfo(consoleLog()).path()).removeRecursively();
    }

    void connectsThroughProbe();
    void language_data();
    void language();
    void trayAndWindow();
    void accessPassword_data();
    void accessPassword();
    void portOutOfRange();
    void aboutBox();
    void remoteTerminal();
    // Last: Exit ends every event loop of the program, and no later one would run.
    void exitEndsTheProgram();
};

void tst_MainWindow::connectsThroughProbe()
{
    ServiceCopy service;
    QVERIFY(service.configure({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(service.serve());
    QElapsedTimer sinceStart;
    sinceStart.start();
    ConsoleRun console(serviceSection(service.port()));
    const QString url = QStringLiteral("tcp://127.0.0.1:%1/NorviService").arg(service.port());

    QTRY_VERIFY_WITH_TIMEOUT(console.logged(QStringLiteral("Connecting to ") + url), startTimeoutMs);
    QVERIFY2(sinceStart.elapsed() >= shortProbeMs, "the window connected before the probe's first period");
    QTRY_COMPARE_WITH_TIMEOUT(
        console.tabTexts(), QStringList({QStringLiteral("1. A"), QStringLiteral("2. B")}), startTimeoutMs);
    QVERIFY(console.logged(QStringLiteral("Connected to ") + url));
    QVERIFY(messages(*console.spy)
                .filter(QRegularExpression(QStringLiteral("^Assigned Client UUID: \\{[-0-9A-Fa-f]{36}\\}$")))
                .size()
        == 1);
    QVERIFY(console.trayShows(":/res/NorviConsole.ico"));
    ScreenShots::save(console.window, QStringLiteral("two-tabs-english"));
    for (const char* name : {"actionRegImport", "actionManReg", "actionShowImages"})
        QVERIFY2(console.action(name)->isEnabled(), name);
    QVERIFY(!console.action("actionServiceConfig")->isEnabled());

    // A terminal the window has a tab for gets no second one; a remote terminal that goes loses its tab alone.
    console.window->onTermAdded(2);
    QCOMPARE(console.tabTexts(), QStringList({QStringLiteral("1. A"), QStringLiteral("2. B")}));
    const QString uuid = qobject_cast<TerminalGui*>(console.tabs()->widget(1))->terminalUuid();
    QVERIFY(QUuid::fromString(uuid) != QUuid());
    console.window->onRemoteTermDisconnected(uuid);
    QVERIFY(console.logged(QStringLiteral("Remote terminal ") + uuid + QStringLiteral(" disconnected.")));
    QVERIFY(console.logged(QStringLiteral("Remote terminal ") + uuid + QStringLiteral(" found. Destroying.")));
    QTRY_COMPARE(console.tabTexts(), QStringList(QStringLiteral("1. A")));
    console.window->onTermAdded(2);
    QCOMPARE(console.tabTexts(), QStringList({QStringLiteral("1. A"), QStringLiteral("2. B")}));

    // The service goes away: no tab, a grey icon, and the probe brings everything back with the service.
    QCOMPARE(service.stop(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        console.logged(QStringLiteral("Disconnected from service. Reconnecting.")), startTimeoutMs);
    QTRY_COMPARE(console.tabs()->count(), 0);
    QVERIFY(console.trayShows(":/res/NorviConsoleGray.ico"));
    QVERIFY(!console.action("actionRegImport")->isEnabled());
    ScreenShots::save(console.window, QStringLiteral("disconnected"));
    QVERIFY(service.serve());
    QTRY_COMPARE_WITH_TIMEOUT(
        console.tabTexts(), QStringList({QStringLiteral("1. A"), QStringLiteral("2. B")}), startTimeoutMs);
    QVERIFY(console.trayShows(":/res/NorviConsole.ico"));
}

void tst_MainWindow::language_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("exitText");
    QTest::addColumn<QString>("startText");
    QTest::addRow("Serbian (Latin)") << 2 << QStringLiteral("&Izlaz")
                                     << QStringLiteral("Pokreni servis 'SiteNorth' na '127.0.0.1'");
    QTest::addRow("Serbian (Cyrillic), not shipped")
        << 1 << QStringLiteral("E&xit") << QStringLiteral("Start service 'SiteNorth' at '127.0.0.1'");
    QTest::addRow("English") << 0 << QStringLiteral("E&xit")
                             << QStringLiteral("Start service 'SiteNorth' at '127.0.0.1'");
}

void tst_MainWindow::language()
{
    QFETCH(int, lang);
    QFETCH(QString, exitText);
    QFETCH(QString, startText);
    ServiceCopy service;
    QVERIFY(service.configure({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(service.serve());
    ConsoleRun console(serviceSection(service.port()) + QStringLiteral("[Console]\nLang=%1\n").arg(lang));
    QTRY_COMPARE(console.action("actionExit")->text(), exitText);
    QTRY_COMPARE_WITH_TIMEOUT(console.action("actionStartService")->text(), startText, startTimeoutMs);
    if (lang == 2) {
        QTRY_COMPARE(console.tabs()->count(), 2);
        ScreenShots::save(console.window, QStringLiteral("two-tabs-serbian"));
    }

    console.action("actionSerbianLat")->trigger();
    QTRY_COMPARE(console.action("actionExit")->text(), QStringLiteral("&Izlaz"));
    QCOMPARE(console.action("actionStartService")->text(), QStringLiteral("Pokreni servis 'SiteNorth' na '127.0.0.1'"));
    QCOMPARE(console.action("actionStopService")->text(), QStringLiteral("Zaustavi servis 'SiteNorth' na '127.0.0.1'"));
    QCOMPARE(SettingsIniInstance()->valueConsoleLang(), 2);

    console.action("actionEnglish")->trigger();
    QTRY_COMPARE(console.action("actionExit")->text(), QStringLiteral("E&xit"));
    QCOMPARE(console.action("actionStartService")->text(), QStringLiteral("Start service 'SiteNorth' at '127.0.0.1'"));
    QCOMPARE(SettingsIniInstance()->valueConsoleLang(), 0);
}

void tst_MainWindow::trayAndWindow()
{
    // Nobody listens on the port: the window stays unconnected.
    const ReservedPort unserved;
    auto console = std::make_unique<ConsoleRun>(serviceSection(unserved.port()));
    MainWindow* window = console->window;
    QVERIFY(QTest::qWaitForWindowExposed(window));

    window->close();
    QVERIFY(!window->isVisible());
    window->messageReceived(QString());
    QVERIFY(window->isVisible());

    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    window->showMinimized();
    QTRY_VERIFY(!window->isVisible());
    window->trayIconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(!window->isVisible());
    window->trayIconActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window->isVisible());
    QTRY_VERIFY(window->isMaximized());

    window->showNormal();
    const QRect placed(50, 60, 640, 400);
    window->setGeometry(placed);
    QTRY_COMPARE(window->geometry(), placed);
    console.reset();
    QSettings stored(consoleIni(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Console/WindowPos")).toRect(), placed);
    QCOMPARE(stored.value(QStringLiteral("Console/WindowState")).toInt(), int(Qt::WindowNoState));
}

void tst_MainWindow::accessPassword_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("admitted");
    QTest::addRow("right") << password << true;
    QTest::addRow("none") << QString() << false;
    QTest::addRow("wrong") << QStringLiteral("s3cret") << false;
}

void tst_MainWindow::accessPassword()
{
    QFETCH(QString, given);
    QFETCH(bool, admitted);
    ServiceCopy service;
    // The hash as the service's --set-access-password writes it, with a short derivation: a full one takes
    // seconds in an instrumented build on a loaded machine, longer than the console's connection waits.
    QVERIFY(service.configure(
        {QStringLiteral("A")}, QStringLiteral("AccessPassword=%1\n").arg(AccessPassword::makeHash(password, 1000))));
    QVERIFY(service.serve());
    const QString url = QStringLiteral("tcp://127.0.0.1:%1/NorviService").arg(service.port());
    {
        ConsoleRun console(
            serviceSection(service.port(), given.isNull() ? QString() : QStringLiteral("Password=\"%1\"").arg(given)));
        if (admitted) {
            QTRY_COMPARE_WITH_TIMEOUT(console.tabTexts(), QStringList(QStringLiteral("1. A")), startTimeoutMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                readAll(consoleLog()).contains(QStringLiteral("Connection probe to %1 failed.").arg(url).toUtf8()),
                startTimeoutMs);
            QVERIFY(!console.logged(QStringLiteral("Connecting to ") + url));
            QCOMPARE(console.tabs()->count(), 0);
        }
    }
    if (!given.isNull())
        QCOMPARE(QFile::permissions(consoleIni()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner);
    // The password lives in the console's INI file alone; logs and the service's files never show it.
    for (const QString& folder : {QCoreApplication::applicationDirPath(), service.path(QString())}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (file != consoleIni() && !file.endsWith(QStringLiteral("tst_mainwindow")))
                QVERIFY2(!readAll(file).contains(password.toUtf8()), qPrintable(file));
        }
    }
}

void tst_MainWindow::portOutOfRange()
{
    ConsoleRun console(QStringLiteral("[Service]\nHost=127.0.0.1\nPort=70000\n"));
    QTRY_VERIFY(
        readAll(consoleLog())
            .contains("[ERROR] Service port 70000 is outside 1-65535: no connection until it is changed in Settings."));
    // No probe runs: past the probe's period nothing has tried to connect, least of all to port 70000 % 65536.
    QTest::qWait(5 * shortProbeMs);
    QVERIFY(messages(*console.spy).filter(QStringLiteral("Connecting to")).isEmpty());
    QVERIFY(!readAll(consoleLog()).contains("Connection probe"));
}

void tst_MainWindow::aboutBox()
{
    const ReservedPort unserved;
    ConsoleRun console(serviceSection(unserved.port()));
    QString version;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<DlgAbout*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        version = dialog->findChild<QLabel*>(QStringLiteral("labelVersion"))->text();
        title = dialog->windowTitle();
        ScreenShots::save(dialog, QStringLiteral("about"));
        dialog->reject();
    });
    console.action("actionAbout")->trigger();
    QCOMPARE(title, QStringLiteral("About NorviConsole"));
    QCOMPARE(version, DlgAbout::versionText());
}

// A terminal of a second service, which the first takes over as a remote terminal, gets one tab of its own
// while the window is connected; when the second service stops, that tab goes and the first's own stay.
void tst_MainWindow::remoteTerminal()
{
    ServiceHost b;
    b.addTerminals(1);
    QVERIFY(b.writeIni(b.iniText(QStringLiteral("RemoteClients=1\n\n[RemoteClient1]\nRemoteID=SITEA\n"))
                           .replace(QStringLiteral("UdpUse"), QStringLiteral("Name=GateB\nUdpUse"))));
    ServiceHost a;
    a.addTerminals(2);
    QVERIFY(a.writeIni(
        a.iniText(QStringLiteral("RemoteID=SITEA\nRemotes=1\n\n[Remote1]\nHost=127.0.0.1\nPort=%1\n").arg(b.port()))));
    a.start();
    QVERIFY(a.waitReady());
    ConsoleRun console(serviceSection(a.port()));
    QTRY_COMPARE_WITH_TIMEOUT(console.tabs()->count(), 2, startTimeoutMs);
    const QStringList local = console.tabTexts();

    b.start();
    QVERIFY(b.waitReady());
    QTRY_COMPARE_WITH_TIMEOUT(console.tabs()->count(), 3, startTimeoutMs);
    QCOMPARE(console.tabTexts().mid(0, 2), local);
    // Named at once: A learnt the name from B's list before it announced the terminal.
    QCOMPARE(console.tabTexts().at(2), QStringLiteral("3. GateB"));
    const QString uuid = qobject_cast<TerminalGui*>(console.tabs()->widget(2))->terminalUuid();
    QVERIFY(QUuid::fromString(uuid) != QUuid());
    // Once: the link has opened A's delivery at B as well, and the window adds nothing more meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(
        a.logContains(
            QStringLiteral("Connected to remote terminal tcp://127.0.0.1:%1/NorviService@1 (GateB)").arg(b.port())),
        startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(b.logContains(QStringLiteral("Delivering to client 'SITEA'")), startTimeoutMs);
    QTest::qWait(2000); // time for a second announcement, which must not come
    QCOMPARE(console.tabs()->count(), 3);

    QCOMPARE(b.stop(), 0);
    const QString gone = QStringLiteral("Remote terminal ") + uuid;
    QTRY_VERIFY_WITH_TIMEOUT(
        readAll(consoleLog()).contains((gone + QStringLiteral(" disconnected.")).toUtf8()), startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        readAll(consoleLog()).contains((gone + QStringLiteral(" found. Destroying.")).toUtf8()), startTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(console.tabTexts(), local, startTimeoutMs);
    QVERIFY(console.trayShows(":/res/NorviConsole.ico"));
    QVERIFY(!console.logged(QStringLiteral("Disconnected from service. Reconnecting.")));
}

void tst_MainWindow::exitEndsTheProgram()
{
    const ReservedPort unserved;
    ConsoleRun console(serviceSection(unserved.port()));
    QEventLoop loop;
    QTimer::singleShot(0, console.action("actionExit"), &QAction::trigger);
    QCOMPARE(loop.exec(), 0);
}

CONSOLE_TEST_MAIN(tst_MainWindow)

#include "tst_mainwindow.moc"
