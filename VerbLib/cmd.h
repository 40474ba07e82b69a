#pragma once

// One exchange with a terminal on its byte device: the opening handshake, the request, the reply, the
// outcome signal, and self-deletion on the next pass of the event loop. The terminal creates a command,
// connects its outcome signals and its own received-bytes signal (to newData) and calls start().

#include "verblib_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QIODevice;
class QTimer;

class VERBLIB_EXPORT Cmd : public QObject
{
    Q_OBJECT
public:
    // The bytes of the terminal protocol.
    static constexpr char SOH = 0x01;
    static constexpr char STX = 0x02;
    static constexpr char ETX = 0x03;
    static constexpr char EOT = 0x04;
    static constexpr char ACK = 0x06;
    static constexpr char NAK = 0x15;
    static constexpr char CR = 0x0D;

    // Ids of all commands of the process, in order of construction.
    static std::atomic<unsigned int> cmdcounter;

    Cmd(QIODevice* device, bool passive, bool sohFirst, bool sendTwice, bool waitAck);
    ~Cmd() override;

    virtual QString name() const = 0;
    virtual unsigned int id() const;
    // The text of the last failure; readable in the slots of the outcome signals.
    QString err() const { return errText; }
    bool retrying() const { return _retrying; }
    bool looping() const { return _looping; }
    // Why the request cannot go out; empty when it can. Values that a client gave must fit their fields
    // on the wire (a wider address would shift every later digit and make the terminal write the wrong
    // cell), so a command that does not fit fails when it starts, with this text, and sends nothing.
    virtual QString refusal() const { return refusalText; }
    // The command failed because its link to the terminal closed (or took no more bytes).
    bool linkClosed() const { return m_linkClosed; }
    // How long one exchange may take from its start, however the terminal spaces its bytes.
    int exchangeDeadlineMs() const;

public slots:
    virtual void start();
    virtual void cancel();
    // The bytes the terminal read from the device since the last call.
    virtual void newData(QByteArray arr);

signals:
    void sigLogWrite(int level, QString text, quintptr threadId, void* sender);
    void _sigCmdStart();
    void sigCmdStart(Cmd* cmd);
    void sigCmdCancel(Cmd* cmd);
    void sigCmdTimeOut(Cmd* cmd);
    void sigCmdFail(Cmd* cmd);
    void sigCmdFinish(Cmd* cmd);

protected:
    // Does nothing: no terminal of the main family sleeps.
    virtual void wakeUp();
    // Writes the letters (twice when sendTwice) and the request data; false when no reply is awaited.
    virtual bool cmdSend();
    // Writes the request data after the letters; true when a reply is awaited.
    virtual bool cmdSendData();
    virtual QString cmdString() const = 0;
    virtual int cmdDataBlockTimeout() const;
    virtual void cmdDone();
    virtual bool preReadyRead(QByteArray& arr);
    virtual bool processReadyRead(QByteArray& arr);
    // Examines arrRecv from its start: true while the reply is incomplete, false once the command ended.
    virtual bool processData();
    virtual void postReadyRead(QByteArray& arr);
    virtual void fail(const QString& text, bool emitFail);
    virtual void finish();
    virtual void tmrStart();
    virtual void tmrStop();

    // "[name|id]" and "[name|id|other name|other id]": prefixes of the subclasses' log lines.
    QString fmtOutput() const;
    QString fmtOutput(Cmd* other) const;
    // Writes all the bytes of a frame, a zero check byte included. A link that takes no bytes fails a
    // running command with "Connection closed" on the next pass of the event loop.
    void send(const QByteArray& bytes);
    // Fails the command with "Connection closed", as one whose link closed.
    void failLinkClosed();
    // A new attempt at the exchange (a device woken up) gets the whole deadline again.
    void restartDeadline();
    // The bytes as text, one character per byte. (Qt's QByteArray overloads of fromLatin1 and fromUtf8
    // stop at the first zero byte, and a check byte may be zero.)
    static QString latin1(const QByteArray& bytes);
    static QString utf8(const QByteArray& bytes);
    // The bytes as lower-case hex digits, for the debug log.
    static QString hexText(const QByteArray& bytes);
    // For a reply that is ACK alone or opens with it: true on ACK; NAK or any other first byte fails the
    // command.
    bool acknowledged();
    // For a reply of ACK and a result byte: NAK fails the command with "NAK", result '0' finishes it, any
    // other fails it with resultError(result). Until both bytes are there (a stray first byte only waits
    // for the time-out) it returns true, as processData() does.
    bool processResult(const std::function<QString(char result)>& resultError);
    void setRefusal(const QString& text) { refusalText = text; }
    void setRetrying(bool value) { _retrying = value; }
    void setLooping(bool value) { _looping = value; }
    bool isDone() const { return done; }
    QTimer* recvTimer() const { return timer; }

    QIODevice* device = nullptr;
    bool passive = false;
    bool waitAck = false;
    QByteArray arrRecv;
    bool sohFirst = false;
    bool sendTwice = false;

protected slots:
    virtual void cmdStart();
    virtual void tmrRecvTimeout();

private:
    void deviceClosed();
    void deadlinePassed();
    bool beginEnd();

    QTimer* timer = nullptr;
    QTimer* m_deadline = nullptr;
    unsigned int cmdId = 0;
    QString errText;
    QString refusalText;
    bool done = false;
    bool started = false;
    bool _retrying = false;
    bool _looping = false;
    bool m_linkClosed = false;
    bool m_linkLossPending = false;
};
