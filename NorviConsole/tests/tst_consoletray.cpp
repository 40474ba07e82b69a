// The window and its tray icon on a display with a system tray: the balloon after the start and when the
// window is closed, and the window's way to the tray and back. The test runs in a copy of itself, so that
// the console's INI file and log/ sit beside it.

#include "consolefixture.h"
#include "screenshots.h"
#include "warningguard.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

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
};

void tst_ConsoleTray::balloonAndWindow()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), startTimeoutMs);
    ConsoleRun console(serviceSection(freePort()));
    MainWindow* window = console.window;
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // A second after the start, and again whenever the window is closed to the tray.
    QTRY_VERIFY_WITH_TIMEOUT(showsActive(), startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(balloonTexts().isEmpty(), startTimeoutMs);
    window->close();
    QVERIFY(!window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(showsActive(), startTimeoutMs);
    ScreenShots::save(window, QStringLiteral("closed-to-tray"));

    window->showFromTray();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), startTimeoutMs);
    window->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), startTimeoutMs);
    window->trayIconActivated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && !window->isMinimized(), startTimeoutMs);
}

int main(int argc, char* argv[])
{
    const int copied = runInCopy(argc, argv);
    if (copied >= 0)
        return copied;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_ConsoleTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_consoletray.moc"
