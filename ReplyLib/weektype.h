#pragma once

#include "replylib_global.h"

#include <QByteArray>
#include <QMetaType>

class QDataStream;
class QDebug;
class QTextStream;

// A week type of a terminal: its ID and the day-type ID of each day, in the order the terminal exchanges them.
class REPLYLIB_EXPORT WeekType
{
public:
    WeekType() = default;
    WeekType(quint8 id, quint8 day0, quint8 day1, quint8 day2, quint8 day3, quint8 day4, quint8 day5, quint8 day6);
    WeekType(quint8 id, const QByteArray& dayTypes);
    WeekType(const WeekType&) = default;
    WeekType& operator=(const WeekType&) = default;
    ~WeekType() = default;

    quint8 id() const { return m_id; }
    void setId(quint8 id) { m_id = id; }
    QByteArray dayTypes() const { return m_dayTypes; }
    void setDayTypes(const QByteArray& dayTypes) { m_dayTypes = dayTypes; }
    // The day type of day i; 0 for an index outside the array.
    quint8 dayType(int i) const;

private:
    quint8 m_id = 0;
    QByteArray m_dayTypes {7, '\0'};
};

REPLYLIB_EXPORT QDataStream& operator<<(QDataStream& stream, const WeekType& weekType);
REPLYLIB_EXPORT QDataStream& operator>>(QDataStream& stream, WeekType& weekType);
REPLYLIB_EXPORT QTextStream& operator<<(QTextStream& stream, const WeekType& weekType);
REPLYLIB_EXPORT QDebug operator<<(QDebug debug, const WeekType& weekType);

Q_DECLARE_METATYPE(WeekType)
