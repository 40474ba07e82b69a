#pragma once

// The permanent listener of a terminal's own blocks of registrations: live registrations ("S", "U")
// and the blocks of a buffer download ("V", "v"). It answers each block with ACK or NAK and hands the
// accepted ones on as raw registration lines. Never started and never ended; it lives with its device.

#include "cmd.h"

#include <QRegExp>
#include <QStringList>

class VERBLIB_EXPORT CmdOnLine : public Cmd
{
    Q_OBJECT
public:
    CmdOnLine(QIODevice* device, bool check);

    QString name() const override;
    // A block is open and its text awaited; the terminal admits no command meanwhile.
    bool inProgress() const { return _inProgress; }

public slots:
    void newData(QByteArray arr) override;
    void onLineChange(bool online);
    void ignoreRegsChange(bool val);

signals:
    void sigRegs(QStringList lines, bool bufferBlock);
    void sigRegsIgnored(CmdOnLine* cmd);

protected:
    QString cmdString() const override;
    bool processData() override;

protected slots:
    void tmrRecvTimeout() override;

private:
    void restart();

    bool onLine = false;
    QRegExp liveStart;
    QRegExp blockStart;
    QRegExp blockPattern;
    bool _inProgress = false;
    bool ignoreRegs = false;
    bool bufferBlock = false;
    bool check = true;
};
