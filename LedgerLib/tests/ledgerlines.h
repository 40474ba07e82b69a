#pragma once

// Registration lines for the tests, the probe and the benchmark.

#include "registrationlist.h"

namespace LedgerTest {

// A devices-8x line of 5 March (year digit 4) 07:08, code 1, terminal 3, whose media ID is n in hex:
// the media IDs tell the lines apart and give their order.
inline QString rawLine(int n)
{
    return QStringLiteral("050340708") + QLatin1Char('1')
        + QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('3');
}

inline int lineNumber(const QString& raw)
{
    return raw.mid(10, 8).toInt(nullptr, 16);
}

inline RegistrationList regList(int first, int count)
{
    RegistrationList list;
    for (int n = first; n < first + count; ++n)
        list.append(Registration(rawLine(n), -1));
    return list;
}

} // namespace LedgerTest
