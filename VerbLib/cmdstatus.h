#pragma once

// The status request "S" and the ping that the terminal sends on its timer. The reply is eight lines of
// text, each ended by CR; the terminal builds its Status record from the lines.

#include "cmd.h"

#include <QStringList>
#include <QUuid>

class VERBLIB_EXPORT CmdStatus : public Cmd
{
    Q_OBJECT
public:
    CmdStatus(QIODevice* device, QUuid clientId, bool passive, bool sohFirst, bool sendTwice, bool waitAck);

    QString name() const override;
    QUuid clientId() const { return client; }

    // The reply lines without empty ones; filled when the command finishes.
    QStringList lines;

signals:
    void sigCmdFinish(CmdStatus* cmd, QUuid clientId);

protected:
    QString cmdString() const override;
    bool processData() override;
    // The number of CR-separated parts (empty ones included) that make the reply complete.
    virtual int replyParts() const;

private:
    QUuid client;
};

class VERBLIB_EXPORT CmdPing : public CmdStatus
{
    Q_OBJECT
public:
    explicit CmdPing(QIODevice* device);

    QString name() const override;
};
