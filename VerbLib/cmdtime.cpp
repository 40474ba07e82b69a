/*
 * Sends the current local time with its LRC appended, and finishes when the terminal acknowledges
 * it.
 */
#include "cmdtime.h"

#include "basislib.h"

#include <QDateTime>

CmdTime::CmdTime(QIODevice* device)
    : Cmd(device, false, true, true, true)
{
}

QString CmdTime::name() const
{
    return QStringLiteral("CmdTime");
}

QString CmdTime::cmdString() const
{
    return QStringLiteral("D");
}

QByteArray CmdTime::timeText(const QDateTime& when)
{
    const auto field = [&when](const char* format) { return when.toString(QLatin1String(format)).toLatin1(); };
    const QByteArray seconds = field("ss");
    // Tuesday 5 March 2024, 14:07:39 gives 05, 3, 03, 9, 24, 2, 14:07, sent as "05303924214:07".
    // Qt numbers Sunday 7, which the modulo turns into 0.
    return field("dd") + seconds[0] + field("MM") + seconds[1] + field("yy")
        + QByteArray::number(when.date().dayOfWeek() % 7) + field("hh:mm");
}

bool CmdTime::cmdSendData()
{
    const QByteArray text = timeText(QDateTime::currentDateTime());
    send(text + lrc(text));
    return true;
}

bool CmdTime::processData()
{
    if (acknowledged())
        finish();
    return false;
}
