#pragma once

#include "punchlib_global.h"

#include <QtGlobal>

#include <functional>
#include <limits>

// The local year, looked up again only when the clock has moved on to another second. A lookup of the local
// date makes the C library check the time-zone file, and the parsers need the year for every line they read;
// the clock itself is UTC and costs no such check. The year still turns at the local New Year, a second late
// at most.
class PUNCHLIB_AUTOTEST_EXPORT YearCache
{
public:
    // Milliseconds since the epoch, UTC.
    using Clock = std::function<qint64()>;

    explicit YearCache(Clock clock);
    YearCache();

    int year();

private:
    Clock m_clock;
    qint64 m_second = std::numeric_limits<qint64>::min();
    int m_year = 0;
};
