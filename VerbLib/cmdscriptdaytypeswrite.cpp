/*
 * Fills one waiting command per day type from the client: the request goes out by signal,
 * onNewDayTypeResponse() stores the answer in the command and in item, and the base starts the
 * command or ends the job.
 */
#include "cmdscriptdaytypeswrite.h"

#include "logtext.h"

CmdScriptDayTypesWrite::CmdScriptDayTypesWrite(
    QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent)
    : CmdScriptClientRequest(id, termName, device, retryLimit, parent)
{
}

QString CmdScriptDayTypesWrite::name() const
{
    return QStringLiteral("CmdScriptDayTypesWrite");
}

bool CmdScriptDayTypesWrite::emitRequestSignal()
{
    emit sigNewDayTypeRequest(scriptId());
    return true;
}

Cmd* CmdScriptDayTypesWrite::createNextCmd()
{
    // This default value is replaced by setDayType() before the command starts.
    return new CmdDayTypeSet(device(), DayType());
}

Cmd* CmdScriptDayTypesWrite::createRetryCmd()
{
    return new CmdDayTypeSet(device(), item);
}

void CmdScriptDayTypesWrite::onNewDayTypeResponse(DayType dt, bool last)
{
    if (!responseAwaited())
        return;
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" client new day type response: ") + textForm(dt));
    // Kept before the command can start, because createRetryCmd() builds the repeated write from
    // it.
    item = dt;
    auto* cmd = static_cast<CmdDayTypeSet*>(currentCmd());
    cmd->setDayType(dt);
    clientResponseArrived(last, cmd->refusal());
}
