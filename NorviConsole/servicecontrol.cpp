/*
 * Builds the service manager's command line and runs it in one QProcess that serves every command,
 * so a new start is refused until the last process has ended. Callers follow the outcome through
 * process() and can then ask failureText() for the reason.
 */
#include "servicecontrol.h"

#include <QProcess>

ServiceControl::ServiceControl(QObject* parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
}

QString ServiceControl::program()
{
    const QString chosen = qEnvironmentVariable("NORVI_SERVICE_CONTROL");
    return chosen.isEmpty() ? QStringLiteral("systemctl") : chosen;
}

QStringList ServiceControl::arguments(const QString& host, const QString& command, const QString& name)
{
    QStringList list;
    if (host != QLatin1String("localhost"))
        list << QStringLiteral("--host=") + host;
    list << command << QStringLiteral("--") << name;
    return list;
}

bool ServiceControl::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

bool ServiceControl::start(const QString& host, const QString& command, const QString& name)
{
    if (isRunning())
        return false;
    m_process->start(program(), arguments(host, command, name), QIODevice::ReadWrite);
    return true;
}

QString ServiceControl::failureText() const
{
    // Reading empties the channel, so a second call for the same failure gives the process's error
    // text alone.
    const QString errors = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
    return errors.isEmpty() ? m_process->errorString() : m_process->errorString() + QLatin1Char('\n') + errors;
}
