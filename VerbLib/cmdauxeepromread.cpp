/*
 * Carries a read from the end of its transmit child to the typed result. The transmit's finish
 * leads through a pause to a new fetch child, whose answer replaces the stored EEPROM address and
 * value before they are announced. A failed fetch comes back in at onAuxTxFinish, so only the
 * fetch half is repeated. Queued calls can arrive late, so the handlers here do nothing once the
 * composite is done.
 */
#include "cmdauxeepromread.h"

#include "cmdaux.h"

CmdAuxEepromRead::CmdAuxEepromRead(QIODevice* device)
    : CmdAuxEeprom(device)
{
}

CmdAuxEepromRead::CmdAuxEepromRead(QIODevice* device, uint addrAux, uint addrEeprom, bool addrWide)
    : CmdAuxEeprom(device, addrAux, addrEeprom, 0, addrWide)
{
}

QString CmdAuxEepromRead::name() const
{
    return QStringLiteral("CmdAuxEepromRead");
}

CmdAuxTx* CmdAuxEepromRead::createAuxTxCmd() const
{
    return new CmdAuxTx(device, addrAux, addrEeprom, addrWide, false, 0);
}

void CmdAuxEepromRead::connectAuxTxFinish(CmdAuxTx* tx)
{
    connect(tx, &Cmd::sigCmdFinish, this, qOverload<Cmd*>(&CmdAuxEepromRead::onAuxTxFinish), Qt::QueuedConnection);
}

void CmdAuxEepromRead::onAuxTxFinish(Cmd* cmdUnused)
{
    Q_UNUSED(cmdUnused)
    onAuxTxFinish();
}

void CmdAuxEepromRead::onAuxTxFinish()
{
    if (!isDone())
        afterPause([this] { onAuxRxStart(); });
}

void CmdAuxEepromRead::onAuxRxStart()
{
    auto* rx = new CmdAuxRx(device, addrAux, addrEeprom, addrWide);
    // The child is wired before it starts, as a signal emitted during start would otherwise reach
    // nobody.
    adopt(rx);
    connectAuxRxCmd(rx);
    rx->start();
}

void CmdAuxEepromRead::connectAuxRxCmd(CmdAuxRx* rx)
{
    connect(rx, &Cmd::sigCmdCancel, this, &CmdAuxEepromRead::cmdEepromDoneCancel, Qt::QueuedConnection);
    connect(rx, &Cmd::sigCmdTimeOut, this, &CmdAuxEepromRead::cmdEepromDoneTimeout, Qt::QueuedConnection);
    connect(rx, &Cmd::sigCmdFinish, this, &CmdAuxEepromRead::cmdEepromDone, Qt::QueuedConnection);
    onChildEnd(rx, &Cmd::sigCmdFail, [this](const ChildEnd& end) { onAuxRxFail(end); });
    connect(rx, qOverload<Cmd*, uint, uint>(&CmdAuxRx::sigCmdFinish), this, &CmdAuxEepromRead::onAuxRxFinish,
        Qt::QueuedConnection);
}

// With the default limit of 10, the tenth failed fetch still leads to another one and the eleventh
// fails the command.
void CmdAuxEepromRead::onAuxRxFail(const ChildEnd& end)
{
    // The text is not sent again: the fetch is repeated after two pauses.
    if (!isDone() && countFailure(rxFailures, end))
        afterPause([this] { onAuxTxFinish(); });
}

void CmdAuxEepromRead::onAuxRxFinish(Cmd* cmdUnused, uint addrEeprom, uint valueEeprom)
{
    Q_UNUSED(cmdUnused)
    if (isDone())
        return;
    // The hex helpers take no arguments, so the members must hold the answer's numbers before the
    // signal is emitted.
    this->addrEeprom = addrEeprom;
    value = valueEeprom;
    emit sigCmdFinish(this, addrAux, addrEeprom, value, addrAuxHex(), addrEepromHex(), valueHex());
}
