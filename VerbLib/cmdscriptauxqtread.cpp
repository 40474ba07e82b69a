/*
 * Reads the blocks in turn: nextCmd() makes one command per block, and onAuxReadQtFinish() logs
 * and emits the data, then calls step() for the next block until none is left.
 */
#include "cmdscriptauxqtread.h"

#include "logtext.h"

namespace {

constexpr uint blocks = 4;

} // namespace

CmdScriptAuxQtRead::CmdScriptAuxQtRead(
    QUuid id, uint addrAux, const QString& termName, QIODevice* device, uint retryLimit, QObject* parent)
    : CmdScript(id, termName, device, retryLimit, parent)
    , addrAux(addrAux)
{
}

QString CmdScriptAuxQtRead::name() const
{
    return QStringLiteral("CmdScriptAuxQtReadAll");
}

QString CmdScriptAuxQtRead::refusal() const
{
    // Only the device address comes from the caller, so the EEPROM address and the value are
    // passed as 0, with the narrow address width.
    return CmdAuxEeprom::rangeError(addrAux, 0, 0, false);
}

// A retry reads again the block read last.
Cmd* CmdScriptAuxQtRead::nextCmd()
{
    quint64 block = 0;
    // The last block is 4 - 1 = 3; after it nextBlock is 4 and the null return ends the job.
    if (!takeNext(nextBlock, blocks - 1, block))
        return nullptr;
    return typedConnect(new CmdAuxReadQt(device(), addrAux, uint(block)), this, &CmdScriptAuxQtRead::onAuxReadQtFinish);
}

// The retries are not reset between blocks.
void CmdScriptAuxQtRead::onAuxReadQtFinish(CmdAuxReadQt* cmd, uint addrAux, QString addrAuxStr, uint block,
    QString blockStr, QByteArray dataArr, QString dataStr)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        QStringLiteral(" finished: addrAux = %1 (0x%2), block = %3 (0x%4), value = %5")
            .arg(addrAux)
            .arg(addrAuxStr)
            .arg(block)
            .arg(blockStr)
            .arg(dataStr));
    emit sigAuxReadQt(scriptId(), addrAux, addrAuxStr, block, blockStr, dataArr, dataStr);
    step(false);
}
