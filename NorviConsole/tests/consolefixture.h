#pragma once

// What the console tests share: a copy of the service program in a folder of its own, and a way for an
// in-process test to run in a copy of itself, where the console's INI file and log/ sit beside the program.

#include "mainwindow.h"
#include "testbasics.h"

#include <logger.h>
#include <settingsini.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>

namespace ConsoleTest {

using TestBasics::freePort;
using TestBasics::readAll;

constexpr int startTimeoutMs = 30000;

inline bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// Libraries and helper programs sit in the build's bin folder; a copy in a temporary folder finds them here.
inline QString buildBin()
{
    const QByteArray bin = qgetenv("NORVI_TEST_BIN");
    return bin.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(bin);
}

// Runs the test program as a copy of itself in a temporary folder, once per run; returns -1 inside the copy,
// where the caller goes on with the tests, and the copy's exit code outside it.
inline int runInCopy(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("NORVI_TEST_BIN"))
        return -1;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(self).fileName());
    if (!dir.isValid() || !QFile::copy(self, copy))
        return 2;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString bin = QFileInfo(self).absolutePath();
    environment.insert(QStringLiteral("NORVI_TEST_BIN"), bin);
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), bin);
    // The console's single-instance lock and socket stay in the copy's folder, away from a real console.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(copy, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return 2;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 3;
}

// A copy of a program of the build (the service, the console) in a temporary folder of its own, with its INI
// file beside it.
class ProgramCopy
{
public:
    explicit ProgramCopy(const QString& name)
        : m_name(name)
    {
        QFile::copy(buildBin() + QLatin1Char('/') + name, program());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), buildBin());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
    }
    ~ProgramCopy() { stop(); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString program() const { return path(m_name); }
    QString iniPath() const { return program() + QStringLiteral(".ini"); }
    QString logPath() const { return path(QStringLiteral("log/") + m_name + QStringLiteral(".log")); }
    bool writeIni(const QString& text) const { return writeFile(iniPath(), text); }
    bool logContains(const QString& text) const { return logCount(text) > 0; }
    int logCount(const QString& text) const { return readAll(logPath()).count(text.toUtf8()); }

    void start(const QStringList& arguments = {}) { process.start(program(), arguments); }
    // Runs the program to its end with the given standard input; its exit code, -1 when it did not end.
    int run(const QStringList& arguments, const QByteArray& input = {})
    {
        start(arguments);
        if (!process.waitForStarted())
            return -1;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(startTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }
    // Waits until the log holds the text the given number of times.
    bool waitForLog(const QString& text, int times = 1, int timeoutMs = startTimeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (logCount(text) < times) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return false;
            process.waitForFinished(100);
        }
        return true;
    }
    // Ends the program with SIGTERM; its exit code, or -1 when it did not end normally.
    int stop()
    {
        if (process.state() == QProcess::NotRunning)
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(startTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;

private:
    QTemporaryDir m_dir;
    QString m_name;
};

// The service program with named network terminals (whose devices need not answer) on a port of its own.
class ServiceCopy : public ProgramCopy
{
public:
    ServiceCopy()
        : ProgramCopy(QStringLiteral("NorviService"))
    {
    }

    bool configure(const QStringList& terminalNames, const QString& extra = QString())
    {
        port = freePort();
        QString ini = QStringLiteral("[Service]\nName=SiteNorth\nPort=%1\n%2\n[Terminals]\nCount=%3\n\n")
                          .arg(port)
                          .arg(extra)
                          .arg(terminalNames.size());
        for (int i = 0; i < terminalNames.size(); ++i)
            ini += QStringLiteral("[Terminal%1]\nType=1\nName=%2\nHost=127.0.0.1\nPort=%3\nUdpUse=false\n\n")
                       .arg(i + 1)
                       .arg(terminalNames.at(i))
                       .arg(freePort());
        return writeIni(ini + QStringLiteral("[Databases]\nCount=0\n"));
    }
    // Starts the service (again) and waits until it serves.
    bool serve()
    {
        const QString serving = QStringLiteral("Serving \"SiteNorth\" on port %1.").arg(port);
        const int before = logCount(serving);
        start();
        return waitForLog(serving, before + 1);
    }

    quint16 port = 0;
};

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
    explicit ConsoleRun(const QString& ini)
        : ConsoleFiles(ini)
    {
        window = new MainWindow(nullptr, false, shortProbeMs);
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
        const int copied = ConsoleTest::runInCopy(argc, argv);                                                         \
        if (copied >= 0)                                                                                               \
            return copied;                                                                                             \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
