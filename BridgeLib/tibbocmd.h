/*
 * Turns each request to the device server into an object: a subclass supplies the command text
 * through cmdString() and leaves the exchange, its timer and its outcome to TibboCmd. Commands
 * that bring back a value override parse() and declare a signal for it, while the others report
 * only success or failure through finished(). Deriving from TibboCmdNeedLogin puts a log-in in
 * front of the command, and TibboCmdSetValue adds the value to be written. An object serves for
 * one exchange, so a repeated request needs a new object, made either to start itself or to wait
 * for start().
 */
#pragma once

// One exchange with a Tibbo device server: a command object sends one datagram over its link's socket,
// waits for the reply, reports the outcome through its link and deletes itself. The first byte of the
// reply is a status letter; only "A" (accepted) lets the rest of the reply through.

#include "bridgelib_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;
class TibboLink;
// Needed ahead of its definition because TibboCmdNeedLogin holds a pointer to a log-in command,
// which is defined further down.
class TibboCmdLogIn;

// Create commands with new and keep no pointer past finished(): the object deletes itself, so an
// instance on the stack would be destroyed twice.
class BRIDGELIB_EXPORT TibboCmd : public QObject
{
    Q_OBJECT
public:
    // The link is also the Qt parent. postConstruct runs 10 ms later; with autoStart the command starts
    // 50 ms later.
    TibboCmd(TibboLink* config, bool autoStart, bool noBusy);

signals:
    // The link has a signal of the same signature, yet TibboConfig::adopt does not forward this
    // one, since its search begins after TibboCmd's own methods.
    void sigLogWrite(int level, QString msg, quintptr threadId, void* sender);
    void busy(bool busy);
    // In a script, err = true stops the commands still waiting, and msg becomes the text that the
    // script reports.
    void finished(bool err = false, const QString& msg = QString());
    // The command sends its datagram; a log-in that a command runs first reports its own start.
    void started(TibboCmd* cmd);

public slots:
    // Virtual because a script calls it through a TibboCmd pointer and must still get the log-in
    // step of the commands that need one.
    virtual void start();

protected:
    // The text of the datagram. A setter joins code and value with nothing between them: "SPN" and
    // "1001" give "SPN1001".
    virtual QString cmdString() const = 0;
    virtual QString cmdName() const = 0;
    // Whether the reply received so far is complete.
    virtual bool parse();
    // Virtual so that a command can wait for a different time: TibboCmdReboot returns 2000,
    // because silence is what it expects.
    virtual int timeoutValue() const;

    QString fmtCmdName() const;
    // The reply after the status letter.
    QString text() const;
    void done();

    // Not owned. Deleting the link deletes its commands as Qt children, but only in the QObject
    // destructor, when the derived parts of the link are already gone; a command's destructor must
    // therefore not use this pointer.
    TibboLink* m_config = nullptr;
    QTimer* m_timer = nullptr;
    QByteArray m_data;
    bool m_first = true;
    bool m_error = false;
    // Starts as the success text to match m_error = false; a script reports the same text when its
    // list has run out.
    QString m_msg = QStringLiteral("OK");
    bool m_noBusy = false;
    int m_seq = 0;

protected slots:
    // Runs from the event loop and not in the constructor, where the derived class does not exist
    // yet and pure virtuals such as cmdName() could not be called. The delay also lets the creator
    // connect to the signals first.
    virtual void postConstruct();
    // Virtual because the meaning of silence depends on the command: normally the reply is
    // missing, but for TibboCmdReboot it is the expected end.
    virtual void cmdtimeout();
    void realStart();
    void readyRead();
    void extractError(char err);
};

// A command that the device server accepts only after a log-in: it runs its own log-in command first and
// sends its datagram only when the log-in was accepted.
class BRIDGELIB_EXPORT TibboCmdNeedLogin : public TibboCmd
{
    Q_OBJECT
public:
    TibboCmdNeedLogin(TibboLink* config, bool autoStart);

public slots:
    // Puts the log-in in front of the exchange, so callers start this command like any other and
    // need not log in themselves.
    void start() override;

protected slots:
    // Takes the same arguments as TibboCmd::finished, so it can receive the log-in's outcome
    // directly. A script listens to this command's own finished signal, so a refused log-in has to
    // be passed on through it, or the script would stand still.
    void finishedLogIn(bool err, const QString& msg);

private:
    bool m_autoStart = false;
    TibboCmdLogIn* m_login = nullptr;
};

