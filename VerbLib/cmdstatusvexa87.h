#pragma once

// Device-87 terminals answer the status request with ten lines (three more than the other types) and
// accept a reset ("Y"). The terminal uses these in place of the general status, ping and reset.

#include "cmdnodata.h"
#include "cmdstatus.h"

class VERBLIB_EXPORT CmdStatusVexa87 : public CmdStatus
{
    Q_OBJECT
public:
    CmdStatusVexa87(QIODevice* device, QUuid clientId, bool passive, bool sohFirst, bool sendTwice, bool waitAck);

    QString name() const override;

protected:
    int replyParts() const override;
};

class VERBLIB_EXPORT CmdPingVexa87 : public CmdStatusVexa87
{
    Q_OBJECT
public:
    explicit CmdPingVexa87(QIODevice* device);

    QString name() const override;
};

// The terminal restarts and sends no reply.
class VERBLIB_EXPORT CmdResetVexa87 : public CmdNoData
{
    Q_OBJECT
public:
    explicit CmdResetVexa87(QIODevice* device);

    QString name() const override;

protected:
    QString cmdString() const override;
};
