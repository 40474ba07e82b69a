/*
 * Renders a widget to a PNG in the test program's own folder, with a second picture of the whole
 * screen under X11. save() gets the folder from folder(), which makes it on demand, and returns
 * what was really written.
 */
#include "screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

QString ScreenShots::folder()
{
    QString root = qEnvironmentVariable("NORVI_ARTEFACTS");
    if (root.isEmpty())
        root = QStringLiteral(NORVI_ARTEFACTS_DEFAULT);
    const QString path = QDir(root).filePath(QCoreApplication::applicationName());
    QDir().mkpath(path);
    return path;
}

QStringList ScreenShots::save(QWidget* widget, const QString& name)
{
    const QDir dir(folder());
    QStringList written;
    // A null pixmap counts as a failed write; a failed picture stays out of the returned list.
    const auto write = [&written](const QPixmap& picture, const QString& path) {
        if (picture.isNull() || !picture.save(path, "PNG"))
            QTest::qFail(qPrintable(QStringLiteral("cannot write the picture ") + path), __FILE__, __LINE__);
        else
            written << path;
    };
    write(widget->grab(), dir.filePath(name + QStringLiteral(".png")));
    // Only here is the screen grabbed; window 0 stands for all of it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        write(QGuiApplication::primaryScreen()->grabWindow(0), dir.filePath(name + QStringLiteral("-screen.png")));
    return written;
}