// A command that writes one setting: its datagram is the command code followed by the value.
class BRIDGELIB_EXPORT TibboCmdSetValue : public TibboCmdNeedLogin
{
    Q_OBJECT
protected:
    TibboCmdSetValue(const QString& value, TibboLink* config, bool autoStart);

    // A copy, because cmdString() is needed long after the constructor has returned, when the
    // caller's string may be gone; callers pass temporaries such as a formatted port number. Being
    // const, it cannot change between the log-in and the sending.
    const QString m_value;
};

// Derives from TibboCmd directly: under TibboCmdNeedLogin each log-in would first need another
// log-in, without end.
class BRIDGELIB_EXPORT TibboCmdLogIn : public TibboCmd
{
    Q_OBJECT
public:
    // Besides TibboCmd itself, only this constructor takes noBusy; the link's login() passes
    // false.
    TibboCmdLogIn(TibboLink* config, bool autoStart, bool noBusy);

protected:
    QString cmdString() const override;
    QString cmdName() const override { return QStringLiteral("TibboCmdLogIn"); }
};

// Sent without a log-in of its own, unlike the commands that read or write settings.
class BRIDGELIB_EXPORT TibboCmdLogOut : public TibboCmd
{
    Q_OBJECT
public:
    TibboCmdLogOut(TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("O"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdLogOut"); }
};

class BRIDGELIB_EXPORT TibboCmdFirmware : public TibboCmd
{
    Q_OBJECT
public:
    // There is no autoStart parameter: the link creates this command and never calls start(), so
    // it relies on the command starting itself. That makes such a class unfit for a script, whose
    // commands must wait for their turn.
    explicit TibboCmdFirmware(TibboLink* config);

signals:
    // The link finds this signal by name and parameter types. If either side changes alone, the
    // code still compiles, but adopt() finds no partner and the value no longer reaches the link's
    // listeners.
    void firmware(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("V"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdFirmware"); }
    bool parse() override;
};

// Needs no log-in, so it can test whether the device server answers before anything is changed;
// the default script runs it first.
class BRIDGELIB_EXPORT TibboCmdEcho : public TibboCmd
{
    Q_OBJECT
public:
    TibboCmdEcho(TibboLink* config, bool autoStart);

signals:
    void echo(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("X"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdEcho"); }
    bool parse() override;
};

// Like the echo and firmware requests, this reads a value without logging in.
class BRIDGELIB_EXPORT TibboCmdStatus : public TibboCmd
{
    Q_OBJECT
public:
    TibboCmdStatus(TibboLink* config, bool autoStart);

signals:
    void status(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("U"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdStatus"); }
    bool parse() override;
};

// Brings back no value, so it keeps the base parse() and its outcome is finished() alone.
class BRIDGELIB_EXPORT TibboCmdBuzz : public TibboCmd
{
    Q_OBJECT
public:
    explicit TibboCmdBuzz(TibboLink* config);

protected:
    QString cmdString() const override { return QStringLiteral("B"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdBuzz"); }
};

// The device server restarts instead of answering, so a time-out is the normal end and no error.
class BRIDGELIB_EXPORT TibboCmdReboot : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    TibboCmdReboot(TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("E"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdReboot"); }
    // Two seconds of silence end the command, so a script with a reboot in it takes at least that
    // long when no reply comes.
    int timeoutValue() const override { return 2000; }

protected slots:
    void cmdtimeout() override;
};

// Logs in for itself even when the command before it in a script has just done so, because the
// log-in belongs to each command object.
class BRIDGELIB_EXPORT TibboCmdInit : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    TibboCmdInit(TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("I"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdInit"); }
};

// Reading a setting needs a log-in too, unlike the firmware, echo and status requests.
class BRIDGELIB_EXPORT TibboCmdNetGetIP : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdNetGetIP(TibboLink* config);

signals:
    void ip(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GIP"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetGetIP"); }
    bool parse() override;
};

class BRIDGELIB_EXPORT TibboCmdNetSetIP : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdNetSetIP(const QString& value, TibboLink* config);

protected:
    // The value is appended unchecked, so the caller must pass it in the form that the device
    // server expects.
    QString cmdString() const override { return QStringLiteral("SIP") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetSetIP"); }
};

class BRIDGELIB_EXPORT TibboCmdNetGetOwnerName : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdNetGetOwnerName(TibboLink* config);

signals:
    void ownerName(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GON"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetGetOwnerName"); }
    bool parse() override;
};

// Has no autoStart parameter, so like the IP and device name setters it is for direct use through
// the link and not for a script.
class BRIDGELIB_EXPORT TibboCmdNetSetOwnerName : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdNetSetOwnerName(const QString& value, TibboLink* config);

protected:
    QString cmdString() const override { return QStringLiteral("SON") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetSetOwnerName"); }
};

class BRIDGELIB_EXPORT TibboCmdNetGetDeviceName : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdNetGetDeviceName(TibboLink* config);

signals:
    void deviceName(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GDN"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetGetDeviceName"); }
    bool parse() override;
};

class BRIDGELIB_EXPORT TibboCmdNetSetDeviceName : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdNetSetDeviceName(const QString& value, TibboLink* config);

protected:
    QString cmdString() const override { return QStringLiteral("SDN") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetSetDeviceName"); }
};

class BRIDGELIB_EXPORT TibboCmdNetGetPort : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdNetGetPort(TibboLink* config);

signals:
    void port(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GPN"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetGetPort"); }
    // With a reply of "A" followed by "1001", text() is "1001"; the port signal carries text, so a
    // listener that needs a number converts it.
    bool parse() override;
};

class BRIDGELIB_EXPORT TibboCmdNetSetPort : public TibboCmdSetValue
{
    Q_OBJECT
public:
    // Takes autoStart because it serves two callers: the link's setPort() passes true, and the
    // default script passes false and calls start() in its turn.
    TibboCmdNetSetPort(const QString& value, TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("SPN") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdNetSetPort"); }
};

class BRIDGELIB_EXPORT TibboCmdConGetTimeout : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdConGetTimeout(TibboLink* config);

signals:
    void conTimeout(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GCT"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdConGetTimeout"); }
    bool parse() override;
};

// The default script's value "0" goes out as "SCT0".
class BRIDGELIB_EXPORT TibboCmdConSetTimeout : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdConSetTimeout(const QString& value, TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("SCT") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdConSetTimeout"); }
};

class BRIDGELIB_EXPORT TibboCmdConGetProtocol : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdConGetProtocol(TibboLink* config);

signals:
    void protocol(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GTP"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdConGetProtocol"); }
    bool parse() override;
};

// The default script's value "1" goes out as "STP1".
class BRIDGELIB_EXPORT TibboCmdConSetProtocol : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdConSetProtocol(const QString& value, TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("STP") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdConSetProtocol"); }
};

class BRIDGELIB_EXPORT TibboCmdConGetRoutingMode : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdConGetRoutingMode(TibboLink* config);

signals:
    void routingMode(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GRM"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdConGetRoutingMode"); }
    bool parse() override;
};

