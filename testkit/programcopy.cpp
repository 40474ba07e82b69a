/*
 * Copies a built program into a temporary folder, runs it there and reads the log it leaves. The
 * constructor makes the copy and its library path; writeIni() and setEnvironment() come before
 * start(), which runToEnd() also uses. The log methods read the file afresh on each call, and
 * counting, time stamps and waiting all rest on logLines(), so patterns meet lines already cut of
 * their source suffix.
 */
#include "programcopy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

// The build's programs and libraries: beside the test program, unless it runs as a copy of itself elsewhere
// and says where they are.
QString buildBin()
{
    const QString bin = qEnvironmentVariable(ProgramCopy::buildBinVariable);
    return bin.isEmpty() ? QCoreApplication::applicationDirPath() : bin;
}

} // namespace

ProgramCopy::ProgramCopy(const QString& programName)
    : m_name(programName)
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    QFile::copy(buildBin() + QLatin1Char('/') + programName, program());
    m_environment.insert(QStringLiteral("LD_LIBRARY_PATH"), buildBin());
    m_process.setWorkingDirectory(m_dir.path());
}

ProgramCopy::~ProgramCopy()
{
    kill();
}

bool ProgramCopy::writeIni(const QString& text) const
{
    QFile file(iniPath());
    // Compared in UTF-8 bytes, not characters: "é" is one character but two bytes.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

void ProgramCopy::start(const QStringList& arguments)
{
    m_arguments = arguments;
    // Handed over at each start, so variables set between two runs reach the second.
    m_process.setProcessEnvironment(m_environment);
    m_process.start(program(), arguments);
}

int ProgramCopy::runToEnd(const QStringList& arguments, const QByteArray& input)
{
    start(arguments);
    if (!m_process.waitForStarted(startTimeoutMs))
        return -1;
    m_process.write(input);
    // Ends the program's standard input; one that reads to the end would otherwise wait until the
    // time-out.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(startTimeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

// Also -1 when nothing runs. A program that outlasts the time-out is left running.
int ProgramCopy::stop(int signal, int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    ::kill(pid_t(m_process.processId()), signal);
    if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void ProgramCopy::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(startTimeoutMs);
}

QStringList ProgramCopy::logLines() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The last " [" is taken, so brackets within the message stay: "Port [1] open [A::b :
        // c.cpp : 7]" becomes "Port [1] open".
        const int suffix = line.lastIndexOf(QStringLiteral(" ["));
        lines << (line.endsWith(QLatin1Char(']')) && suffix > 0 ? line.left(suffix) : line);
    }
    return lines;
}

int ProgramCopy::countLines(const QString& pattern) const
{
    return logLines().filter(QRegularExpression(pattern)).size();
}

// The stamp is the first 23 characters: 10 of date, a space, 12 of time. A matching line without
// one gives an invalid time, so the list stays as long as countLines().
QList<QDateTime> ProgramCopy::lineTimes(const QString& pattern) const
{
    QList<QDateTime> times;
    for (const QString& line : logLines().filter(QRegularExpression(pattern)))
        times << QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return times;
}

bool ProgramCopy::logContains(const QString& text) const
{
    return countLines(QRegularExpression::escape(text)) > 0;
}

bool ProgramCopy::waitForLog(const QString& text, int lines, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Counted before the state is looked at, so lines already in the log suffice even if the
    // program has ended.
    while (countLines(QRegularExpression::escape(text)) < lines) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForFinished(50); // returns early when the program ends
    }
    return true;
}
