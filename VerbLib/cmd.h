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
    // How the command ended, for code that decides on it; err() is the text to show and log.
    enum class Reason {
        None, // still running, or finished
        Failed, // any other failure: an unknown answer, a check byte that does not match, ...
        EndOfList, // the terminal answered EOT: the list it was read from has no more elements
        Nak,
        NotFound, // the terminal holds no such element
        TimeOut,
        Refused, // the request cannot go on the wire; nothing was sent
        Closed, // the link to the terminal closed (or took no more bytes)
        Cancelled,
    };
    Q_ENUM(Reason)

    // A failure as a reply's result byte tells it. Implicit from a text: most result bytes fail for the
    // reason Failed.
    struct Failure
    {
        Failure(const QString& text) // NOLINT(google-explicit-constructor)
            : text(text)
        {
        }
        Failure(Reason reason, const QString& text)
            : reason(reason)
            , text(text)
        {
        }
        Reason reason = Reason::Failed;
        QString text;
    };

    // Ids of all commands of the process, in order of construction.
    static std::atomic<unsigned int> cmdcounter;
    // The silence after the last byte at which a command times out.
    static constexpr int BlockTimeoutMs = 5000;
    // Tests that only wait for a time-out shorten it for the commands made after the call, however deep in a
    // script or a terminal they are made, and set BlockTimeoutMs back afterwards.
    static void setBlockTimeoutForTest(int ms);

    Cmd(QIODevice* device, bool passive, bool sohFirst, bool sendTwice, bool waitAck);
    ~Cmd() override;

    virtual QString name() const = 0;
    virtual unsigned int id() const;
    // The text of the last failure; readable in the slots of the outcome signals.
    QString err() const { return errText; }
    // Why the command ended; readable in the slots of the outcome signals.
    Reason reason() const { return m_reason; }
    bool retrying() const { return _retrying; }
    bool looping() const { return _looping; }
    // What came after the reply in the chunk that completed it: the terminal's next block, or its start,
    // sent straight after its answer while the listener was off. The terminal hands it on when the command
    // ends; empty for most commands.
    QByteArray unclaimed() const { return m_unclaimed; }
    // Why the request cannot go out; empty when it can. Values that a client gave must fit their fields
    // on the wire (a wider address would shift every later digit and make the terminal write the wrong
    // cell), so a command that does not fit fails when it starts, with this text, and sends nothing.
    virtual QString refusal() const { return refusalText; }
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
    // Fails the command for the reason Failed.
    void fail(const QString& text, bool emitFail);
    void fail(Reason reason, const QString& text);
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
    // For a reply that is ACK alone or opens with it: true on ACK; NAK or any other first byte fails the
    // command.
    bool acknowledged();
    // For a reply of ACK and a result byte: NAK fails the command with "NAK", result '0' finishes it, any
    // other fails it with resultError(result). Until both bytes are there (a stray first byte only waits
    // for the time-out) it returns true, as processData() does.
    bool processResult(const std::function<Failure(char result)>& resultError);
    void setRefusal(const QString& text) { refusalText = text; }
    void setRetrying(bool value) { _retrying = value; }
    void setLooping(bool value) { _looping = value; }
    void setUnclaimed(const QByteArray& bytes) { m_unclaimed = bytes; }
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
    const int m_blockTimeoutMs;
    QString errText;
    QString refusalText;
    bool done = false;
    bool started = false;
    bool _retrying = false;
    bool _looping = false;
    Reason m_reason = Reason::None;
    QByteArray m_unclaimed;
    bool m_linkLossPending = false;
};
