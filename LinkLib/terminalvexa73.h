#pragma once

// A device-73 terminal on a serial line. The device sleeps: it is taken to be asleep from the start and
// again 4000 ms after the last byte received from it, and a sleeping device is woken by 60 zero bytes at
// 300 baud before it answers at 9600 baud. Every operation wakes it first when it is taken to be asleep,
// and a command that hears nothing asks for a further wake-up and is started again after it. The device
// sends no registrations on its own: a ping that finds registrations in its buffer downloads them, and
// each record, completed with the device's serial number from its status reply, leaves as a list of one.

#include "terminalserial.h"

class QTimer;
class CmdSendVexa73;
class CmdStatusVexa73;
class CmdVexa73;

class LINKLIB_EXPORT TerminalVexa73 : public TerminalSerial
{
    Q_OBJECT
public:
    TerminalVexa73(uint idx, QObject* parent);

    TerminalType type() const override;

    // How long the device stays awake after its last answer (4000 ms) and how long after a ping's status
    // reply the buffer's download begins (1000 ms); tests shorten them before the terminal starts.
    void setAwakeForTest(int ms);
    void setDownloadDelayForTest(int ms) { m_downloadDelayMs = ms; }

public slots:
    void status(QUuid clientUuid) override;
    void ping() override;
    void send() override;
    void pack() override;
    void time() override;

    void tmrWakeUp();
    void wakeUp(CmdVexa73* cmd = nullptr);

signals:
    void _sigExecNewCmd(CmdStatusVexa73* cmd);
    void _sigExecNewCmd(CmdSendVexa73* cmd);

protected:
    void createCmdOnline() override;

protected slots:
    void OpenDevice() override;
    void newData(QByteArray arr) override;

    void execNewCmd(CmdStatusVexa73* cmd);
    void execNewCmd(CmdSendVexa73* cmd);
    void onCmdFinished(CmdStatusVexa73* cmd, QUuid clientUuid);
    void onCmdFinished(CmdSendVexa73* cmd);
    void onReg(CmdSendVexa73* cmd, QString str);

private:
    using Terminal::execNewCmd;
    using Terminal::onCmdFinished;
    // Replaces the generic finish by the command's own and lets the command ask for wake-ups.
    template<class C, class Handler> void wireOwnCmd(C* cmd, Handler handler);
    // Sends the wake-up burst at 300 baud and returns to 9600 baud once it has left.
    void sendWakeUpBurst();

    bool m_asleep = true;
    QTimer* m_wakeUpTimer = nullptr;
    int m_downloadDelayMs = 1000;
    QString m_deviceSerial;
    bool m_ownCmdsConnected = false;
};
