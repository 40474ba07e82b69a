/*
 * Sends commands to a device server over UDP and turns the replies into signals. realStart()
 * empties the link's socket, starts the reply timer and writes the command; readyRead() gathers
 * the reply until parse() calls it complete, and done() reports the outcome and schedules the
 * object's deletion. TibboCmdNeedLogin puts a log-in in front and goes on only if that succeeds.
 * The commands of a link share one socket, and replies do not name their command, so commands must
 * run one after another.
 */
#include "tibbocmd.h"

#include "logtext.h"
#include "tibbolink.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>

namespace {

constexpr int postConstructDelayMs = 10;
// Longer than the delay above, so "created" is logged before "started". It also separates a log-in
// from the command behind it.
constexpr int startDelayMs = 50;
// Applies to each wait: a partial reply starts it anew.
constexpr int replyTimeoutMs = 10000;
// Replies of the device server are a few dozen bytes; a longer one is not an answer to a command.
constexpr int maxReplySize = 1024;
// More than UDP's 16-bit length field can express, so a read never cuts a datagram short.
constexpr int maxDatagramSize = 65536;

// Incremented before use, so the first command of the process gets number 1.
std::atomic<int> commandCounter {0};

// Takes every datagram waiting on the link's socket. The socket is connected to the device server, so
// nothing from another address or port reaches it. A refused port (ICMP) wakes the socket without a
// datagram; a plain read then turns Qt's read notification back on, which would otherwise stay off and
// hide every later reply (and takes a datagram that arrived in between).
QList<QByteArray> takeDatagrams(QUdpSocket* socket)
{
    QList<QByteArray> datagrams;
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        // Leaves the loop when a pending datagram cannot be received, instead of asking for it
        // again and again.
        if (!datagram.isValid())
            break;
        datagrams << datagram.data();
    }
    if (datagrams.isEmpty() && socket->state() == QAbstractSocket::ConnectedState) {
        QByteArray late(maxDatagramSize, Qt::Uninitialized);
        const qint64 size = socket->read(late.data(), late.size());
        if (size > 0)
            datagrams << late.left(int(size));
    }
    return datagrams;
}

struct Refusal
{
    char letter;
    const char* msg;
};

// A letter missing here is reported as "Unknown".
constexpr Refusal refusals[] = {{'C', "Error"}, {'D', "Denied"}, {'F', "Failed"}, {'R', "Rejected"}};

} // namespace

// The link becomes the parent and so deletes commands that never finish. noBusy keeps a command
// silent when another one reports busy on its behalf.
TibboCmd::TibboCmd(TibboLink* config, bool autoStart, bool noBusy)
    : QObject(config)
    , m_config(config)
    , m_noBusy(noBusy)
    , m_seq(++commandCounter)
{
    Journal::connectToLog(this);
    // Delayed because the log line needs cmdName(), which cannot give the derived class's name
    // while the base is still being constructed.
    QTimer::singleShot(postConstructDelayMs, this, &TibboCmd::postConstruct);
    if (autoStart)
        QTimer::singleShot(startDelayMs, this, &TibboCmd::realStart);
}

void TibboCmd::start()
{
    QTimer::singleShot(startDelayMs, this, &TibboCmd::realStart);
}

// By default a reply that begins with A is complete as it stands. An override returns false to
// wait for more datagrams.
bool TibboCmd::parse()
{
    return true;
}

int TibboCmd::timeoutValue() const
{
    return replyTimeoutMs;
}

QString TibboCmd::fmtCmdName() const
{
    return QStringLiteral("[%1|%2|%3|%4] ")
        .arg(cmdName())
        .arg(m_seq)
        .arg(m_config->hostName())
        .arg(m_config->hostPort());
}

// Latin-1 keeps one character per byte, so binary replies survive the conversion.
QString TibboCmd::text() const
{
    return QString::fromLatin1(m_data);
}

void TibboCmd::postConstruct()
{
    LOG_WRITE(LogInfo, fmtCmdName(), QStringLiteral("created"));
}

void TibboCmd::realStart()
{
    // A command runs once, however often it is started.
    if (m_timer)
        return;
    LOG_WRITE(LogInfo, fmtCmdName(), QStringLiteral("started"));

    QUdpSocket* socket = m_config->sock();
    // The protocol does not tie a reply to its command: whatever arrived before this command was sent
    // (a late or repeated reply to an earlier one) is not this command's reply.
    takeDatagrams(socket);
    connect(socket, &QUdpSocket::readyRead, this, &TibboCmd::readyRead);
    // Emitted before busy() and before sending, so a listener can still connect to the signals
    // that follow.
    emit started(this);

    m_timer = new QTimer(this);
    // A coarse timer may fire up to 5 % early; the reply time-outs are promised in full.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TibboCmd::cmdtimeout);
    if (!m_noBusy)
        emit busy(true);
    m_timer->setInterval(timeoutValue());
    m_timer->start();

    // Written last: the slot is connected and the timer runs before an answer can come.
    socket->write(cmdString().toLatin1());
}

