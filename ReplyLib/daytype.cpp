/*
 * Streams a day type in binary and prints it for people. The binary form is the ID followed by the
 * two spans, each passed on to the span's own operators, so writer and reader must keep the same
 * order.
 */
#include "daytype.h"

#include <QDataStream>
#include <QDebug>
#include <QTextStream>

namespace {

// An invalid time comes out as an empty string.
QString hhmm(const QTime& time)
{
    return time.toString(QStringLiteral("hh:mm"));
}

} // namespace

DayType::DayType(quint8 id, const DayTypeSpan& from, const DayTypeSpan& to)
    : m_from(from)
    , m_to(to)
    , m_id(id)
{
}

QDataStream& operator<<(QDataStream& stream, const DayType& dayType)
{
    return stream << dayType.id() << dayType.from() << dayType.to();
}

QDataStream& operator>>(QDataStream& stream, DayType& dayType)
{
    quint8 id = 0;
    DayTypeSpan from, to;
    stream >> id >> from >> to;
    // The target is replaced as a whole even when reading failed, so callers must check the
    // stream's status before using it.
    dayType = DayType(id, from, to);
    return stream;
}

QTextStream& operator<<(QTextStream& stream, const DayType& dayType)
{
    return stream << "DayType " << uint(dayType.id()) << ": From " << hhmm(dayType.from().from()) << " To "
                  << hhmm(dayType.from().to()) << "; From " << hhmm(dayType.to().from()) << " To "
                  << hhmm(dayType.to().to());
}

QDebug operator<<(QDebug debug, const DayType& dayType)
{
    const QDebugStateSaver saver(debug);
    debug << "DayType" << uint(dayType.id()) << "From" << dayType.from().from() << "To" << dayType.from().to() << "From"
          << dayType.to().from() << "To" << dayType.to().to();
    return debug;
}
