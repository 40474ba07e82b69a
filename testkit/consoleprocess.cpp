/*
 * Gives a program copy its private environment before it starts, then reads back what the run
 * left. The constructor makes the runtime folder and sets the variables; the stub's log, the exit
 * code and both output streams can be queried later.
 */
#include "consoleprocess.h"

#include <QDir>
#include <QFile>

ConsoleProcess::ConsoleProcess(const QString& programName)
    : ProgramCopy(programName)
{
    QDir().mkpath(runtimeDir());
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    setEnvironment(QStringLiteral("NORVI_SERVICE_CONTROL"), QStringLiteral(NORVI_TESTKIT_DIR "/systemctl-stub.sh"));
    setEnvironment(QStringLiteral("STUB_LOG"), stubLog());
}

QList<QStringList> ConsoleProcess::stubCalls() const
{
    QFile file(stubLog());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> calls;
    QStringList call;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A final newline makes split() leave an empty last piece that is no argument: "a\n--end--\n"
    // gives "a", "--end--" and "".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : qAsConst(lines)) {
        if (line == QLatin1String("--end--")) {
            calls << call;
            call.clear();
        } else {
            call << line; // an empty argument too
        }
    }
    // Lines after the last --end-- belong to an unfinished call and are left out.
    return calls;
}

int ConsoleProcess::waitForExit(int timeoutMs)
{
    if (!process().waitForFinished(timeoutMs) || process().exitStatus() != QProcess::NormalExit)
        return -1;
    return process().exitCode();
}

QByteArray ConsoleProcess::standardOutput()
{
    // Reading empties the process's buffer, so the pieces are gathered here.
    m_output += process().readAllStandardOutput();
    return m_output;
}

QByteArray ConsoleProcess::standardError()
{
    m_errors += process().readAllStandardError();
    return m_errors;
}
