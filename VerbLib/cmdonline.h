#pragma once

// The permanent listener of a terminal's own blocks of registrations: live registrations ("S", "U")
// and the blocks of a buffer download ("V", "v"). It answers each block with ACK or NAK and hands the
// accepted ones on as raw registration lines. Never started and never ended; it lives with its device.

#include "cmd.h"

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
    // Past the cap, keeps only the tail from the last SOH (it may still open a block) and scans it anew;
    // false when nothing is left.
    bool capReceived();
    // Looks at the bytes not looked at before for an opening: SOH "S" or a "U" anywhere opens a live
    // block, SOH "V" or a "v" anywhere a buffer block.
    void scanOpening(bool& live, bool& buffer);
    // Looks at the bytes not looked at before for the block: the first STX, the first ETX at least two
    // bytes after it, and the check byte after that ETX. False while it is incomplete.
    bool scanBlock();

    bool onLine = false;
    // How far arrRecv has been searched, and what was found: each byte is looked at once.
    int m_openingScanned = 0;
    int m_blockScanned = 0;
    int m_stx = -1;
    int m_etx = -1;
    bool _inProgress = false;
    bool ignoreRegs = false;
    bool bufferBlock = false;
    bool check = true;
};
