/*
 * Walks the address range with one read command at a time. nextCmd() takes the next address from
 * the base's takeNext() and wires the command's typed finish signal to onCmdAuxEepromReadFinish(),
 * which logs the word, passes it on under the script's id and calls step() for the following
 * address.
 */
#include "cmdscriptauxeepromread.h"

#include "logtext.h"

CmdScriptAuxEepromRead::CmdScriptAuxEepromRead(QUuid id, uint addrAux, uint addrEepromFirst, uint addrEepromLast,
    const QString& termName, QIODevice* device, bool addrWide, uint retryLimit, QObject* parent)
    : CmdScript(id, termName, device, retryLimit, parent)
    , addrAux(addrAux)
    , next(addrEepromFirst)
    , last(addrEepromLast)
    , addrWide(addrWide)
{
}

QString CmdScriptAuxEepromRead::name() const
{
    return QStringLiteral("CmdScriptAuxEepromRead");
}

QString CmdScriptAuxEepromRead::refusal() const
{
    // Both ends are checked with 0 in place of a value, as a read has none. In an ascending range
    // no address between them is wider than the last.
    const QString firstError = CmdAuxEeprom::rangeError(addrAux, uint(next), 0, addrWide);
    return firstError.isEmpty() ? CmdAuxEeprom::rangeError(addrAux, uint(last), 0, addrWide) : firstError;
}

// A retry reads again the address read last, whether or not it ended the range.
Cmd* CmdScriptAuxEepromRead::nextCmd()
{
    quint64 addr = 0;
    // With next = 5 and last = 7 the addresses 5, 6 and 7 are read; then next is 8 and the null
    // return ends the job.
    if (!takeNext(next, last, addr))
        return nullptr;
    return typedConnect(new CmdAuxEepromRead(device(), addrAux, uint(addr), addrWide), this,
        &CmdScriptAuxEepromRead::onCmdAuxEepromReadFinish);
}

// The retries are not reset between addresses.
void CmdScriptAuxEepromRead::onCmdAuxEepromReadFinish(CmdAuxEepromRead* cmd, uint addrAux, uint addrEeprom, uint val,
    QString addrAuxHex, QString addrEepromHex, QString valHex)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        QStringLiteral(" finished: addrAux = %1 (0x%2), addrEeprom = %3 (0x%4), value = %5 (0x%6)")
            .arg(addrAux)
            .arg(addrAuxHex)
            .arg(addrEeprom)
            .arg(addrEepromHex)
            .arg(val)
            .arg(valHex));
    emit sigAuxEepromRead(scriptId(), addrAux, addrEeprom, val, addrAuxHex, addrEepromHex, valHex);
    step(false);
}
