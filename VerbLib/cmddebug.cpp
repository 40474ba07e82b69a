#include "cmddebug.h"

#include "basislib.h"
#include "logtext.h"

using namespace Wire;

namespace {

// SOH "d" STX, at least one character, ETX and the check byte; greedy, so the ETX found is the last one
// that has a byte after it.
QRegExp replyPattern()
{
    QRegExp pattern(QLatin1String("(") + QLatin1Char(SOH) + QLatin1Char('d') + QLatin1Char(STX) + QLatin1String(".+")
        + QLatin1Char(ETX) + QLatin1String(".)"));
    pattern.setMinimal(false);
    return pattern;
}

} // namespace

CmdDebug::CmdDebug(QIODevice* device, QUuid clientId)
    : Cmd(device, false, true, true, true)
    , client(clientId)
    , reply(replyPattern())
{
}

QString CmdDebug::name() const
{
    return QStringLiteral("CmdDebug");
}

QString CmdDebug::cmdString() const
{
    return QStringLiteral("d");
}

bool CmdDebug::processData()
{
    // One character per byte, so that positions in the text are positions in the bytes.
    const int start = reply.indexIn(latin1(arrRecv));
    if (start < 0)
        return true;
    const int textStart = start + 3;
    const int etx = start + reply.matchedLength() - 2;
    const char received = arrRecv.at(etx + 1);
    // The check byte may itself be a CR: the last CR is looked for before the ETX. A text without any CR
    // is covered up to the ETX.
    const int lastCr = arrRecv.lastIndexOf(CR, etx - 1);
    const int covered = lastCr >= textStart ? lastCr + 1 - textStart : etx - textStart;
    const int textLength = lastCr >= textStart ? lastCr - textStart : covered;
    const char calculated = lrc(arrRecv.mid(textStart, covered));
    if (calculated != received) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" LRC mismatch"));
        fail(QStringLiteral("LRC mismatch"), true);
        return false;
    }
    // The read-out is text for people.
    text = utf8(arrRecv.mid(textStart, textLength));
    send(QByteArray(1, ACK));
    emit sigCmdFinish(this, client);
    finish();
    return false;
}
