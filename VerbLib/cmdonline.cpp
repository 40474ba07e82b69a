#include "cmdonline.h"

#include "basislib.h"
#include "logtext.h"

#include <QTimer>

#include <utility>

using namespace Wire;

namespace {

// Bytes that never form a block are not kept beyond this; a real block is far smaller.
constexpr int maxRecvBytes = 64 * 1024;
// The debug line of all collected bytes shows no more than this many of them.
constexpr int maxLoggedBytes = 128;

QString shownBytes(const QByteArray& bytes)
{
    if (bytes.size() <= maxLoggedBytes)
        return QString::fromLatin1(bytes.toHex());
    return QString::fromLatin1(bytes.left(maxLoggedBytes).toHex()) + QStringLiteral("... (%1 bytes)").arg(bytes.size());
}

} // namespace

CmdOnLine::CmdOnLine(QIODevice* device, bool check)
    : Cmd(device, false, true, true, true)
    , check(check)
    , m_storeAnswer(new QTimer(this))
{
    m_storeAnswer->setSingleShot(true);
    m_storeAnswer->setTimerType(Qt::PreciseTimer);
    m_storeAnswer->setInterval(StoreAnswerMs);
    connect(m_storeAnswer, &QTimer::timeout, this, &CmdOnLine::storeOverdue);
}

QString CmdOnLine::name() const
{
    return QStringLiteral("CmdOnLine");
}

QString CmdOnLine::cmdString() const
{
    return QStringLiteral("CmdOnLine");
}

void CmdOnLine::newData(QByteArray arr)
{
    if (!onLine) {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("Not online"));
        return;
    }
    if (m_awaitingAnswer) {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("Awaiting the store's answer, holding: ") + hexText(arr));
        m_heldBytes.append(arr);
        // Only a flood outgrows the cap; what it pushes out could never form a block.
        if (m_heldBytes.size() > maxRecvBytes)
            m_heldBytes.remove(0, m_heldBytes.size() - maxRecvBytes);
        return;
    }
    LOG_WRITE(LogDebug, QString(), QStringLiteral("Online, appending: ") + hexText(arr));
    arrRecv.append(arr);
    LOG_WRITE(LogDebug, QString(), QStringLiteral("arrRecv = ") + shownBytes(arrRecv));
    if (arrRecv.size() > maxRecvBytes && !capReceived()) {
        tmrStop();
        return;
    }
    tmrStart();
    if (_inProgress) {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("_inProgress"));
        processData();
        return;
    }
    LOG_WRITE(LogDebug, QString(), QStringLiteral("!_inProgress"));
    bool live = false;
    bool buffer = false;
    scanOpening(live, buffer);
    if (!live && !buffer) {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("arrRecv doesn't contain SOH V|v nor SOH S|U"));
        return;
    }
    LOG_WRITE(LogDebug, QString(), QStringLiteral("arrRecv contains SOH V|v or SOH S|U"));
    if (ignoreRegs) {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("Maintenance mode. Ignoring registrations."));
        emit sigRegsIgnored(this);
        send(QByteArray(1, NAK));
        restart();
        tmrStop();
        return;
    }
    LOG_WRITE(LogDebug, QString(), QStringLiteral("Not ignoring regs, setting _inProgress to true and sending ACK"));
    _inProgress = true;
    bufferBlock = buffer;
    if (buffer)
        send(QByteArray(1, ACK));
    // A device server forwards a whole block in one packet, so the opening chunk may already hold it.
    processData();
}

// A terminal that gave up a block sends the next one from its opening SOH: noise before it, however
// long, must not take the new block down with it.
bool CmdOnLine::capReceived()
{
    LOG_WRITE(LogDebug, QString(), QStringLiteral("arrRecv too long, discarding"));
    const int lastSoh = arrRecv.lastIndexOf(SOH);
    const QByteArray tail
        = lastSoh >= 0 && arrRecv.size() - lastSoh <= maxRecvBytes ? arrRecv.mid(lastSoh) : QByteArray();
    restart();
    arrRecv = tail;
    return !arrRecv.isEmpty();
}

