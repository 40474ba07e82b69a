// The window and its tray icon on a display with a system tray: the balloon after the start and when the
// window is closed, and the window's way to the tray and back. The test runs in a copy of itself, so that
// the console's INI file and log/ sit beside it.

#include "consolefixture.h"
#include "screenshots.h"
#include "servicehost.h"
#include "terminalsim.h"
#include "warningguard.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace ConsoleTest;

namespace {

// The texts of Qt's own tray balloon while it shows.
QStringList balloonTexts()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->inherits("QBalloonTip") || !window->isVisible())
            continue;
        QStringList texts;
        for (const QLabel* label : window->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }
    return {};
}

const QStringList activeBalloon = {QStringLiteral("Information"), QStringLiteral("NorviConsole is active.")};

// The icon's own window, docked in the tray, which takes the mouse.
QWidget* trayIconWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->inherits("QSystemTrayIconSys"))
            return window;
    }
    return nullptr;
}

bool exposed(QWidget* window)
{
    return window->windowHandle() && window->windowHandle()->isExposed();
}

// Hidden, and the X server's unmapping already handled: a window shown again before that is still mapped
// to Qt, which then warns that it sets the state of a mapped window as if it were unmapped.
bool unmapped(QWidget* window)
{
    return !window->isVisible() && !exposed(window);
}

bool showsActive()
{
    const QStringList texts = balloonTexts();
    return texts.contains(activeBalloon.at(0)) && texts.contains(activeBalloon.at(1));
}

} // namespace

class tst_ConsoleTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        // Without a window manager, the X server refuses the focus for a window it has not mapped yet, which
        // the window asks for as it comes back from the tray.
        WarningGuard::allow(QRegularExpression(QStringLiteral("XCB error: 8 \\(BadMatch\\).*SetInputFocus")));
    }
    void cleanup()
    {
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
        QFile::remove(consoleIni());
    }

    void balloonAndWindow();
    void doubleClickRestoresMaximised();
    void closingAnotherWindowKeepsRunning();
    void failedStatusCheckBalloon();
};

void tst_ConsoleTray::balloonAndWindow()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), startTimeoutMs);
    const ReservedPort unserved;
    ConsoleRun console(serviceSection(unserved.port()));
    MainWindow* window = console.window;
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // A second after the start, and again whenever the window is closed to the tray.
    QTRY_VERIFY_WITH_TIMEOUT(showsActive(), startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(balloonTexts().isEmpty(), startTimeoutMs);
    window->close();
    QVERIFY(!window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(showsActive() && unmapped(window), startTimeoutMs);
    ScreenShots::save(window, QStringLiteral("closed-to-tray"));

    window->showFromTray();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), startTimeoutMs);
    window->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(unmapped(window), startTimeoutMs);
    window->trayIconActivated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && !window->isMinimized(), startTimeoutMs);
}

void tst_ConsoleTray::doubleClickRestoresMaximised()
{
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), startTimeoutMs);
    const ReservedPort unserved;
    ConsoleRun console(serviceSection(unserved.port()));
    MainWindow* window = console.window;
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWidget* icon = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((icon = trayIconWindow()) && exposed(icon), startTimeoutMs);

    // To the tray by the close button: there is no window manager here to minimise the window for real (Qt
    // would wait for one to tell it the window is back); minimising is covered on the offscreen platform.
    window->showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized(), startTimeoutMs);
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(unmapped(window), startTimeoutMs);
    // A single click is no way back.
    QTest::mouseClick(icon, Qt::LeftButton);
    QTest::qWait(500);
    QVERIFY(!window->isVisible());
    QTest::mouseDClick(icon, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && exposed(window), startTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(int(window->windowState() & ~Qt::WindowActive), int(Qt::WindowMaximized), 10000);
    QTest::qWait(1000);
    QVERIFY(window->isVisible());
    QCOMPARE(int(window->windowState() & ~Qt::WindowActive), int(Qt::WindowMaximized));
}

// While the window waits in the tray, closing another top-level window (a dialog of the window's, a window
// of its own) leaves the program running: only Exit ends it. The test runs the application's own loop, the
// one that ends with the last window.
void tst_ConsoleTray::closingAnotherWindowKeepsRunning()
{
    const ReservedPort unserved;
    ConsoleRun console(serviceSection(unserved.port()));
    MainWindow* window = console.window;
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QDialog dialog(window);
    QWidget other;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!exposed(&dialog) || !exposed(&other))
            return;
        poll.stop();
        dialog.close();
        other.close();
        // Had the program ended, its loop would have returned before this.
        QTimer::singleShot(2000, [] { QApplication::exit(7); });
    });
    QTimer::singleShot(0, [&] {
        window->close();
        dialog.show();
        other.show();
        poll.start(50);
    });
    QTimer::singleShot(startTimeoutMs, [] { QApplication::exit(8); });
    QCOMPARE(QApplication::exec(), 7);
    QVERIFY(!window->isVisible());
    QVERIFY(!dialog.isVisible() && !other.isVisible());
}

// A terminal whose periodic status check fails raises an error balloon with its name.
void tst_ConsoleTray::failedStatusCheckBalloon()
{
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), startTimeoutMs);
    ServiceHost host;
    host.addTerminals(1);
    QVERIFY(host.writeIni(host.iniText().replace(QStringLiteral("UdpUse=false"),
        QStringLiteral("UdpUse=false\nName=GateA\nPing=true\nPingPeriod=1\nPingUnit=0"))));
    host.start();
    QVERIFY(host.waitReady());
    ConsoleRun console(serviceSection(host.port()));
    QTRY_COMPARE_WITH_TIMEOUT(console.tabTexts(), QStringList(QStringLiteral("1. GateA")), startTimeoutMs);
    const QStringList error = {QStringLiteral("Error"), QStringLiteral("Periodic status check failed for GateA")};
    const auto showsError = [&error] {
        const QStringList texts = balloonTexts();
        return texts.contains(error.at(0)) && texts.contains(error.at(1));
    };
    QVERIFY(!showsError());

    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        for (int i = 0; i < 1000; ++i)
            terminals.at(0)->inject(TerminalSim::At::Soh, TerminalSim::Fault::Silence);
    });
    QTRY_VERIFY_WITH_TIMEOUT(showsError(), startTimeoutMs);
    ScreenShots::save(console.window, QStringLiteral("status-check-failed"));
}

CONSOLE_TEST_MAIN(tst_ConsoleTray)

#include "tst_consoletray.moc"
