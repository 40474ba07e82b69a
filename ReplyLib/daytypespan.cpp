/*
 * Builds a span from numbers or times and streams it as two QTime values, start first.
 */
#include "daytypespan.h"

#include <QDataStream>

// Out-of-range numbers are not refused here: hour 24 gives an invalid QTime, which valid() then
// reports.
DayTypeSpan::DayTypeSpan(quint8 fromHour, quint8 fromMinute, quint8 toHour, quint8 toMinute)
    : m_from(fromHour, fromMinute)
    , m_to(toHour, toMinute)
{
}

DayTypeSpan::DayTypeSpan(const QTime& from, const QTime& to)
    : m_from(from)
    , m_to(to)
{
}

QDataStream& operator<<(QDataStream& stream, const DayTypeSpan& span)
{
    return stream << span.from() << span.to();
}

QDataStream& operator>>(QDataStream& stream, DayTypeSpan& span)
{
    QTime from, to;
    stream >> from >> to;
    span = DayTypeSpan(from, to);
    return stream;
}
