#pragma once

// Device-73 terminals speak a reduced protocol: no SOH handshake, the letter once, a block time-out of
// 1000 ms, and a device that may be asleep. A command that hears nothing asks its terminal to wake the
// device (sigWakeUpNeeded); the terminal wakes it and starts the command again.

#include "cmd.h"

#include <QStringList>
#include <QUuid>

class QDateTime;

class VERBLIB_EXPORT CmdVexa73 : public Cmd
{
    Q_OBJECT
public:
    // The terminal enables wake-up requests only while it takes the device to be asleep.
    CmdVexa73(QIODevice* device, bool wakeUpEnabled);

    static constexpr int maxWakeUps = 10;

signals:
    void sigWakeUpNeeded(CmdVexa73* cmd);

protected:
    int cmdDataBlockTimeout() const override;

protected slots:
    void tmrRecvTimeout() override;

private:
    bool firstExpiry = false;
    int wakeUps = 0;
    bool wakeUpEnabled = false;
};

// "S": the reply is text; its first 51 characters hold at least three CR LF separated lines.
class VERBLIB_EXPORT CmdStatusVexa73 : public CmdVexa73
{
    Q_OBJECT
public:
    // forced marks the status command of the terminal's ping.
    CmdStatusVexa73(QIODevice* device, QUuid clientId, bool wakeUpEnabled, bool forced);

    QString name() const override;
    bool forced() const { return isForced; }

    QStringList lines;

signals:
    void sigCmdFinish(CmdStatusVexa73* cmd, QUuid clientId);

protected:
    QString cmdString() const override;
    bool processData() override;

private:
    QUuid client;
    bool isForced = false;
};

// A letter the device does not answer: the command ends as soon as it is sent.
class VERBLIB_EXPORT CmdNoDataVexa73 : public CmdVexa73
{
    Q_OBJECT
public:
    using CmdVexa73::CmdVexa73;

protected:
    bool cmdSend() override;
};

// "P": the device drops the records it has sent.
class VERBLIB_EXPORT CmdPackVexa73 : public CmdNoDataVexa73
{
    Q_OBJECT
public:
    using CmdNoDataVexa73::CmdNoDataVexa73;

    QString name() const override;

protected:
    QString cmdString() const override;
};

// "T": sets the device's clock to the host's local time.
class VERBLIB_EXPORT CmdTimeVexa73 : public CmdVexa73
{
    Q_OBJECT
public:
    using CmdVexa73::CmdVexa73;

    QString name() const override;
    // The year within its four-year block (2 digits), "MMddHHmmss", then crc8Vexa73 of "54" and that text
    // as 2 upper-case hex digits.
    static QByteArray timeText(const QDateTime& when);

protected:
    QString cmdString() const override;
    bool cmdSendData() override;
    bool processData() override;
};
