#pragma once

// The debug read-out ("d") of device-87 terminals: a framed block of text lines,
// SOH "d" STX text ETX check, the check covering the text up to and including its last CR.

#include "cmd.h"

#include <QRegExp>
#include <QUuid>

class VERBLIB_EXPORT CmdDebug : public Cmd
{
    Q_OBJECT
public:
    CmdDebug(QIODevice* device, QUuid clientId);

    QString name() const override;
    QUuid clientId() const { return client; }

    // The debug text of the reply, without the CR of its last line.
    QString text;

signals:
    void sigCmdFinish(CmdDebug* cmd, QUuid clientId);

protected:
    QString cmdString() const override;
    bool processData() override;

private:
    QUuid client;
    QRegExp reply;
};
