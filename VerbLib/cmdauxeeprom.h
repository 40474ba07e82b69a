#pragma once

// One word of an AUX device's memory, read or written through the relay commands as one command: the
// composite runs the transmit ("x") and, for a read, the fetch ("z") as child commands on the terminal's
// device, pauses between them, clears the terminal's answer buffer after a failed transmit and retries,
// and reports one result. Whoever runs it connects its received bytes to _sigCmdNewData (not newData):
// the composite hands them on to the child that is running.
//
// [Global] AuxRetryCount (default 10) failures of each kind are retried, the next one ends the command
// with "Retry count exceeded"; [Global] AuxRetryPause (default 50 ms) is the pause between steps.

#include "cmd.h"

#include <QPointer>

#include <functional>

class CmdAuxTx;

class VERBLIB_EXPORT CmdAuxEeprom : public Cmd
{
    Q_OBJECT
public:
    explicit CmdAuxEeprom(QIODevice* device);
    CmdAuxEeprom(QIODevice* device, uint addrAux, uint addrEeprom, uint value, bool addrWide);

    void setValues(uint addrAux, uint addrEeprom, uint value, bool addrWide);
    // The three numbers as hexadecimal texts; a text that is not hexadecimal makes the command fail when
    // it starts, before anything is sent.
    void setValues(const QString& addrAuxHex, const QString& addrEepromHex, const QString& valueHex, bool addrWide);
    // Reads the retry settings again and zeroes both failure counters.
    void readConfigParams();

    uint retryLimit() const { return retryCount; }

    // Why the values cannot go on the wire (a number too wide for its field, a text that is not
    // hexadecimal); empty when they can.
    QString refusal() const override { return valueError(); }
    static QString rangeError(uint addrAux, uint addrEeprom, uint value, bool addrWide);

signals:
    void _sigCmdNewData(QByteArray arr);

protected:
    QString cmdString() const override;
    // The transmit child of this composite.
    virtual CmdAuxTx* createAuxTxCmd() const = 0;
    // Wires the transmit child's finish: a read goes on to the fetch, a write ends.
    virtual void connectAuxTxFinish(CmdAuxTx* tx) = 0;
    // Why the composite's values cannot go on the wire; empty when they can.
    virtual QString valueError() const;

    // Logs " created." and hands the composite's bytes and its log lines of start and finish to a child.
    void adopt(Cmd* child);
    // Runs a step after the retry pause, unless the composite has ended by then.
    void afterPause(const std::function<void()>& step);
    // How a child ended, read when it ended: its outcome is handled a turn later, when the child may be gone.
    struct ChildEnd
    {
        QString label; // the composite's and the child's names and ids, for log lines
        QString err;
        Reason reason = Reason::None;
    };
    // Hands the child's ending by the given signal to the handler one event-loop turn later.
    void onChildEnd(Cmd* child, void (Cmd::*ending)(Cmd*), const std::function<void(const ChildEnd&)>& handle);
    // Counts a failed child; false, with the composite failed, once the count is above the retry limit.
    bool countFailure(uint& failures, const ChildEnd& end);

    QString addrAuxHex() const;
    QString addrEepromHex() const;
    QString valueHex() const;

    uint addrAux = 0;
    uint addrEeprom = 0;
    uint value = 0;
    bool addrWide = false;
    uint retryCount = 10;
    uint pauseMs = 50;
    uint txFailures = 0;
    uint rxFailures = 0;

protected slots:
    void cmdStart() override;
    void clearRxBuff();
    void cleanupFinished(const ChildEnd& end);
    void cmdEepromDone(Cmd* cmd);
    void cmdEepromDoneCancel(Cmd* cmd);
    void cmdEepromDoneTimeout(Cmd* cmd);
    virtual void cmdEepromStart();
    void onAuxTxFail(const ChildEnd& end);

private:
    void childStarted(Cmd* child);
    void childFinished(Cmd* child);
    // The clearing fetch's lines are INFO, the other children's DEBUG.
    int childLevel(Cmd* child) const;

    QString hexError; // names the first text given to setValues that is not hexadecimal
    QPointer<Cmd> clearing; // the fetch that clears the terminal's buffer
};
