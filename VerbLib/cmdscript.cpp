/*
 * Runs a chain of commands, one at a time. step gets a command from nextCmd and starts it, and the
 * command's signals, wired by basicConnect, lead back to step: forward after a finish, to the same
 * step after a failure or time-out. When nextCmd gives null the script ends well. Every ending
 * goes through _sigCmdScriptFinished to onCmdScriptFinished, which lets the first one count.
 */
#include "cmdscript.h"

#include "logtext.h"

CmdScript::CmdScript(QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent)
    : QObject(parent)
    , terminalName(termName)
    , retryLimit(retryLimit)
    , dev(device)
    , id(id)
{
    Journal::connectToLog(this);
    connect(this, &CmdScript::_sigCmdScriptFinished, this, &CmdScript::onCmdScriptFinished);
}

CmdScript::~CmdScript() = default;

void CmdScript::exec()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" script started"));
    steps = 0;
    retries = 0;
    current = nullptr;
    emit sigCmdScriptStart(id);
    // Asked after the start signal, so a refused script still reports a start before its failure
    // and end.
    const QString text = refusal();
    if (text.isEmpty())
        step(false);
    else
        refuse(text);
}

void CmdScript::cancel()
{
    // The script does not end here but in onCmdCancel, once the command reports its cancellation.
    if (current && !ended)
        current->cancel();
}

void CmdScript::step(bool advance)
{
    if (ended)
        return; // cancelled from a result handler: nothing more goes out
    // A repeat keeps both counters. A new step begins with no retries used, so the limit holds for
    // one step, not for the whole script.
    if (advance) {
        ++steps;
        retries = 0;
    }
    current = nextCmd();
    if (current)
        current->start();
    else
        emit _sigCmdScriptFinished(false, tr("OK"));
}

bool CmdScript::isFailOK(Cmd* cmd)
{
    Q_UNUSED(cmd)
    return false;
}

Cmd* CmdScript::nextCmd()
{
    return nullptr;
}

QString CmdScript::refusal() const
{
    return {};
}

// Call it once for each command: doubled connections would make one finish advance two steps.
void CmdScript::basicConnect(Cmd* cmd)
{
    connect(cmd, &Cmd::sigCmdStart, this, &CmdScript::onCmdStart);
    connect(cmd, &Cmd::sigCmdFinish, this, &CmdScript::onCmdFinish);
    connect(cmd, &Cmd::sigCmdFail, this, &CmdScript::onCmdFail);
    connect(cmd, &Cmd::sigCmdTimeOut, this, &CmdScript::onCmdTimeout);
    connect(cmd, &Cmd::sigCmdCancel, this, &CmdScript::onCmdCancel);
    // Bytes reach a command from its start on: one that still waits for a client's item must not take a
    // stray byte for the answer to a handshake it never opened.
    connect(cmd, &Cmd::sigCmdStart, this,
        [this](Cmd* started) { connect(this, &CmdScript::_sigNewData, started, &Cmd::newData); });
}

void CmdScript::retry(const QString& reason)
{
    ++retries;
    retryingStep = true;
    // With a limit of 3, the first attempt may be followed by three more, and the fourth failure
    // ends the script. A limit of 0 allows no repeat.
    if (retries > retryLimit) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" retry count exceeded"));
        emit _sigCmdScriptFinished(true, tr("Retry count exceeded"));
    } else {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" retry %1 of %2").arg(retries).arg(retryLimit));
        emit sigCmdScriptCmdRetry(id, reason, retries, retryLimit);
        step(false);
    }
    retryingStep = false;
}

void CmdScript::refuse(const QString& text)
{
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" refused: ") + text);
    emit sigCmdScriptCmdFail(id, text);
    emit _sigCmdScriptFinished(true, text);
}

bool CmdScript::takeNext(quint64& next, quint64 last, quint64& item) const
{
    // With next 5 and last 6, the first call gives item 5 and leaves next at 6; a retry gives 6 -
    // 1 = 5 again. This stands before the range check so that the last item can be repeated when
    // next is already 7. It needs an item taken before.
    if (retryingStep) {
        item = next - 1;
        return true;
    }
    if (next > last)
        return false;
    item = next++;
    return true;
}

QString CmdScript::fmtOutput() const
{
    return QStringLiteral("[%1|%2]").arg(terminalName, name());
}

QString CmdScript::fmtOutput(Cmd* cmd) const
{
    return QStringLiteral("[%1|%2|%3|%4]").arg(terminalName, name(), cmd->name()).arg(cmd->id());
}

void CmdScript::onCmdStart(Cmd* cmd)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" started"));
}

void CmdScript::onCmdFinish(Cmd* cmd)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished"));
    step(true);
}

void CmdScript::onCmdFail(Cmd* cmd)
{
    LOG_WRITE(LogError, fmtOutput(cmd), QStringLiteral(" failed: ") + cmd->err());
    // Every retry would go into the closed link.
    if (cmd->linkClosed()) {
        emit sigCmdScriptCmdFail(id, cmd->err());
        emit _sigCmdScriptFinished(true, cmd->err());
        return;
    }
    // An accepted failure sends no fail signal and counts as a finished step.
    if (isFailOK(cmd)) {
        LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" fail is OK, continuing"));
        onCmdFinish(cmd);
        return;
    }
    emit sigCmdScriptCmdFail(id, cmd->err());
    retry(cmd->err());
}

void CmdScript::onCmdTimeout(Cmd* cmd)
{
    LOG_WRITE(LogError, fmtOutput(cmd), QStringLiteral(" timeout"));
    emit sigCmdScriptCmdTimeout(id);
    // Time-outs and failures of one step use up the same retry count.
    retry(tr("Timeout"));
}

void CmdScript::onCmdCancel(Cmd* cmd)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" cancelled"));
    // A cancelled script ends without the error flag; its message tells it from success.
    emit _sigCmdScriptFinished(false, tr("Cancel"));
}

void CmdScript::onCmdScriptFinished(bool err, QString msg)
{
    if (ended)
        return; // a script ends once
    // Set before the signals below, so that a handler that calls cancel() changes nothing.
    ended = true;
    current = nullptr;
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" script finished: err=%1, msg='%2'").arg(err ? 1 : 0).arg(msg));
    // Deletion waits for the event loop, so the signal below and the callers up the stack, such as
    // retry, can still use this object.
    deleteLater();
    emit sigCmdScriptFinished(id, err, msg);
}
