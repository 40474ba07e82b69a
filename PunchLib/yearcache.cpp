#include "yearcache_p.h"

#include <QDateTime>

#include <utility>

YearCache::YearCache(Clock clock)
    : m_clock(std::move(clock))
{
}

YearCache::YearCache()
    : YearCache(&QDateTime::currentMSecsSinceEpoch)
{
}

int YearCache::year()
{
    const qint64 msecs = m_clock();
    // Rounded down, also before 1970, so that a clock set back is another second as well.
    const qint64 second = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    if (second != m_second) {
        m_second = second;
        m_year = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).date().year();
    }
    return m_year;
}
