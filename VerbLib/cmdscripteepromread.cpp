/*
 * Reads one EEPROM address per command over a range given as numbers or as hexadecimal texts. A
 * text that cannot be read is remembered by the constructor and reported by refusal(), before the
 * first command. After that nextCmd() and onCmdEepromReadFinish() alternate until takeNext() finds
 * the range used up.
 */
#include "cmdscripteepromread.h"

#include "logtext.h"
#include "outsidetext.h"

CmdScriptEepromRead::CmdScriptEepromRead(QUuid id, unsigned int addrBegin, unsigned int addrEnd,
    const QString& termName, QIODevice* device, bool isVexa87, unsigned int retryLimit, QObject* parent)
    : CmdScript(id, termName, device, retryLimit, parent)
    , next(addrBegin)
    , last(addrEnd)
    , vexa87(isVexa87)
{
}

CmdScriptEepromRead::CmdScriptEepromRead(QUuid id, const QString& addrBeginHex, const QString& addrEndHex,
    const QString& termName, QIODevice* device, bool isVexa87, unsigned int retryLimit, QObject* parent)
    : CmdScript(id, termName, device, retryLimit, parent)
    , vexa87(isVexa87)
{
    const auto read = [this](const QString& text, quint64& addr) {
        // Both texts are read, but only the first error is kept: with two bad texts the message
        // names the begin address.
        if (!CmdEeprom::readHex(text, addr) && textError.isEmpty())
            textError = tr("EEPROM address '%1' is not a hexadecimal number").arg(Journal::outsideText(text));
    };
    read(addrBeginHex, next);
    read(addrEndHex, last);
}

QString CmdScriptEepromRead::name() const
{
    return QStringLiteral("CmdScriptEepromRead");
}

QString CmdScriptEepromRead::refusal() const
{
    // Checked first, since after a failed read next or last need not hold the address asked for.
    if (!textError.isEmpty())
        return textError;
    const QString beginError = CmdEeprom::addrError(next, vexa87);
    return beginError.isEmpty() ? CmdEeprom::addrError(last, vexa87) : beginError;
}

// A retry reads again the address read last, whether or not it ended the range.
Cmd* CmdScriptEepromRead::nextCmd()
{
    quint64 addr = 0;
    if (!takeNext(next, last, addr))
        return nullptr;
    return typedConnect(
        new CmdEepromRead(device(), unsigned(addr), vexa87), this, &CmdScriptEepromRead::onCmdEepromReadFinish);
}

void CmdScriptEepromRead::onCmdEepromReadFinish(
    CmdEepromRead* cmd, uint addr, uint val, QString addrHex, QString valHex)
{
    // The retry limit thus applies to each address by itself: one that needed two retries leaves
    // the full count to the next.
    resetRetries();
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        QStringLiteral(" finished: addr = %1 (0x%2), value = %3 (0x%4)").arg(addr).arg(addrHex).arg(val).arg(valHex));
    emit sigEepromRead(scriptId(), addr, val, addrHex, valHex);
    step(false);
}
