#include "cmdonline.h"

#include "basislib.h"
#include "logtext.h"

namespace {

// Bytes that never form a block are not kept beyond this; a real block is far smaller.
constexpr int maxRecvBytes = 64 * 1024;

QString ctl(char byte)
{
    return QString(QLatin1Char(byte));
}

} // namespace

CmdOnLine::CmdOnLine(QIODevice* device, bool check)
    : Cmd(device, false, true, true, true)
    // The alternation binds SOH to the first letter only: a "U" or a "v" anywhere opens a block too.
    , liveStart(QLatin1Char('(') + ctl(SOH) + QStringLiteral("S|U)"))
    , blockStart(QLatin1Char('(') + ctl(SOH) + QStringLiteral("V|v)"))
    , blockPattern(QLatin1Char('(') + ctl(STX) + QStringLiteral(".+") + ctl(ETX) + QStringLiteral(".)"))
    , check(check)
{
    liveStart.setMinimal(true);
    blockStart.setMinimal(true);
    blockPattern.setMinimal(true);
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
    LOG_WRITE(LogDebug, QString(), QStringLiteral("Online, appending: ") + hexText(arr));
    arrRecv.append(arr);
    LOG_WRITE(LogDebug, QString(), QStringLiteral("arrRecv = ") + hexText(arrRecv));
    if (arrRecv.size() > maxRecvBytes) {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("arrRecv too long, discarding"));
        restart();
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
    // Framing works on bytes: Latin-1 gives one character per byte.
    const QString text = latin1(arrRecv);
    const bool live = liveStart.indexIn(text) >= 0;
    const bool buffer = blockStart.indexIn(text) >= 0;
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

bool CmdOnLine::processData()
{
    tmrStop();
    LOG_WRITE(LogDebug, QString(), QStringLiteral("processData"));
    const QString text = latin1(arrRecv);
    const int pos = blockPattern.indexIn(text);
    if (pos < 0) {
        tmrStart();
        return true;
    }
    const int length = blockPattern.matchedLength();
    const char received = arrRecv.at(pos + length - 1);
    const QStringList lines = text.mid(pos + 1, length - 3).split(QLatin1Char(CR), Qt::SkipEmptyParts);
    if (check && lrc(lines) != received) {
        send(QByteArray(1, NAK));
    } else {
        send(QByteArray(1, ACK));
        emit sigRegs(lines, bufferBlock);
    }
    restart();
    return false;
}

void CmdOnLine::restart()
{
    LOG_WRITE(LogDebug, QString(), QStringLiteral("Restart; arrRecv cleanup, setting _inProgress to false"));
    arrRecv.clear();
    _inProgress = false;
    bufferBlock = false;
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
    restart();
}

void CmdOnLine::ignoreRegsChange(bool val)
{
    ignoreRegs = val;
}
