/*
 * Passes the client's cells to EEPROM write commands, one command a cell. Both response slots set
 * the values in the waiting command, log them and call write(), which copies the item back from
 * the command and lets the base send or refuse it. A repeated write uses that copy.
 */
#include "cmdscripteepromwrite.h"

#include "logtext.h"
#include "outsidetext.h"

CmdScriptEepromWrite::CmdScriptEepromWrite(
    QUuid id, const QString& termName, QIODevice* device, bool isVexa87, unsigned int retryLimit, QObject* parent)
    : CmdScriptClientRequest(id, termName, device, retryLimit, parent)
    , vexa87(isVexa87)
{
}

QString CmdScriptEepromWrite::name() const
{
    return QStringLiteral("CmdScriptEepromWrite");
}

bool CmdScriptEepromWrite::emitRequestSignal()
{
    emit sigNewEepromValueRequest(scriptId());
    return true;
}

Cmd* CmdScriptEepromWrite::createNextCmd()
{
    return new CmdEepromWrite(device(), vexa87);
}

Cmd* CmdScriptEepromWrite::createRetryCmd()
{
    return new CmdEepromWrite(device(), itemAddr, itemValue, vexa87);
}

void CmdScriptEepromWrite::onNewEepromValueResponse(uint addr, uint value, bool last)
{
    if (!responseAwaited())
        return;
    // The cast holds because createNextCmd() and createRetryCmd() make no other type of command.
    auto* cmd = static_cast<CmdEepromWrite*>(currentCmd());
    // Set before the logging, which takes the hexadecimal forms from the command.
    cmd->setValues(addr, value);
    logResponse(addr, value, cmd->addrHex(false), cmd->valueHex(false));
    write(cmd, last);
}

void CmdScriptEepromWrite::onNewEepromValueResponse(QString addrHex, QString valueHex, bool last)
{
    if (!responseAwaited())
        return;
    // These numbers serve the log only; a text that is not hexadecimal shows as 0 there, next to
    // the client's text.
    logResponse(addrHex.toUInt(nullptr, 16), valueHex.toUInt(nullptr, 16), addrHex, valueHex);
    auto* cmd = static_cast<CmdEepromWrite*>(currentCmd());
    cmd->setValues(addrHex, valueHex);
    write(cmd, last);
}

void CmdScriptEepromWrite::logResponse(uint addr, uint value, const QString& addrHex, const QString& valueHex)
{
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral(" client new eeprom values response: addr=%1 (0x%2), value=%3 (0x%4)")
            .arg(addr)
            .arg(Journal::outsideText(addrHex))
            .arg(value)
            .arg(Journal::outsideText(valueHex)));
}

// The item as the command read it, for a write that has to be repeated.
void CmdScriptEepromWrite::write(CmdEepromWrite* cmd, bool last)
{
    // Copied before clientResponseArrived(), which may start the command and so lead to a retry.
    itemAddr = cmd->addr();
    itemValue = cmd->value();
    clientResponseArrived(last, cmd->refusal());
}
