/*
 * Feeds ID elements from the client to the terminal one command at a time, with an optional table
 * clear as the first step. clearFirst picks between the two modes and drops once a command
 * finishes. The client's answer is written into the waiting command and also kept in members, from
 * which a retry is rebuilt.
 */
#include "cmdscriptidtablewrite.h"

#include "cmdnodata.h"
#include "logtext.h"
#include "outsidetext.h"

CmdScriptIdTableWrite::CmdScriptIdTableWrite(
    QUuid id, const QString& termName, QIODevice* device, bool clear, unsigned int retryLimit, QObject* parent)
    : CmdScriptClientRequest(id, termName, device, retryLimit, parent)
    , clearFirst(clear)
{
}

QString CmdScriptIdTableWrite::name() const
{
    return QStringLiteral("CmdScriptIdTableWrite");
}

// The clear command needs no item from the client.
bool CmdScriptIdTableWrite::emitRequestSignal()
{
    if (clearFirst)
        return false;
    emit sigNewIdElemRequest(scriptId());
    return true;
}

Cmd* CmdScriptIdTableWrite::createNextCmd()
{
    // The zero element only holds the place until onNewIdElemResponse fills in the client's
    // values.
    if (!clearFirst)
        return new CmdIdElemAddDel(device(), QStringLiteral("0000000000000000"), 0x20, false);
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" clearing ID table"));
    return new CmdIdTableClear(device());
}

Cmd* CmdScriptIdTableWrite::createRetryCmd()
{
    if (clearFirst)
        return new CmdIdTableClear(device());
    return new CmdIdElemAddDel(device(), itemIButton, itemActByte, lastDel);
}

bool CmdScriptIdTableWrite::isFailOK(Cmd* cmd)
{
    // lastDel starts false, so a failed clear is not excused.
    return lastDel && cmd->reason() == Cmd::Reason::NotFound;
}

void CmdScriptIdTableWrite::onCmdFinish(Cmd* cmd)
{
    // Must come before the base handler, so that a command started from there is no second clear.
    clearFirst = false;
    CmdScriptClientRequest::onCmdFinish(cmd);
}

void CmdScriptIdTableWrite::onNewIdElemResponse(QString iButton, uint actByte, bool del, bool last)
{
    if (!responseAwaited())
        return;
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral(" client ID element response: iButton=%1, actByte=%2, delete=%3, last=%4")
            .arg(Journal::outsideText(iButton))
            .arg(actByte)
            .arg(del ? 1 : 0)
            .arg(last ? 1 : 0));
    lastDel = del;
    itemIButton = iButton;
    itemActByte = actByte;
    auto* cmd = static_cast<CmdIdElemAddDel*>(currentCmd());
    cmd->setIButton(iButton);
    cmd->setActByte(actByte);
    cmd->setDel(del);
    clientResponseArrived(last, cmd->refusal());
}
