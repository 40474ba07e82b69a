/*
 * Runs a list of commands in order, the finished signal of one starting the next. Nothing runs
 * until the link reports connected, so the list is filled first and connectToHost() called
 * afterwards. An empty list ends in success, while a failed command or a socket error ends the
 * script with its message. All ends go through sigScriptFinished, whose slot here drops the
 * remaining commands and, with autoDelete, the script.
 */
#include "tibboconfigscript.h"

#include "logtext.h"
#include "tibbocmd.h"

TibboConfigScript::TibboConfigScript(bool autoDelete, QObject* parent)
    : TibboConfig(parent)
    , m_autoDelete(autoDelete)
{
    connect(this, &TibboConfig::connected, this, &TibboConfigScript::sockConnected);
    // Connected in the constructor and so called before outside listeners, which find the list
    // already cleared.
    connect(this, &TibboConfigScript::sigScriptFinished, this, &TibboConfigScript::scriptFinished);
    connect(this, qOverload<bool, const QString&>(&TibboConfig::error), this, &TibboConfigScript::socketError);
}

TibboConfigScript* TibboConfigScript::add(TibboCmd* cmd)
{
    adopt(cmd);
    m_cmds << cmd;
    return this;
}

QString TibboConfigScript::fmtOutput() const
{
    return QStringLiteral("[TibboConfigScript|%1|%2] ").arg(hostName()).arg(hostPort());
}

void TibboConfigScript::sockConnected()
{
    exec();
}

void TibboConfigScript::exec()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("command exec"));
    if (m_cmds.isEmpty()) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("no more commands"));
        emit sigScriptFinished(false, QStringLiteral("OK"));
        return;
    }
    TibboCmd* cmd = m_cmds.first();
    // Connected before start(), so that even a command that fails before sending its datagram is
    // noticed.
    connect(cmd, &TibboCmd::finished, this, &TibboConfigScript::cmdFinished);
    cmd->start();
}

void TibboConfigScript::cmdFinished(bool err, const QString& msg)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("command finished"));
    // Removed before the outcome is passed on: the command deletes itself, and scriptFinished()
    // must find only the others in the list.
    m_cmds.removeFirst();
    if (err)
        emit sigScriptFinished(err, msg);
    else
        exec();
}

void TibboConfigScript::socketError(bool err, const QString& msg)
{
    emit sigScriptFinished(err, msg);
}

void TibboConfigScript::scriptFinished(bool err, const QString& msg)
{
    if (err)
        LOG_WRITE(LogError, fmtOutput(), msg);
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("script finished"));
    // A command still running when the socket failed must not report to the finished script.
    for (TibboCmd* cmd : qAsConst(m_cmds)) {
        disconnect(cmd, nullptr, this, nullptr);
        cmd->deleteLater();
    }
    m_cmds.clear();
    if (m_autoDelete) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("deleting script"));
        // Deferred, because this slot runs inside the script's own signal and later listeners
        // still need the object.
        deleteLater();
    }
}

TibboConfigScriptDefault::TibboConfigScriptDefault(unsigned short port, bool autoDelete, QObject* parent)
    : TibboConfigScript(autoDelete, parent)
{
    // The reboot comes last because the device server stops answering then, and its time-out
    // counts as success. A failure earlier stops the chain, leaving the settings already written
    // in place and the rest unsent. Port 1001 goes out as "SPN1001".
    add(new TibboCmdEcho(this, false))
        ->add(new TibboCmdInit(this, false))
        ->add(new TibboCmdConSetTimeout(QStringLiteral("0"), this, false))
        ->add(new TibboCmdConSetProtocol(QStringLiteral("1"), this, false))
        ->add(new TibboCmdConSetRoutingMode(QStringLiteral("0"), this, false))
        ->add(new TibboCmdNetSetPort(QStringLiteral("%1").arg(port), this, false))
        ->add(new TibboCmdSerSetBaudRate(QStringLiteral("3"), this, false))
        ->add(new TibboCmdSerSetFlowControl(QStringLiteral("0"), this, false))
        ->add(new TibboCmdReboot(this, false));
}
