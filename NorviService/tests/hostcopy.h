#pragma once

// A copy of the service program in a folder of its own, as a site runs it, and what the tests that start
// such copies share: free ports, the client URL, the registrations of a simulated terminal and the media
// IDs a SQLite database holds.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>

namespace HostTest {

inline constexpr int startTimeoutMs = 30000;
inline const QString endLine = QStringLiteral("----------  END  -----------");

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of the service program in a temporary folder, where its INI file, log/, regs/ and databases sit.
class HostCopy
{
public:
    HostCopy()
    {
        QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/NorviService"), program());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The copy no longer sits beside the libraries.
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
    }
    ~HostCopy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString program() const { return path(QStringLiteral("NorviService")); }
    QString iniPath() const { return program() + QStringLiteral(".ini"); }

    bool writeIni(const QString& text) const
    {
        QFile file(iniPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0;
    }

    void start(const QStringList& arguments = {}) { process.start(program(), arguments); }

    // Runs the program to its end with the given standard input; its exit code, -1 when it did not end.
    int runToEnd(const QStringList& arguments, const QByteArray& input = {})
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

    // Sends a signal and waits for the program's end; its exit code, -1 when it did not end normally.
    int stop(int signal = SIGTERM)
    {
        ::kill(pid_t(process.processId()), signal);
        if (!process.waitForFinished(startTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // The log's lines, without the trailing " [Class::method : file : line]".
    QStringList logLines() const
    {
        QStringList lines;
        const QString text = QString::fromUtf8(readAll(path(QStringLiteral("log/NorviService.log"))));
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const int suffix = line.lastIndexOf(QStringLiteral(" ["));
            lines << (line.endsWith(QLatin1Char(']')) && suffix > 0 ? line.left(suffix) : line);
        }
        return lines;
    }
    int countLines(const QString& pattern) const { return logLines().filter(QRegularExpression(pattern)).size(); }
    bool logContains(const QString& text) const { return countLines(QRegularExpression::escape(text)) > 0; }

    QProcess process;

private:
    QTemporaryDir m_dir;
};

// The media IDs of a SQLite file's tblReg, read by a connection of the test's own.
inline QStringList storedMedia(const QString& path)
{
    QStringList media;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT mediaid FROM tblReg")))
            while (query.next())
                media << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return media;
}

inline QString url(quint16 port, const QString& password = QString())
{
    const QString credentials = password.isNull() ? QString() : QStringLiteral(":") + password + QLatin1Char('@');
    return QStringLiteral("tcp://") + credentials + QStringLiteral("127.0.0.1:") + QString::number(port)
        + QStringLiteral("/NorviService");
}

// A devices-8x live registration of terminal 1 whose media ID is n in hex.
inline QString rawLine(int n)
{
    return QStringLiteral("1712607081%1").arg(n, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('1');
}

inline QString terminalIni(int index, quint16 port)
{
    return QStringLiteral("[Terminal%1]\nType=1\nHost=127.0.0.1\nPort=%2\nUdpUse=false\n\n").arg(index).arg(port);
}

} // namespace HostTest
