#pragma once

// The permanent listener of a terminal's own blocks of registrations: live registrations ("S", "U")
// and the blocks of a buffer download ("V", "v"). It answers each block with ACK or NAK and hands the
// accepted ones on as raw registration lines. Never started and never ended; it lives with its device.
//
// The terminal deletes what the ACK acknowledges. Where the service stores an accepted block before it
// answers (setAnswerAfterStore), the listener hands the block on, writes nothing, and answers once it is
// told whether the block is stored: ACK when it is, NAK otherwise, and NAK when no word comes within
// StoreAnswerMs, well inside the terminal's own 5000 ms wait for the answer.

#include "cmd.h"

#include <QStringList>

class QTimer;

class VERBLIB_EXPORT CmdOnLine : public Cmd
{
    Q_OBJECT
public:
    // How long an accepted block waits for answerStored() before it is refused.
    static constexpr int StoreAnswerMs = 2000;

    CmdOnLine(QIODevice* device, bool check);

    QString name() const override;
    // A block is open and its text or its answer awaited; the terminal admits no command meanwhile.
    bool inProgress() const { return _inProgress; }
    // Off by default: an accepted block is answered ACK at once.
    void setAnswerAfterStore(bool on) { m_answerAfterStore = on; }

public slots:
    void newData(QByteArray arr) override;
    void onLineChange(bool online);
    void ignoreRegsChange(bool val);
    // The answer to the block handed on last: ACK when it is stored, NAK when it is not. Nothing when no
    // block awaits an answer (it was refused as overdue meanwhile).
    void answerStored(bool stored);

signals:
    void sigRegs(QStringList lines, bool bufferBlock);
    void sigRegsIgnored(CmdOnLine* cmd);
    // No answer came within StoreAnswerMs, or a command took the line first: the block was answered NAK.
    void sigStoreOverdue();

protected:
    QString cmdString() const override;
    bool processData() override;

protected slots:
    void tmrRecvTimeout() override;

private:
    void restart();
    void storeOverdue();
    // After the answer to a stored block: the listener waits for an opening again, and first looks at
    // the bytes that came while it waited.
    void resumeAfterAnswer();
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
    bool m_answerAfterStore = false;
    bool m_awaitingAnswer = false;
    QByteArray m_heldBytes; // what came while the answer was awaited
    QTimer* m_storeAnswer = nullptr;
};
