#pragma once

// Device-62 terminals share the long status and the reset of device 87; their commands carry names of
// their own.

#include "cmdstatusvexa87.h"

class VERBLIB_EXPORT CmdStatusVexa62 : public CmdStatus
{
    Q_OBJECT
public:
    CmdStatusVexa62(QIODevice* device, QUuid clientId, bool passive, bool sohFirst, bool sendTwice, bool waitAck);

    QString name() const override;

protected:
    int replyParts() const override;
};

class VERBLIB_EXPORT CmdPingVexa62 : public CmdStatusVexa62
{
    Q_OBJECT
public:
    explicit CmdPingVexa62(QIODevice* device);

    QString name() const override;
};

class VERBLIB_EXPORT CmdResetVexa62 : public CmdResetVexa87
{
    Q_OBJECT
public:
    explicit CmdResetVexa62(QIODevice* device);

    QString name() const override;
};
