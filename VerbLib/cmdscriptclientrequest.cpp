#include "cmdscriptclientrequest.h"

#include "logtext.h"

#include <QTimer>

namespace {

constexpr int clientResponseTimeoutMs = 5000;

} // namespace

CmdScriptClientRequest::CmdScriptClientRequest(
    QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent)
    : CmdScript(id, termName, device, retryLimit, parent)
    , clientTimer(new QTimer(this))
{
    clientTimer->setSingleShot(true);
    clientTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may give up to 5 % early
    clientTimer->setInterval(clientResponseTimeoutMs);
    connect(clientTimer, &QTimer::timeout, this, &CmdScriptClientRequest::onClientRequestTimeout);
}

// The step number is not used: the items come from the client until it flags one as the last.
void CmdScriptClientRequest::step(bool advance)
{
    if (hasEnded())
        return;
    if (advance)
        resetRetries();
    Cmd* cmd = nextCmd();
    setCurrentCmd(cmd);
    if (!cmd) {
        emit _sigCmdScriptFinished(false, tr("OK"));
        return;
    }
    if (isRetrying()) {
        cmd->start();
        return;
    }
    // Outstanding before the request goes out, since a client connected directly answers inside it.
    requestOutstanding = true;
    if (!emitRequestSignal()) {
        requestOutstanding = false;
        cmd->start();
    } else if (requestOutstanding) {
        clientTimer->start();
    }
}

Cmd* CmdScriptClientRequest::nextCmd()
{
    Cmd* cmd = isRetrying() ? createRetryCmd() : lastItemWritten ? nullptr : createNextCmd();
    if (cmd)
        basicConnect(cmd);
    return cmd;
}

bool CmdScriptClientRequest::responseAwaited()
{
    if (requestOutstanding && currentCmd())
        return true;
    LOG_WRITE(LogWarning, fmtOutput(), QStringLiteral(" client response without a request, ignored"));
    return false;
}

void CmdScriptClientRequest::clientResponseArrived(bool last, const QString& refusal)
{
    requestOutstanding = false;
    clientTimer->stop();
    Cmd* cmd = currentCmd();
    if (refusal.isEmpty()) {
        lastItemWritten = last;
        cmd->start();
        return;
    }
    // The command waits unsent; it goes without a word, and the job ends with the reason.
    setCurrentCmd(nullptr);
    disconnect(cmd, nullptr, this, nullptr);
    cmd->cancel();
    refuse(refusal);
}

// The current command waits unsent for the item; cancelling it ends the job with "Cancel".
void CmdScriptClientRequest::onClientRequestTimeout()
{
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" client response timeout"));
    clientTimer->stop();
    requestOutstanding = false;
    cancel();
    emit sigCmdScriptCmdTimeout(scriptId());
}
