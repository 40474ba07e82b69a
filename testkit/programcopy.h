#pragma once

// A copy of a built program in a temporary folder of its own, run as a site runs it: its INI file beside
// it, its log/ and other default paths in that folder, which is also its working directory. The copy no
// longer sits beside the project's libraries, so it is told where they are. The process is killed, if it
// still runs, when the copy goes, and by the system when the test program dies (a test killed at its
// time-out leaves no program behind).

#include "childprocess.h"
#include "processkit_global.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>

class PROCESSKIT_EXPORT ProgramCopy
{
public:
    static constexpr int startTimeoutMs = 30000;
    // Where the build's programs and libraries are, for a test program that runs as a copy of itself.
    static constexpr const char* buildBinVariable = "NORVI_TEST_BIN";

    // The program of that name beside the test program (or in NORVI_TEST_BIN, for a test run as a copy).
    explicit ProgramCopy(const QString& programName);
    virtual ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString program() const { return path(m_name); }
    QString iniPath() const { return program() + QStringLiteral(".ini"); }
    QString logPath() const { return path(QStringLiteral("log/") + m_name + QStringLiteral(".log")); }

    bool writeIni(const QString& text) const;
    // A variable for the next start, beside the test's own environment.
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }

    void start(const QStringList& arguments = {});
    // Runs the program to its end with the given standard input; its exit code, -1 when it did not end
    // normally within the start time-out.
    int runToEnd(const QStringList& arguments, const QByteArray& input = {});
    // Sends a signal and waits for the end; the exit code, -1 when the program did not end normally.
    int stop(int signal = SIGTERM, int timeoutMs = startTimeoutMs);
    // Kills the program and waits for its end.
    void kill();

    // The log's lines, without the trailing " [Class::method : file : line]".
    QStringList logLines() const;
    int countLines(const QString& pattern) const;
    // When each line that matches was written, from the log's own time stamps.
    QList<QDateTime> lineTimes(const QString& pattern) const;
    bool logContains(const QString& text) const;
    // Waits until that many lines of the log hold the text; false when the program ended first or the
    // time-out passed.
    bool waitForLog(const QString& text, int lines = 1, int timeoutMs = startTimeoutMs);

    QProcess& process() { return m_process; }

protected:
    QStringList m_arguments; // of the last start

private:
    QTemporaryDir m_dir;
    QString m_name;
    QProcessEnvironment m_environment;
    ChildProcess m_process;
};
