/*
 * Converts day types and week types to and from nine offset field bytes. The two get classes share
 * the framing, check and acknowledgement in CmdTypeGet and only turn the decoded values into their
 * own type. The set classes validate an element when it is stored and leave a refusal if it cannot
 * be sent; CmdTypeSet then frames whatever fields() returns. That method does no checking of its
 * own, so the setters must keep their checks in step with it.
 */
#include "cmddaytype.h"

#include "basislib.h"

using namespace Wire;

namespace {

constexpr int fieldCount = 9;
constexpr char fieldOffset = 0x30;

} // namespace

CmdTypeGet::CmdTypeGet(QIODevice* device)
    : Cmd(device, false, true, true, true)
{
}

// The 9 field bytes, ETX at index 9, and the check byte over the field bytes (the ETX not covered).
bool CmdTypeGet::processData()
{
    // EOT comes in place of an element, so it is tested before the length check, which would go on
    // waiting for eleven bytes.
    if (arrRecv.at(0) == EOT) {
        fail(Reason::EndOfList, tr("EOT"));
        return false;
    }
    // Until the reply is whole; a reply whose first ETX is elsewhere never is, and times out.
    if (arrRecv.size() < fieldCount + 2 || arrRecv.indexOf(ETX) != fieldCount)
        return true;
    const QByteArray fields = arrRecv.left(fieldCount);
    const char received = arrRecv.at(fieldCount + 1);
    const char computed = lrc(fields);
    if (computed != received) {
        send(QByteArray(1, NAK));
        fail(lrcMismatchMsg(uchar(computed), uchar(received)), true);
        return false;
    }
    send(QByteArray(1, ACK));
    QByteArray values = fields;
    // The arithmetic wraps within one byte, so the sign of char does not matter: 0x47 becomes 23,
    // and 0xFF becomes 0xCF, which quint8 reads as 207.
    for (char& value : values)
        value = char(value - fieldOffset);
    // The typed result goes out before finish, while the command has not yet ended.
    decoded(values);
    finish();
    return false;
}

QString CmdDayTypeGet::name() const
{
    return QStringLiteral("CmdDayTypeGet");
}

QString CmdDayTypeGet::cmdString() const
{
    return QStringLiteral("v");
}

void CmdDayTypeGet::decoded(const QByteArray& fields)
{
    const auto at = [&fields](int i) { return quint8(fields.at(i)); };
    emit sigCmdFinish(
        this, DayType(at(0), DayTypeSpan(at(1), at(2), at(3), at(4)), DayTypeSpan(at(5), at(6), at(7), at(8))));
}

QString CmdWeekTypeGet::name() const
{
    return QStringLiteral("CmdWeekTypeGet");
}

QString CmdWeekTypeGet::cmdString() const
{
    return QStringLiteral("w");
}

// The ninth field is a spare that the terminal fills as it likes.
void CmdWeekTypeGet::decoded(const QByteArray& fields)
{
    emit sigCmdFinish(this, WeekType(quint8(fields.at(0)), fields.mid(1, 7)));
}

CmdTypeSet::CmdTypeSet(QIODevice* device)
    : Cmd(device, false, true, true, true)
{
}

bool CmdTypeSet::cmdSendData()
{
    QByteArray frame = fields();
    for (char& byte : frame)
        byte = char(byte + fieldOffset);
    // ETX is added after the loop so that it is not shifted itself, and before the check byte,
    // which covers it here, unlike in the reply that CmdTypeGet reads.
    frame += ETX;
    send(frame + lrc(frame));
    return true;
}

bool CmdTypeSet::processData()
{
    // Only "1" is explained as an index out of range; another character passed to this handler is
    // reported as unknown.
    return processResult(
        [this](char result) -> Failure { return result == '1' ? outOfRangeText() : fmtUnknownResponse(result); });
}

CmdDayTypeSet::CmdDayTypeSet(QIODevice* device, const DayType& dt)
    : CmdTypeSet(device)
{
    setDayType(dt);
}

QString CmdDayTypeSet::name() const
{
    return QStringLiteral("CmdDayTypeSet");
}

void CmdDayTypeSet::setDayType(const DayType& dt)
{
    // The value is stored even when it is refused. Each call sets the refusal anew, so a good
    // value clears an earlier one. An id of 207 still fits (207 + 48 = 255), 208 does not.
    dayType = dt;
    if (dt.id() > maxField)
        setRefusal(tr("Day type index %1 does not fit its field (at most %2)").arg(dt.id()).arg(maxField));
    else if (!dt.valid())
        setRefusal(tr("Day type %1 has a time that is not valid").arg(dt.id()));
    else
        setRefusal({});
}

QString CmdDayTypeSet::cmdString() const
{
    return QStringLiteral("t");
}

// The id, then hour and minute of the start and end of the first span, then of the second.
QByteArray CmdDayTypeSet::fields() const
{
    // Id 2 with spans 8:00 to 12:00 and 13:00 to 17:30 gives 2, 8, 0, 12, 0, 13, 0, 17, 30; from()
    // and to() of the day type are whole spans, each with its own two times.
    QByteArray values(1, char(dayType.id()));
    for (const DayTypeSpan& span : {dayType.from(), dayType.to()}) {
        for (const QTime& time : {span.from(), span.to()}) {
            values += char(time.hour());
            values += char(time.minute());
        }
    }
    return values;
}

QString CmdDayTypeSet::outOfRangeText() const
{
    return tr("Day type index %1 out of range").arg(dayType.id());
}

CmdWeekTypeSet::CmdWeekTypeSet(QIODevice* device, const WeekType& wt)
    : CmdTypeSet(device)
{
    setWeekType(wt);
}

QString CmdWeekTypeSet::name() const
{
    return QStringLiteral("CmdWeekTypeSet");
}

void CmdWeekTypeSet::setWeekType(const WeekType& wt)
{
    weekType = wt;
    // The local copy keeps the iterator tooBig valid until it is read below. The quint8 cast
    // matters where char is signed: 210 would otherwise compare as negative and pass.
    const QByteArray days = wt.dayTypes();
    const auto tooBig = std::find_if(days.begin(), days.end(), [](char day) { return quint8(day) > maxField; });
    if (wt.id() > maxField)
        setRefusal(tr("Week type index %1 does not fit its field (at most %2)").arg(wt.id()).arg(maxField));
    else if (days.size() != 7)
        setRefusal(tr("Week type %1 has %2 day types instead of 7").arg(wt.id()).arg(days.size()));
    else if (tooBig != days.end())
        setRefusal(tr("Week type %1: day type %2 does not fit its field (at most %3)")
                       .arg(wt.id())
                       .arg(quint8(*tooBig))
                       .arg(maxField));
    else
        setRefusal({});
}

QString CmdWeekTypeSet::cmdString() const
{
    return QStringLiteral("u");
}

// The id, the day type of each weekday, and a spare "0".
QByteArray CmdWeekTypeSet::fields() const
{
    // One id, seven days and the spare make nine bytes only because setWeekType refuses any other
    // number of days.
    return char(weekType.id()) + weekType.dayTypes() + char(0);
}

QString CmdWeekTypeSet::outOfRangeText() const
{
    return tr("Week type index %1 out of range").arg(weekType.id());
}
