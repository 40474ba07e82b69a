/*
 * Gives device 62 its own status, ping and reset names. The status derives from CmdStatus
 * directly, so its reply length is set here, while the reset inherits its letter from
 * CmdResetVexa87.
 */
#include "cmdstatusvexa62.h"

CmdStatusVexa62::CmdStatusVexa62(
    QIODevice* device, QUuid clientId, bool passive, bool sohFirst, bool sendTwice, bool waitAck)
    : CmdStatus(device, clientId, passive, sohFirst, sendTwice, waitAck)
{
}

QString CmdStatusVexa62::name() const
{
    return QStringLiteral("CmdStatusVexa62");
}

int CmdStatusVexa62::replyParts() const
{
    // Ten CRs split the text into eleven parts.
    return 11;
}

CmdPingVexa62::CmdPingVexa62(QIODevice* device)
    : CmdStatusVexa62(device, QUuid::createUuid(), false, true, true, true)
{
}

QString CmdPingVexa62::name() const
{
    return QStringLiteral("CmdPingVexa62");
}

CmdResetVexa62::CmdResetVexa62(QIODevice* device)
    : CmdResetVexa87(device)
{
}

QString CmdResetVexa62::name() const
{
    return QStringLiteral("CmdResetVexa62");
}
