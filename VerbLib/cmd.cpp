#include "cmd.h"

#include "basislib.h"
#include "logtext.h"

#include <QIODevice>
#include <QTimer>

using namespace Wire;

namespace {

std::atomic<int> s_blockTimeoutMs {Cmd::BlockTimeoutMs};
// The longest reply a terminal sends to one command is the device-87 debug read-out: a few lines of text,
// which we allow 4 KiB. On a serial line at 9600 baud, 8N1 (10 bits a byte, 960 bytes/s), it takes 4267 ms;
// a device server forwards the same line, so TCP is no faster.
constexpr int longestReplyBytes = 4096;
constexpr int lineBytesPerSecond = 9600 / 10;
constexpr int longestReplyMs = (longestReplyBytes * 1000 + lineBytesPerSecond - 1) / lineBytesPerSecond;
// A reply that grows beyond this is not a terminal's: the command ends rather than keep collecting.
constexpr int maxReplyBytes = 64 * 1024;

} // namespace

std::atomic<unsigned int> Cmd::cmdcounter {0};

void Cmd::setBlockTimeoutForTest(int ms)
{
    s_blockTimeoutMs = ms;
}

Cmd::Cmd(QIODevice* device, bool passive, bool sohFirst, bool sendTwice, bool waitAck)
    : QObject(device)
    , device(device)
    , passive(passive)
    , waitAck(waitAck)
    , sohFirst(sohFirst)
    , sendTwice(sendTwice)
    , timer(new QTimer(this))
    , m_deadline(new QTimer(this))
    , cmdId(cmdcounter++)
    , m_blockTimeoutMs(s_blockTimeoutMs)
{
    Journal::connectToLog(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &Cmd::deadlinePassed);
    // Precise, so that the time-out falls 5000 ms after the last byte and not up to 5 % either side.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(m_blockTimeoutMs);
    connect(timer, &QTimer::timeout, this, &Cmd::tmrRecvTimeout);
    connect(this, &Cmd::_sigCmdStart, this, &Cmd::cmdStart, Qt::QueuedConnection);
    // A closed device can bring no reply: a waiting command fails instead of waiting for its time-out.
    // Queued, so that a device that is being destroyed takes its commands (its children) along first.
    if (device) {
        connect(device, &QIODevice::readChannelFinished, this, &Cmd::deviceClosed, Qt::QueuedConnection);
        connect(device, &QIODevice::aboutToClose, this, &Cmd::deviceClosed, Qt::QueuedConnection);
    }
}

Cmd::~Cmd() = default;

unsigned int Cmd::id() const
{
    return cmdId;
}

void Cmd::start()
{
    emit _sigCmdStart();
}

void Cmd::cancel()
{
    if (!beginEnd())
        return;
    m_reason = Reason::Cancelled;
    emit sigCmdCancel(this);
    cmdDone();
}

void Cmd::cmdStart()
{
    if (done)
        return; // cancelled before its deferred start came round
    const QString refused = refusal();
    if (!refused.isEmpty()) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" refused: ") + refused);
        fail(Reason::Refused, refused);
        return;
    }
    started = true;
    emit sigCmdStart(this);
    // A link that closed before the command started brings no close signal any more.
    if (device && !device->isOpen()) {
        failLinkClosed();
        return;
    }
    if (passive)
        return;
    restartDeadline();
    if (sohFirst)
        send(QByteArray(1, SOH));
    else
        cmdSend();
    tmrStart();
}

void Cmd::wakeUp() { }

bool Cmd::cmdSend()
{
    wakeUp();
    const QByteArray letters = cmdString().toLatin1();
    send(letters);
    if (sendTwice)
        send(letters);
    return cmdSendData();
}

bool Cmd::cmdSendData()
{
    return true;
}

int Cmd::cmdDataBlockTimeout() const
{
    return m_blockTimeoutMs;
}

// Each byte restarts the block time-out, so a terminal (or a noisy line) that trickles bytes would hold a
// command for as long as its reply may grow. The whole exchange gets the time a legitimate one can take:
// a silence of one block time-out before the ACK of SOH and another before the reply, then the longest
// reply at 9600 baud.
int Cmd::exchangeDeadlineMs() const
{
    return (sohFirst ? 2 : 1) * cmdDataBlockTimeout() + longestReplyMs;
}

void Cmd::restartDeadline()
{
    if (!done)
        m_deadline->start(exchangeDeadlineMs());
}

void Cmd::deadlinePassed()
{
    if (done)
        return;
    LOG_WRITE(LogWarning, fmtOutput(), QStringLiteral(" exchange deadline of %1 ms passed").arg(exchangeDeadlineMs()));
    Cmd::tmrRecvTimeout(); // the time-out itself: no wake-up or other retry takes it
}

void Cmd::newData(QByteArray arr)
{
    LOG_WRITE(LogDebug, QString(), hexText(arr));
    if (preReadyRead(arr) && processReadyRead(arr))
        postReadyRead(arr);
}

