/*
 * Turns each client answer, numeric or hexadecimal, into one write command. The base creates an
 * empty command and emits the request; the matching response slot fills that command, keeps a copy
 * of the item and hands over to write(), which starts the command or ends the job. The copy lets
 * createRetryCmd() rebuild the command after a failure without a new request.
 */
#include "cmdscriptauxeepromwrite.h"

#include "basislib.h"
#include "logtext.h"
#include "outsidetext.h"

CmdScriptAuxEepromWrite::CmdScriptAuxEepromWrite(
    QUuid id, const QString& termName, QIODevice* device, uint retryLimit, QObject* parent)
    : CmdScriptClientRequest(id, termName, device, retryLimit, parent)
{
}

QString CmdScriptAuxEepromWrite::name() const
{
    return QStringLiteral("CmdScriptAuxEepromWrite");
}

bool CmdScriptAuxEepromWrite::emitRequestSignal()
{
    emit sigNewAuxEepromValueRequest(scriptId());
    // True makes the base wait for the client's answer; false would start the unfilled command at
    // once.
    return true;
}

Cmd* CmdScriptAuxEepromWrite::createNextCmd()
{
    return new CmdAuxEepromWrite(device());
}

Cmd* CmdScriptAuxEepromWrite::createRetryCmd()
{
    return new CmdAuxEepromWrite(device(), itemAux, itemAddr, itemValue, itemWide);
}

void CmdScriptAuxEepromWrite::onNewAuxEepromValueResponse(
    uint addrAux, uint addrEeprom, uint value, bool addrWide, bool last)
{
    // Must come first: besides dropping late answers it ensures that currentCmd() is not null for
    // the cast below.
    if (!responseAwaited())
        return;
    logResponse(addrAux, addrEeprom, value, hexDigits(addrAux, 2).toLower(),
        hexDigits(addrEeprom, addrWide ? 4 : 2).toLower(), hexDigits(value, 4).toLower());
    // Stored before write() can start the command, so that a retry finds this item and not the one
    // before.
    itemAux = addrAux;
    itemAddr = addrEeprom;
    itemValue = value;
    itemWide = addrWide;
    static_cast<CmdAuxEepromWrite*>(currentCmd())->setValues(addrAux, addrEeprom, value, addrWide);
    write(last);
}

void CmdScriptAuxEepromWrite::onNewAuxEepromValueResponse(
    QString addrAuxHex, QString addrEepromHex, QString valueHex, bool addrWide, bool last)
{
    if (!responseAwaited())
        return;
    // Text that is not hexadecimal becomes 0 here, while "1F" becomes 31. The command gets the
    // texts themselves, so its refusal can still tell an unreadable one from a real 0.
    itemAux = addrAuxHex.toUInt(nullptr, 16);
    itemAddr = addrEepromHex.toUInt(nullptr, 16);
    itemValue = valueHex.toUInt(nullptr, 16);
    itemWide = addrWide;
    logResponse(itemAux, itemAddr, itemValue, addrAuxHex, addrEepromHex, valueHex);
    static_cast<CmdAuxEepromWrite*>(currentCmd())->setValues(addrAuxHex, addrEepromHex, valueHex, addrWide);
    write(last);
}

void CmdScriptAuxEepromWrite::logResponse(uint addrAux, uint addrEeprom, uint value, const QString& addrAuxHex,
    const QString& addrEepromHex, const QString& valueHex)
{
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral(" client new aux eeprom value response: addrAux=%1 (0x%2), addrEeprom=%3 (0x%4), value=%5 "
                       "(0x%6)")
            .arg(addrAux)
            .arg(Journal::outsideText(addrAuxHex))
            .arg(addrEeprom)
            .arg(Journal::outsideText(addrEepromHex))
            .arg(value)
            .arg(Journal::outsideText(valueHex)));
}

// A word that cannot go on the wire (too wide, or not hexadecimal) ends the job before anything is sent.
void CmdScriptAuxEepromWrite::write(bool last)
{
    clientResponseArrived(last, static_cast<CmdAuxEepromWrite*>(currentCmd())->refusal());
}