void TibboCmd::readyRead()
{
    const QList<QByteArray> datagrams = takeDatagrams(m_config->sock());
    // A wake-up without data, such as a refused port, leaves the timer running and the command
    // waiting.
    if (datagrams.isEmpty())
        return;
    m_timer->stop();
    for (const QByteArray& datagram : datagrams)
        m_data += datagram;

    // The letter is taken from the first reply only: after "A127.0", a following ".0" is appended
    // as it is.
    if (m_first) {
        m_first = false;
        const char letter = m_data.isEmpty() ? '\0' : m_data.at(0);
        if (letter != 'A') {
            extractError(letter);
            done();
            return;
        }
        m_data.remove(0, 1);
    }
    // Checks the sum of all pieces after the letter is removed, so exactly 1024 bytes still pass.
    if (m_data.size() > maxReplySize) {
        m_error = true;
        m_msg = QStringLiteral("Unknown");
        done();
        return;
    }
    if (parse())
        done();
    else
        m_timer->start();
}

// 'D' gives "Denied"; an empty reply arrives here as '\0' and stays "Unknown".
void TibboCmd::extractError(char err)
{
    m_error = true;
    m_msg = QStringLiteral("Unknown");
    for (const Refusal& refusal : refusals) {
        if (refusal.letter == err)
            m_msg = QString::fromLatin1(refusal.msg);
    }
}

void TibboCmd::cmdtimeout()
{
    m_error = true;
    m_msg = QStringLiteral("Timeout");
    done();
}

// Also reached after a failed log-in, when realStart() never ran and there is no timer yet.
void TibboCmd::done()
{
    if (m_timer)
        m_timer->stop();
    // The object lives on until the event loop deletes it, and must not react to further datagrams
    // meanwhile.
    disconnect(m_config->sock(), nullptr, this, nullptr);

    if (m_error)
        LOG_WRITE(LogError, fmtCmdName(), m_msg);
    else
        LOG_WRITE(LogInfo, fmtCmdName(), m_data.isEmpty() ? QStringLiteral("done") : QStringLiteral("done: ") + text());
    emit finished(m_error, m_msg);
    if (!m_noBusy)
        emit busy(false);
    // Not deleted directly, because the caller is one of the object's own slots and the signal
    // handlers above may still use it.
    deleteLater();
}

// The base never starts itself; autoStart goes to the log-in, whose outcome starts this command.
// The log-in belongs to the link and takes the next sequence number.
TibboCmdNeedLogin::TibboCmdNeedLogin(TibboLink* config, bool autoStart)
    : TibboCmd(config, false, false)
    , m_autoStart(autoStart)
    , m_login(new TibboCmdLogIn(config, autoStart, true))
{
    connect(m_login, &TibboCmdLogIn::finished, this, &TibboCmdNeedLogin::finishedLogIn);
    // The log-in reports to the link as a command of its own.
    connect(m_login, &TibboCmd::started, this, &TibboCmd::started);
}

void TibboCmdNeedLogin::start()
{
    // A command made to start itself is already logging in.
    if (m_autoStart)
        return;
    // The log-in was made with noBusy, so busy is announced here for both.
    emit busy(true);
    m_login->start();
}

void TibboCmdNeedLogin::finishedLogIn(bool err, const QString& msg)
{
    m_error = err;
    m_msg = msg;
    // On failure the command ends with the log-in's message and sends nothing itself.
    if (err)
        done();
    else
        QTimer::singleShot(startDelayMs, this, &TibboCmdNeedLogin::realStart);
}

TibboCmdSetValue::TibboCmdSetValue(const QString& value, TibboLink* config, bool autoStart)
    : TibboCmdNeedLogin(config, autoStart)
    , m_value(value)
{
}

TibboCmdLogIn::TibboCmdLogIn(TibboLink* config, bool autoStart, bool noBusy)
    : TibboCmd(config, autoStart, noBusy)
{
}

QString TibboCmdLogIn::cmdString() const
{
    // "secret12345" gives "Lsecret12"; a shorter password goes out whole, an empty one as "L".
    return QStringLiteral("L") + m_config->password().left(8);
}

TibboCmdLogOut::TibboCmdLogOut(TibboLink* config, bool autoStart)
    : TibboCmd(config, autoStart, false)
{
}

TibboCmdFirmware::TibboCmdFirmware(TibboLink* config)
    : TibboCmd(config, true, false)
{
}

bool TibboCmdFirmware::parse()
{
    // The version sits between angle brackets, which may arrive in separate datagrams.
    static const QRegularExpression version(QStringLiteral("<(.+?)>"));
    // Searches all the text gathered so far, not just the newest piece. The match is lazy and ends
    // at the first closing bracket.
    const QRegularExpressionMatch match = version.match(text());
    if (!match.hasMatch())
        return false;
    emit firmware(match.captured(1));
    return true;
}

