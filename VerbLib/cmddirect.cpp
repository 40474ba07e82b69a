/*
 * Sends a direct command's index and turns the terminal's result into success or a failure text;
 * the index is not checked here, the terminal judges its range.
 */
#include "cmddirect.h"

#include "basislib.h"

CmdDirect::CmdDirect(QIODevice* device, unsigned int index)
    : Cmd(device, false, true, true, true)
    , directIndex(index)
{
}

QString CmdDirect::name() const
{
    return QStringLiteral("CmdDirect");
}

QString CmdDirect::cmdString() const
{
    return QStringLiteral("Q");
}

bool CmdDirect::cmdSendData()
{
    // The index goes out in decimal without padding, so 12 is sent as "1", "2" and a check byte
    // over those two digits.
    const QByteArray digits = QByteArray::number(directIndex);
    send(digits + lrc(digits));
    return true;
}

bool CmdDirect::processData()
{
    return processResult([this](char result) -> Failure {
        return result == '2' ? tr("Direct command index %1 is out of range").arg(directIndex)
                             : fmtUnknownResponse(result);
    });
}
