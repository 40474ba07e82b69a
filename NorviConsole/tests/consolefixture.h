#pragma once

// What the console tests share: the console's INI file and log, opened as main() opens them, in a test that
// runs in a copy of itself (testcopy.h), where they sit beside the program; and the window made on them.

#include "mainwindow.h"
#include "programcopy.h"
#include "servicecopy.h"
#include "testbasics.h"
#include "testcopy.h"

#include <logger.h>
#include <settingsini.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>

namespace ConsoleTest {

using TestBasics::readAll;
using TestBasics::ReservedPort;

constexpr int startTimeoutMs = ProgramCopy::startTimeoutMs;

inline bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

inline QString consoleIni()
{
    return QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
}

inline QString serviceSection(quint16 port, const QString& extra = QString())
{
    return QStringLiteral("[Service]\nHost=127.0.0.1\nPort=%1\n%2\n").arg(port).arg(extra);
}

inline QString consoleLog()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/log/tst_mainwindow.log");
}

// The messages of the window's log lines, without their " [Class::method : file : line]".
inline QStringList messages(const QSignalSpy& spy)
{
    QStringList lines;
    for (const QList<QVariant>& call : spy) {
        const QString line = call.at(1).toString();
        lines << line.left(line.lastIndexOf(QStringLiteral(" [")));
    }
    return lines;
}

inline QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(32).toImage();
}

// The console's INI file with that text, opened with the log as main() opens them; both closed again when
// the object goes, after whatever a derived run built on them.
class ConsoleFiles
{
public:
    explicit ConsoleFiles(const QString& ini)
    {
        writeFile(consoleIni(), ini);
        SettingsIniOpen();
        LogOpen(nullptr);
    }
    ~ConsoleFiles()
    {
        LogClose();
        SettingsIniClose();
    }
    ConsoleFiles(const ConsoleFiles&) = delete;
    ConsoleFiles& operator=(const ConsoleFiles&) = delete;
};

// The period of the window's probe: the probe's own 5000 ms is tested with the probe.
constexpr int shortProbeMs = 200;

// The window with its INI file, opened as main() opens them; closed again when the test function ends.
class ConsoleRun : private ConsoleFiles
{
public:
    // unlockRequested: as the command line's -unlock, which asks for the administrator password at once.
    explicit ConsoleRun(const QString& ini, bool unlockRequested = false)
        : ConsoleFiles(ini)
    {
        window = new MainWindow(nullptr, unlockRequested, shortProbeMs);
        spy = new QSignalSpy(window, &MainWindow::sigLogWrite);
        window->show();
    }
    ~ConsoleRun()
    {
        delete spy;
        delete window;
    }

    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    QTabWidget* tabs() const { return window->findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tabs()->count(); ++i)
            texts << tabs()->tabText(i);
        return texts;
    }
    bool logged(const QString& message) const { return messages(*spy).contains(message); }
    bool trayShows(const char* resource) const
    {
        return iconImage(window->findChild<QSystemTrayIcon*>()->icon()) == iconImage(QIcon(QLatin1String(resource)));
    }

    MainWindow* window = nullptr;
    QSignalSpy* spy = nullptr;
};

} // namespace ConsoleTest

// The main of a console test: the test runs in its copy, with the display settings every screenshot shares.
#define CONSOLE_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        if (!TestCopy::isCopy()) {                                                                                     \
            QCoreApplication outside(argc, argv);                                                                      \
            return TestCopy::run(outside.arguments().mid(1));                                                          \
        }                                                                                                              \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