bool Cmd::preReadyRead(QByteArray& arr)
{
    Q_UNUSED(arr)
    // Bytes that reach a command before it opened its exchange belong to no answer of its own: taking a
    // stray ACK for the handshake would send the letters without SOH.
    if (passive || done || !started)
        return false;
    LOG_WRITE(LogDebug, QString(), QStringLiteral("preReadyRead"));
    tmrStop();
    return true;
}

bool Cmd::processReadyRead(QByteArray& arr)
{
    if (passive)
        return false;
    LOG_WRITE(LogDebug, QString(), QStringLiteral("processReadyRead"));
    arrRecv.append(arr);
    if (arrRecv.size() > maxReplyBytes) {
        fail(tr("Reply too long"), true);
        return false;
    }
    if (arrRecv.isEmpty())
        return true;
    if (waitAck) {
        waitAck = false;
        if (arrRecv.at(0) != ACK) {
            fail(fmtUnknownResponse(arrRecv.at(0)), true);
            return true;
        }
        arrRecv.clear(); // what came after the ACK in the same chunk is not part of the reply
        return cmdSend();
    }
    return processData();
}

bool Cmd::processData()
{
    LOG_WRITE(LogDebug, QString(), QStringLiteral("ProcessData"));
    return true;
}

void Cmd::postReadyRead(QByteArray& arr)
{
    Q_UNUSED(arr)
    LOG_WRITE(LogDebug, QString(), QStringLiteral("postReadyRead"));
    tmrStart();
}

void Cmd::fail(const QString& text, bool emitFail)
{
    if (!beginEnd())
        return;
    m_reason = Reason::Failed;
    errText = text;
    if (emitFail)
        emit sigCmdFail(this);
    cmdDone();
}

void Cmd::fail(Reason reason, const QString& text)
{
    if (!beginEnd())
        return;
    m_reason = reason;
    errText = text;
    emit sigCmdFail(this);
    cmdDone();
}

void Cmd::finish()
{
    if (!beginEnd())
        return;
    LOG_WRITE(LogDebug, QString(), QStringLiteral("finish"));
    emit sigCmdFinish(this);
    cmdDone();
}

void Cmd::tmrStart()
{
    if (done)
        return;
    LOG_WRITE(LogDebug, QString(), QStringLiteral("tmrStart"));
    if (!timer->isActive())
        timer->start();
}

void Cmd::tmrStop()
{
    if (done)
        return;
    LOG_WRITE(LogDebug, QString(), QStringLiteral("tmrStop"));
    timer->stop();
}

void Cmd::tmrRecvTimeout()
{
    if (!beginEnd())
        return;
    LOG_WRITE(LogDebug, QString(), QStringLiteral("tmrRecvTimeout"));
    m_reason = Reason::TimeOut;
    emit sigCmdTimeOut(this);
    cmdDone();
}

void Cmd::cmdDone()
{
    LOG_WRITE(LogDebug, QString(), QStringLiteral("cmdDone"));
    timer->stop();
    m_deadline->stop();
    done = true;
    deleteLater();
}

// An ending counts from its first step: a slot of the outcome signal that feeds the command more bytes or
// cancels it cannot bring about a second outcome.
bool Cmd::beginEnd()
{
    if (done)
        return false;
    done = true;
    timer->stop();
    m_deadline->stop();
    return true;
}

QString Cmd::fmtOutput() const
{
    return QStringLiteral("[%1|%2]").arg(name()).arg(id());
}

QString Cmd::fmtOutput(Cmd* other) const
{
    return QStringLiteral("[%1|%2|%3|%4]").arg(name()).arg(id()).arg(other->name()).arg(other->id());
}

void Cmd::send(const QByteArray& bytes)
{
    if (!device)
        return;
    const bool taken = device->isOpen() && device->write(bytes) >= 0;
    // A socket whose peer has gone stays open but takes no bytes. The failure waits for the next pass, so
    // that the step that wrote finishes first.
    if (!taken && started && !done && !m_linkLossPending) {
        m_linkLossPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!done)
                    failLinkClosed();
            },
            Qt::QueuedConnection);
    }
}

void Cmd::failLinkClosed()
{
    if (done)
        return;
    fail(Reason::Closed, tr("Connection closed"));
}

bool Cmd::acknowledged()
{
    const char first = arrRecv.at(0);
    if (first == ACK)
        return true;
    if (first == NAK)
        fail(Reason::Nak, tr("NAK"));
    else
        fail(fmtUnknownResponse(first), true);
    return false;
}

bool Cmd::processResult(const std::function<Failure(char)>& resultError)
{
    const char first = arrRecv.at(0);
    if (first == NAK) {
        fail(Reason::Nak, tr("NAK"));
        return false;
    }
    if (first != ACK || arrRecv.size() < 2)
        return true;
    const char result = arrRecv.at(1);
    if (result == '0')
        finish();
    else {
        const Failure failure = resultError(result);
        fail(failure.reason, failure.text);
    }
    return false;
}

QString Cmd::latin1(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QString Cmd::utf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// A composite (passive) fails as well: its next step could only go into the closed link.
void Cmd::deviceClosed()
{
    if (started && !done)
        failLinkClosed();
}
