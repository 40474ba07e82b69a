#include "cmdstatus.h"

#include "logtext.h"
#include "wire.h"

using namespace Wire;

CmdStatus::CmdStatus(QIODevice* device, QUuid clientId, bool passive, bool sohFirst, bool sendTwice, bool waitAck)
    : Cmd(device, passive, sohFirst, sendTwice, waitAck)
    , client(clientId)
{
}

QString CmdStatus::name() const
{
    return QStringLiteral("CmdStatus");
}

QString CmdStatus::cmdString() const
{
    return QStringLiteral("S");
}

int CmdStatus::replyParts() const
{
    return 8;
}

bool CmdStatus::processData()
{
    LOG_WRITE(LogDebug, QString(), QStringLiteral("ProcessData"));
    // The reply is text and a terminal opens each block with SOH: a block sent straight after the reply may
    // come in the same chunk, and is the listener's, not status lines.
    const int blockAt = arrRecv.indexOf(SOH);
    // Status lines are text for people: UTF-8.
    const QString text = utf8(blockAt < 0 ? arrRecv : arrRecv.left(blockAt));
    if (text.split(QLatin1Char(CR)).size() < replyParts())
        return true;
    lines = text.split(QLatin1Char(CR), Qt::SkipEmptyParts);
    if (blockAt >= 0)
        setUnclaimed(arrRecv.mid(blockAt));
    emit sigCmdFinish(this, client);
    finish();
    return false;
}

CmdPing::CmdPing(QIODevice* device)
    : CmdStatus(device, QUuid::createUuid(), false, true, true, true)
{
}

QString CmdPing::name() const
{
    return QStringLiteral("CmdPing");
}
