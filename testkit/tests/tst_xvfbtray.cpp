// On a display with a system tray and no D-Bus session, a tray icon's message shows as Qt's own balloon:
// the test finds it as a QBalloonTip holding the title and text, and finds it on the picture of the screen.

#include "guitestmain.h"
#include "screenshots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

namespace {

QWidget* balloon()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->inherits("QBalloonTip") && window->isVisible())
            return window;
    }
    return nullptr;
}

// The share of the picture's pixels inside the shape (a frame of 4 aside) found at that place on the
// screen's picture.
double matchingShare(const QImage& picture, const QRegion& shape, const QImage& screen, const QPoint& at)
{
    const QImage own = picture.convertToFormat(QImage::Format_RGB32);
    const QImage all = screen.convertToFormat(QImage::Format_RGB32);
    int same = 0;
    int total = 0;
    for (int y = 4; y < own.height() - 4; ++y) {
        for (int x = 4; x < own.width() - 4; ++x) {
            if (!shape.contains(QPoint(x, y)))
                continue;
            ++total;
            same += all.valid(at + QPoint(x, y)) && own.pixel(x, y) == all.pixel(at + QPoint(x, y)) ? 1 : 0;
        }
    }
    return total > 0 ? double(same) / total : 0;
}

} // namespace

class tst_XvfbTray : public QObject
{
    Q_OBJECT

private slots:
    void balloonOnScreen();
};

void tst_XvfbTray::balloonOnScreen()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray {QIcon(pixmap)};
    tray.show();
    tray.showMessage(
        QStringLiteral("Information"), QStringLiteral("NorviConsole is active."), QSystemTrayIcon::Information, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(balloon(), 30000);
    QWidget* tip = balloon();
    QStringList texts;
    for (const QLabel* label : tip->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Information")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("NorviConsole is active.")), qPrintable(texts.join(QLatin1Char('|'))));

    // The screen's picture holds the balloon where the window system put it: most of its pixels, inside
    // its frame, are those of the balloon's own rendering.
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible() && tip->windowHandle() && tip->windowHandle()->isExposed(), 30000);
    const QStringList written = ScreenShots::save(tip, QStringLiteral("balloon"));
    QCOMPARE(written.size(), 2);
    const QImage own(written.at(0));
    const QRect onScreen(tip->mapToGlobal(QPoint(0, 0)), tip->size());
    QVERIFY(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->size()).contains(onScreen));
    // The window system may draw the balloon a moment after it is exposed.
    const QRegion shape = tip->mask().isEmpty() ? QRegion(tip->rect()) : tip->mask();
    double share = 0;
    const QDeadlineTimer deadline(30000);
    while ((share = matchingShare(
                own, shape, QImage(ScreenShots::save(tip, QStringLiteral("balloon")).value(1)), onScreen.topLeft()))
            < 0.95
        && !deadline.hasExpired())
        QTest::qWait(200);
    QVERIFY2(share >= 0.95,
        qPrintable(QStringLiteral("%1 of the balloon's pixels at %2,%3 on the screen")
                       .arg(share)
                       .arg(onScreen.x())
                       .arg(onScreen.y())));
    QVERIFY(QImage(written.at(1)).size() == QSize(1280, 1024));
}

NORVI_GUI_TEST_MAIN(tst_XvfbTray)
#include "tst_xvfbtray.moc"
