/*
 * Supplies the write's transmit child and reports the stored numbers as the result once that child
 * finishes, since no answer value is fetched.
 */
#include "cmdauxeepromwrite.h"

#include "cmdaux.h"

CmdAuxEepromWrite::CmdAuxEepromWrite(QIODevice* device)
    : CmdAuxEeprom(device)
{
}

CmdAuxEepromWrite::CmdAuxEepromWrite(QIODevice* device, uint addrAux, uint addrEeprom, uint value, bool addrWide)
    : CmdAuxEeprom(device, addrAux, addrEeprom, value, addrWide)
{
}

QString CmdAuxEepromWrite::name() const
{
    return QStringLiteral("CmdAuxEepromWrite");
}

CmdAuxTx* CmdAuxEepromWrite::createAuxTxCmd() const
{
    return new CmdAuxTx(device, addrAux, addrEeprom, addrWide, true, value);
}

// The typed result goes out at once; the composite ends on the next pass.
void CmdAuxEepromWrite::connectAuxTxFinish(CmdAuxTx* tx)
{
    // Connected first but run second, because it is queued: were the composite ended first, the
    // isDone check in cmdAuxEepromWriteFinish would swallow the typed result.
    connect(tx, &Cmd::sigCmdFinish, this, &CmdAuxEepromWrite::cmdEepromDone, Qt::QueuedConnection);
    connect(tx, &Cmd::sigCmdFinish, this, &CmdAuxEepromWrite::cmdAuxEepromWriteFinish, Qt::DirectConnection);
}

void CmdAuxEepromWrite::cmdAuxEepromWriteFinish(Cmd* cmd)
{
    Q_UNUSED(cmd)
    if (!isDone())
        emit sigCmdFinish(this, addrAux, addrEeprom, value, addrAuxHex(), addrEepromHex(), valueHex());
}
