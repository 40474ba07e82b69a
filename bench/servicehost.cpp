/*
 * Sets up a private copy of the service in a temporary folder, starts it on a port picked at run
 * time and ends it either on request through stop() or by force on destruction.
 */
#include "servicehost.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>

#include <csignal>

ServiceHost::~ServiceHost()
{
    // Members are destroyed after this body, so the process has to be gone before QTemporaryDir
    // removes the folder it runs in.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool ServiceHost::start(const QString& groups)
{
    const QString program = m_dir.filePath(QStringLiteral("NorviService"));
    // QFile::copy does not overwrite, so a second start() on the same object returns false here.
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/NorviService"), program))
        return false;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    m_port = probe.serverPort();
    probe.close();
    // groups lands directly before the [Databases] header and must therefore end with a line
    // break.
    const QString ini = QStringLiteral("[Service]\nPort=%1\n\n").arg(m_port) + groups
        + QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=%1\n").arg(databasePath());
    QFile file(program + QStringLiteral(".ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini.toUtf8()) <= 0)
        return false;
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_dir.path());
    m_process.start(program, QStringList());
    return m_process.waitForStarted();
}

bool ServiceHost::stop()
{
    ::kill(pid_t(m_process.processId()), SIGTERM);
    return m_process.waitForFinished(60000) && m_process.exitCode() == 0;
}

QString ServiceHost::url() const
{
    return QStringLiteral("tcp://127.0.0.1:%1/NorviService").arg(m_port);
}
