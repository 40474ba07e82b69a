/*
 * Adapts the general status request to a longer reply and adds the reset letter.
 * CmdStatus::processData does the parsing and asks replyParts() when to stop waiting.
 */
#include "cmdstatusvexa87.h"

CmdStatusVexa87::CmdStatusVexa87(
    QIODevice* device, QUuid clientId, bool passive, bool sohFirst, bool sendTwice, bool waitAck)
    : CmdStatus(device, clientId, passive, sohFirst, sendTwice, waitAck)
{
}

QString CmdStatusVexa87::name() const
{
    return QStringLiteral("CmdStatusVexa87");
}

// Ten lines: complete at the tenth CR, whatever follows it.
int CmdStatusVexa87::replyParts() const
{
    // Nine CRs give ten parts and the command waits on.
    return 11;
}

// No client asked for a ping, so it gets a fresh id.
CmdPingVexa87::CmdPingVexa87(QIODevice* device)
    : CmdStatusVexa87(device, QUuid::createUuid(), false, true, true, true)
{
}

QString CmdPingVexa87::name() const
{
    return QStringLiteral("CmdPingVexa87");
}

CmdResetVexa87::CmdResetVexa87(QIODevice* device)
    : CmdNoData(device)
{
}

QString CmdResetVexa87::name() const
{
    return QStringLiteral("CmdResetVexa87");
}

QString CmdResetVexa87::cmdString() const
{
    return QStringLiteral("Y");
}