class BRIDGELIB_EXPORT TibboCmdConSetRoutingMode : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdConSetRoutingMode(const QString& value, TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("SRM") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdConSetRoutingMode"); }
};

class BRIDGELIB_EXPORT TibboCmdSerGetFlowControl : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdSerGetFlowControl(TibboLink* config);

signals:
    void flowControl(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GFC"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdSerGetFlowControl"); }
    bool parse() override;
};

class BRIDGELIB_EXPORT TibboCmdSerSetFlowControl : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdSerSetFlowControl(const QString& value, TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("SFC") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdSerSetFlowControl"); }
};

// The value comes back as the device server's own text, without translation.
class BRIDGELIB_EXPORT TibboCmdSerGetBaudRate : public TibboCmdNeedLogin
{
    Q_OBJECT
public:
    explicit TibboCmdSerGetBaudRate(TibboLink* config);

signals:
    void baudRate(const QString& value);

protected:
    QString cmdString() const override { return QStringLiteral("GBR"); }
    QString cmdName() const override { return QStringLiteral("TibboCmdSerGetBaudRate"); }
    bool parse() override;
};

// The value is sent as given: the default script's "3" goes out as "SBR3".
class BRIDGELIB_EXPORT TibboCmdSerSetBaudRate : public TibboCmdSetValue
{
    Q_OBJECT
public:
    TibboCmdSerSetBaudRate(const QString& value, TibboLink* config, bool autoStart);

protected:
    QString cmdString() const override { return QStringLiteral("SBR") + m_value; }
    QString cmdName() const override { return QStringLiteral("TibboCmdSerSetBaudRate"); }
};
