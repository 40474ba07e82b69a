/*
 * Implements the device-73 commands on top of a shared time-out rule: while wake-ups are enabled,
 * silence leads to a wake-up request before it counts as a time-out. The status command gathers
 * text until it has enough to judge, the no-data commands end on sending, and the time command
 * ends on an acknowledgement.
 */
#include "cmdvexa73.h"

#include "basislib.h"
#include "logtext.h"

#include <QDateTime>
#include <QTimer>

namespace {

constexpr int blockTimeoutMs = 1000;
// The status reply is judged on this many characters.
constexpr int statusChars = 51;
constexpr int statusMinLines = 3;

} // namespace

CmdVexa73::CmdVexa73(QIODevice* device, bool wakeUpEnabled)
    : Cmd(device, false, false, false, false)
    , firstExpiry(wakeUpEnabled)
    , wakeUpEnabled(wakeUpEnabled)
{
    recvTimer()->setInterval(blockTimeoutMs);
}

int CmdVexa73::cmdDataBlockTimeout() const
{
    return blockTimeoutMs;
}

// The receive timer keeps running after a wake-up request, so the next expiry follows one block time-out
// later unless the woken device answers.
void CmdVexa73::tmrRecvTimeout()
{
    if (wakeUpEnabled) {
        if (firstExpiry) {
            firstExpiry = false;
            setRetrying(true); // the restarted command is not a new start for the terminal
        }
        // Expiries 1 to 10 each ask for a wake-up; the eleventh falls through to the base class as
        // an ordinary time-out.
        if (wakeUps < maxWakeUps) {
            ++wakeUps;
            LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" retry %1").arg(wakeUps));
            restartDeadline();
            emit sigWakeUpNeeded(this);
            return;
        }
    }
    Cmd::tmrRecvTimeout();
}

CmdStatusVexa73::CmdStatusVexa73(QIODevice* device, QUuid clientId, bool wakeUpEnabled, bool forced)
    : CmdVexa73(device, wakeUpEnabled)
    , client(clientId)
    , isForced(forced)
{
}

QString CmdStatusVexa73::name() const
{
    return isForced ? QStringLiteral("CmdPing") : QStringLiteral("CmdStatus");
}

QString CmdStatusVexa73::cmdString() const
{
    return QStringLiteral("S");
}

bool CmdStatusVexa73::processData()
{
    // Status lines are text for people: UTF-8.
    const QString text = utf8(arrRecv);
    // Counts decoded characters, not bytes, so a multi-byte UTF-8 character counts once.
    if (text.size() < statusChars)
        return true;
    const QStringList parts = text.left(statusChars).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (parts.size() < statusMinLines)
        return true;
    // Filled before the signal, so that a directly connected slot can already read the lines.
    lines = parts;
    emit sigCmdFinish(this, client);
    finish();
    return false;
}

bool CmdNoDataVexa73::cmdSend()
{
    Cmd::cmdSend();
    // Finishes without waiting for a reply, whatever the base send returned.
    finish();
    return false;
}

QString CmdPackVexa73::name() const
{
    return QStringLiteral("CmdPack");
}

QString CmdPackVexa73::cmdString() const
{
    return QStringLiteral("P");
}

QString CmdTimeVexa73::name() const
{
    return QStringLiteral("CmdTime");
}

QString CmdTimeVexa73::cmdString() const
{
    return QStringLiteral("T");
}

QByteArray CmdTimeVexa73::timeText(const QDateTime& when)
{
    // 2024 gives "00" and 2027 gives "03"; 5 March 2027, 14:07:39 becomes "030305140739".
    const QString text = QStringLiteral("%1").arg(when.date().year() % 4, 2, 10, QLatin1Char('0'))
        + when.toString(QStringLiteral("MMddHHmmss"));
    // The "54" enters the check value but is not part of the returned text.
    const unsigned char check = crc8Vexa73(QStringLiteral("54") + text);
    // Padding keeps the length at 14: a check value of 10 becomes "0A".
    return text.toLatin1() + QByteArray::number(check, 16).rightJustified(2, '0').toUpper();
}

bool CmdTimeVexa73::cmdSendData()
{
    send(timeText(QDateTime::currentDateTime()));
    return true;
}

bool CmdTimeVexa73::processData()
{
    if (acknowledged())
        finish();
    return false;
}
