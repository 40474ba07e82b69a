#pragma once

// The databases keep their INI file and their buffer files beside the program, so their tests run from a
// copy of the test program in a temporary folder. LEDGER_TEST_MAIN makes the copy, runs it with the same
// arguments and passes its output and exit code on. A server the copy left running because it crashed is
// stopped afterwards: test servers live in the copy's folder (PgCluster's parent folder is the working
// directory), and their postmaster.pid names the process.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace ProgramCopy {

inline bool isCopy()
{
    return qEnvironmentVariableIsSet("NORVI_PROGRAM_COPY");
}

inline void stopLeftServers(const QString& folder)
{
    QDirIterator it(folder, {QStringLiteral("postmaster.pid")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile pidFile(it.next());
        if (!pidFile.open(QIODevice::ReadOnly))
            continue;
        const qint64 pid = pidFile.readLine().trimmed().toLongLong();
        if (pid > 0)
            ::kill(pid_t(pid), SIGQUIT); // the server's immediate shutdown
    }
}

inline int runCopy()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The server's user must reach its cluster inside this folder.
    QFile::setPermissions(
        dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const QString program = dir.filePath(QCoreApplication::applicationName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program))
        return 1;
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORVI_PROGRAM_COPY"), QStringLiteral("1"));
    // The copy no longer sits beside the libraries.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.setWorkingDirectory(dir.path());
    copy.start(program, QCoreApplication::arguments().mid(1));
    const bool finished = copy.waitForFinished(-1);
    stopLeftServers(dir.path());
    return finished && copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : 1;
}

} // namespace ProgramCopy

#define LEDGER_TEST_MAIN(TestObject)                                                                                   \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        if (!ProgramCopy::isCopy())                                                                                    \
            return ProgramCopy::runCopy();                                                                             \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