TibboCmdEcho::TibboCmdEcho(TibboLink* config, bool autoStart)
    : TibboCmd(config, autoStart, false)
{
}

bool TibboCmdEcho::parse()
{
    emit echo(text());
    return true;
}

TibboCmdStatus::TibboCmdStatus(TibboLink* config, bool autoStart)
    : TibboCmd(config, autoStart, false)
{
}

bool TibboCmdStatus::parse()
{
    emit status(text());
    return true;
}

TibboCmdBuzz::TibboCmdBuzz(TibboLink* config)
    : TibboCmd(config, true, false)
{
}

TibboCmdReboot::TibboCmdReboot(TibboLink* config, bool autoStart)
    : TibboCmdNeedLogin(config, autoStart)
{
}

// A rebooting device does not answer, so the time-out ends the command without setting an error.
void TibboCmdReboot::cmdtimeout()
{
    done();
}

TibboCmdInit::TibboCmdInit(TibboLink* config, bool autoStart)
    : TibboCmdNeedLogin(config, autoStart)
{
}

TibboCmdNetGetIP::TibboCmdNetGetIP(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

// Empty parts do not count: "127.0.0." still has three numbers and keeps waiting.
bool TibboCmdNetGetIP::parse()
{
    // The address may arrive in pieces: wait for all four numbers.
    if (text().split(QLatin1Char('.'), Qt::SkipEmptyParts).size() < 4)
        return false;
    emit ip(text());
    return true;
}

TibboCmdNetSetIP::TibboCmdNetSetIP(const QString& value, TibboLink* config)
    : TibboCmdSetValue(value, config, true)
{
}

TibboCmdNetGetOwnerName::TibboCmdNetGetOwnerName(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

// A name has no end mark, so the first accepted reply is taken as the whole name, even an empty
// one.
bool TibboCmdNetGetOwnerName::parse()
{
    emit ownerName(text());
    return true;
}

TibboCmdNetSetOwnerName::TibboCmdNetSetOwnerName(const QString& value, TibboLink* config)
    : TibboCmdSetValue(value, config, true)
{
}

TibboCmdNetGetDeviceName::TibboCmdNetGetDeviceName(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

bool TibboCmdNetGetDeviceName::parse()
{
    emit deviceName(text());
    return true;
}

TibboCmdNetSetDeviceName::TibboCmdNetSetDeviceName(const QString& value, TibboLink* config)
    : TibboCmdSetValue(value, config, true)
{
}

TibboCmdNetGetPort::TibboCmdNetGetPort(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

// Passed on as text, such as "1001"; nothing is converted to a number.
bool TibboCmdNetGetPort::parse()
{
    emit port(text());
    return true;
}

// Unlike the setters above, this one lets the caller choose: with autoStart false, even the log-in
// waits for start().
TibboCmdNetSetPort::TibboCmdNetSetPort(const QString& value, TibboLink* config, bool autoStart)
    : TibboCmdSetValue(value, config, autoStart)
{
}

TibboCmdConGetTimeout::TibboCmdConGetTimeout(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

bool TibboCmdConGetTimeout::parse()
{
    emit conTimeout(text());
    return true;
}

TibboCmdConSetTimeout::TibboCmdConSetTimeout(const QString& value, TibboLink* config, bool autoStart)
    : TibboCmdSetValue(value, config, autoStart)
{
}

TibboCmdConGetProtocol::TibboCmdConGetProtocol(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

bool TibboCmdConGetProtocol::parse()
{
    emit protocol(text());
    return true;
}

TibboCmdConSetProtocol::TibboCmdConSetProtocol(const QString& value, TibboLink* config, bool autoStart)
    : TibboCmdSetValue(value, config, autoStart)
{
}

TibboCmdConGetRoutingMode::TibboCmdConGetRoutingMode(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

bool TibboCmdConGetRoutingMode::parse()
{
    emit routingMode(text());
    return true;
}

TibboCmdConSetRoutingMode::TibboCmdConSetRoutingMode(const QString& value, TibboLink* config, bool autoStart)
    : TibboCmdSetValue(value, config, autoStart)
{
}

TibboCmdSerGetFlowControl::TibboCmdSerGetFlowControl(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

bool TibboCmdSerGetFlowControl::parse()
{
    emit flowControl(text());
    return true;
}

TibboCmdSerSetFlowControl::TibboCmdSerSetFlowControl(const QString& value, TibboLink* config, bool autoStart)
    : TibboCmdSetValue(value, config, autoStart)
{
}

TibboCmdSerGetBaudRate::TibboCmdSerGetBaudRate(TibboLink* config)
    : TibboCmdNeedLogin(config, true)
{
}

bool TibboCmdSerGetBaudRate::parse()
{
    emit baudRate(text());
    return true;
}

// Given "3", it sends "SBR3" once the log-in has been accepted.
TibboCmdSerSetBaudRate::TibboCmdSerSetBaudRate(const QString& value, TibboLink* config, bool autoStart)
    : TibboCmdSetValue(value, config, autoStart)
{
}
