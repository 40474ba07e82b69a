/*
 * Holds a plain value, an ID with two spans, that can be copied freely, streamed and stored in a
 * QVariant.
 */
#pragma once

#include "daytypespan.h"
#include "replylib_global.h"

#include <QMetaType>

class QDataStream;
class QDebug;
class QTextStream;

// A day type of a terminal: its ID and two time spans of the day.
class REPLYLIB_EXPORT DayType
{
public:
    DayType() = default;
    DayType(quint8 id, const DayTypeSpan& from, const DayTypeSpan& to);

    quint8 id() const { return m_id; }
    void setId(quint8 id) { m_id = id; }
    DayTypeSpan from() const { return m_from; }
    // Despite its name this is the second span, not an end time: the first span ends at
    // from().to(), the second at to().to().
    DayTypeSpan to() const { return m_to; }
    void setFrom(const DayTypeSpan& from) { m_from = from; }
    void setTo(const DayTypeSpan& to) { m_to = to; }

    // Looks at the times alone; the ID plays no part, and a default-constructed day type already
    // passes.
    bool valid() const { return validFrom() && validTo(); }
    bool validFrom() const { return m_from.valid(); }
    bool validTo() const { return m_to.valid(); }

private:
    DayTypeSpan m_from;
    DayTypeSpan m_to;
    quint8 m_id = 0;
};

REPLYLIB_EXPORT QDataStream& operator<<(QDataStream& stream, const DayType& dayType);
REPLYLIB_EXPORT QDataStream& operator>>(QDataStream& stream, DayType& dayType);
REPLYLIB_EXPORT QTextStream& operator<<(QTextStream& stream, const DayType& dayType);
REPLYLIB_EXPORT QDebug operator<<(QDebug debug, const DayType& dayType);

Q_DECLARE_METATYPE(DayType)
