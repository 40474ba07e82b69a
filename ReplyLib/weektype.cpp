/*
 * Builds, reads, streams and prints a week type. The day list keeps the length it was given, so
 * the loops run to its size rather than to seven, and the data stream carries that length with the
 * bytes.
 */
#include "weektype.h"

#include <QDataStream>
#include <QDebug>
#include <QTextStream>

WeekType::WeekType(quint8 id, quint8 day0, quint8 day1, quint8 day2, quint8 day3, quint8 day4, quint8 day5, quint8 day6)
    : m_id(id)
{
    const char days[] = {char(day0), char(day1), char(day2), char(day3), char(day4), char(day5), char(day6)};
    // The explicit length keeps zero day types, which would end a C string.
    m_dayTypes = QByteArray(days, int(sizeof days));
}

WeekType::WeekType(quint8 id, const QByteArray& dayTypes)
    : m_id(id)
    , m_dayTypes(dayTypes)
{
}

quint8 WeekType::dayType(int i) const
{
    return i >= 0 && i < m_dayTypes.size() ? quint8(m_dayTypes.at(i)) : 0;
}

QDataStream& operator<<(QDataStream& stream, const WeekType& weekType)
{
    return stream << weekType.id() << weekType.dayTypes();
}

QDataStream& operator>>(QDataStream& stream, WeekType& weekType)
{
    quint8 id = 0;
    QByteArray dayTypes;
    stream >> id >> dayTypes;
    // Replaces weekType even if the stream has failed, so callers check the stream's status.
    weekType = WeekType(id, dayTypes);
    return stream;
}

QTextStream& operator<<(QTextStream& stream, const WeekType& weekType)
{
    stream << "WeekType " << uint(weekType.id()) << ": ";
    for (int i = 0; i < weekType.dayTypes().size(); ++i)
        stream << uint(weekType.dayType(i)) << ' ';
    return stream;
}

QDebug operator<<(QDebug debug, const WeekType& weekType)
{
    // Puts the caller's format settings back on return.
    const QDebugStateSaver saver(debug);
    debug << "WeekType" << uint(weekType.id());
    for (int i = 0; i < weekType.dayTypes().size(); ++i)
        debug << uint(weekType.dayType(i));
    return debug;
}
