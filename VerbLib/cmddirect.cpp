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
    const QByteArray digits = QByteArray::number(directIndex);
    send(digits + lrc(digits));
    return true;
}

bool CmdDirect::processData()
{
    if (arrRecv.at(0) == NAK) {
        fail(tr("NAK"), true);
        return false;
    }
    // Until the ACK and its result byte are both there (a stray first byte only waits for the time-out).
    if (arrRecv.at(0) != ACK || arrRecv.size() < 2)
        return true;
    const char result = arrRecv.at(1);
    if (result == '0')
        finish();
    else if (result == '2')
        fail(tr("Direct command index %1 is out of range").arg(directIndex), true);
    else
        fail(fmtUnknownResponse(result), true);
    return false;
}
