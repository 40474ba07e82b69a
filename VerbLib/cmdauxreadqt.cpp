/*
 * Reads a numbered block by swapping the transmit child of the word read for one with its own
 * text, while pauses, fetch and retries stay those of the base. The fetch's raw text is taken over
 * an extra connection and announced both as bytes and as hex text.
 */
#include "cmdauxreadqt.h"

#include "basislib.h"
#include "logtext.h"

namespace {

constexpr uint maxBlock = 0xFF;
// The block that holds the device's check value.
constexpr uint crcBlock = 16;

} // namespace

CmdAuxTxReadQt::CmdAuxTxReadQt(QIODevice* device, uint addrAux, uint block)
    : CmdAuxTx(device, addrAux, 0, false, false, 0)
    , block(block)
{
}

QString CmdAuxTxReadQt::name() const
{
    return QStringLiteral("CmdAuxTxReadQt");
}

// The device expects these digits in lower case.
QString CmdAuxTxReadQt::formatString() const
{
    // Address 0x1F and block 26 give "1fP1a"; the zero fill keeps both numbers at two digits.
    return QStringLiteral("%1P%2").arg(addrAux, 2, 16, QLatin1Char('0')).arg(block, 2, 16, QLatin1Char('0'));
}

CmdAuxReadQt::CmdAuxReadQt(QIODevice* device, uint addrAux, uint block)
    : CmdAuxEepromRead(device, addrAux, 0, false)
    , block(block)
{
}

QString CmdAuxReadQt::name() const
{
    return QStringLiteral("CmdAuxReadQt");
}

CmdAuxTx* CmdAuxReadQt::createAuxTxCmd() const
{
    return new CmdAuxTxReadQt(device, addrAux, block);
}

QString CmdAuxReadQt::valueError() const
{
    // Two hex digits hold at most 0xFF, so block 256 is refused here before the base checks its
    // own values.
    if (block > maxBlock)
        return tr("AUX block %1 is out of range").arg(block);
    return CmdAuxEepromRead::valueError();
}

void CmdAuxReadQt::connectAuxRxCmd(CmdAuxRx* rx)
{
    CmdAuxEepromRead::connectAuxRxCmd(rx);
    // The direct call delivers the block while the child is still emitting, ahead of the queued
    // handlers that the base connected.
    connect(rx, qOverload<Cmd*, QString>(&CmdAuxRx::sigCmdFinish), this,
        qOverload<Cmd*, QString>(&CmdAuxReadQt::onAuxRxFinish), Qt::DirectConnection);
}

void CmdAuxReadQt::onAuxRxFinish(Cmd* cmd, QString strRaw)
{
    if (isDone())
        return;
    LOG_WRITE(LogDebug, fmtOutput(cmd), QStringLiteral(" finished."));
    const QString blockHex = hexDigits(block, 2);
    // The check value's block differs only in its log line; its data is announced like that of
    // other blocks.
    if (block == crcBlock)
        LOG_WRITE(LogDebug, fmtOutput(cmd), QStringLiteral("CRC: ") + strRaw);
    else
        LOG_WRITE(
            LogDebug, fmtOutput(cmd), QStringLiteral("Block: %1 (0x%2), Value: %3").arg(block).arg(blockHex, strRaw));
    emit sigCmdFinish(this, addrAux, addrAuxHex(), block, blockHex, QByteArray::fromHex(strRaw.toLatin1()), strRaw);
}
