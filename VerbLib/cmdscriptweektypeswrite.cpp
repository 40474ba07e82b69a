/*
 * Passes week types from the client to the terminal. Each command starts with an empty week type,
 * which the client's response replaces; the copy in item lets a retry resend it without asking the
 * client again.
 */
#include "cmdscriptweektypeswrite.h"

#include "logtext.h"

CmdScriptWeekTypesWrite::CmdScriptWeekTypesWrite(
    QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent)
    : CmdScriptClientRequest(id, termName, device, retryLimit, parent)
{
}

QString CmdScriptWeekTypesWrite::name() const
{
    return QStringLiteral("CmdScriptWeekTypesWrite");
}

bool CmdScriptWeekTypesWrite::emitRequestSignal()
{
    emit sigNewWeekTypeRequest(scriptId());
    return true;
}

Cmd* CmdScriptWeekTypesWrite::createNextCmd()
{
    return new CmdWeekTypeSet(device(), WeekType());
}

Cmd* CmdScriptWeekTypesWrite::createRetryCmd()
{
    return new CmdWeekTypeSet(device(), item);
}

void CmdScriptWeekTypesWrite::onNewWeekTypeResponse(WeekType wt, bool last)
{
    if (!responseAwaited())
        return;
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" client new week type response: ") + textForm(wt));
    // Stored even if the command then refuses it, since refusal() is read after the setter.
    item = wt;
    auto* cmd = static_cast<CmdWeekTypeSet*>(currentCmd());
    cmd->setWeekType(wt);
    clientResponseArrived(last, cmd->refusal());
}
