/*
 * Holds a start and an end time as a plain value, with setters that accept anything and leave
 * checking to valid().
 */
#pragma once

#include "replylib_global.h"

#include <QMetaType>
#include <QTime>

class QDataStream;

// One time span of a day type, to the minute.
class REPLYLIB_EXPORT DayTypeSpan
{
public:
    DayTypeSpan() = default;
    DayTypeSpan(quint8 fromHour, quint8 fromMinute, quint8 toHour, quint8 toMinute);
    DayTypeSpan(const QTime& from, const QTime& to);

    QTime from() const { return m_from; }
    QTime to() const { return m_to; }
    void setFrom(const QTime& from) { m_from = from; }
    void setTo(const QTime& to) { m_to = to; }

    // The order of the two times is not checked, so 22:00 to 06:00 is valid.
    bool valid() const { return validFrom() && validTo(); }
    bool validFrom() const { return m_from.isValid(); }
    bool validTo() const { return m_to.isValid(); }

private:
    // Midnight is spelled out because a default QTime is invalid; a new span is therefore valid.
    QTime m_from {0, 0};
    QTime m_to {0, 0};
};

REPLYLIB_EXPORT QDataStream& operator<<(QDataStream& stream, const DayTypeSpan& span);
REPLYLIB_EXPORT QDataStream& operator>>(QDataStream& stream, DayTypeSpan& span);

Q_DECLARE_METATYPE(DayTypeSpan)