void CmdOnLine::scanOpening(bool& live, bool& buffer)
{
    char previous = m_openingScanned > 0 ? arrRecv.at(m_openingScanned - 1) : '\0';
    for (; m_openingScanned < arrRecv.size(); ++m_openingScanned) {
        const char byte = arrRecv.at(m_openingScanned);
        live = live || byte == 'U' || (previous == SOH && byte == 'S');
        buffer = buffer || byte == 'v' || (previous == SOH && byte == 'V');
        previous = byte;
    }
}

// The block is searched in all the bytes collected, those before its opening included.
bool CmdOnLine::scanBlock()
{
    for (; m_blockScanned < arrRecv.size() && m_etx < 0; ++m_blockScanned) {
        const char byte = arrRecv.at(m_blockScanned);
        if (m_stx < 0 && byte == STX)
            m_stx = m_blockScanned;
        else if (m_stx >= 0 && byte == ETX && m_blockScanned >= m_stx + 2)
            m_etx = m_blockScanned;
    }
    return m_etx >= 0 && m_etx + 1 < arrRecv.size();
}

bool CmdOnLine::processData()
{
    tmrStop();
    LOG_WRITE(LogDebug, QString(), QStringLiteral("processData"));
    if (!scanBlock()) {
        tmrStart();
        return true;
    }
    const char received = arrRecv.at(m_etx + 1);
    const QStringList lines
        = latin1(arrRecv.mid(m_stx + 1, m_etx - m_stx - 1)).split(QLatin1Char(CR), Qt::SkipEmptyParts);
    const bool accepted = !check || lrc(lines) == received;
    if (accepted && m_answerAfterStore) {
        // The block stays open, so that no command comes between it and its answer. The answer may come
        // from within sigRegs (a block without registrations needs no store).
        m_awaitingAnswer = true;
        m_storeAnswer->start();
        emit sigRegs(lines, bufferBlock);
        return false;
    }
    send(QByteArray(1, accepted ? ACK : NAK));
    if (accepted)
        emit sigRegs(lines, bufferBlock);
    restart();
    return false;
}

void CmdOnLine::answerStored(bool stored)
{
    if (!m_awaitingAnswer) {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("No block awaits the store's answer"));
        return;
    }
    send(QByteArray(1, stored ? ACK : NAK));
    resumeAfterAnswer();
}

void CmdOnLine::storeOverdue()
{
    send(QByteArray(1, NAK));
    emit sigStoreOverdue();
    resumeAfterAnswer();
}

void CmdOnLine::resumeAfterAnswer()
{
    const QByteArray held = std::exchange(m_heldBytes, QByteArray());
    restart();
    if (!held.isEmpty())
        newData(held);
}

void CmdOnLine::restart()
{
    LOG_WRITE(LogDebug, QString(), QStringLiteral("Restart; arrRecv cleanup, setting _inProgress to false"));
    arrRecv.clear();
    m_openingScanned = 0;
    m_blockScanned = 0;
    m_stx = -1;
    m_etx = -1;
    _inProgress = false;
    bufferBlock = false;
    m_awaitingAnswer = false;
    m_heldBytes.clear();
    m_storeAnswer->stop();
}

void CmdOnLine::tmrRecvTimeout()
{
    LOG_WRITE(LogDebug, QString(), QStringLiteral("Timeout"));
    restart();
    tmrStop();
}

void CmdOnLine::onLineChange(bool online)
{
    if (online == onLine)
        return;
    onLine = online;
    // A command admitted just before the block opened takes the line now: the block is refused before
    // the command's first byte, as if the store had not answered in time.
    if (m_awaitingAnswer) {
        storeOverdue();
        return;
    }
    restart();
}

void CmdOnLine::ignoreRegsChange(bool val)
{
    ignoreRegs = val;
}
