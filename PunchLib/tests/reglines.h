#pragma once

// Registration lines as the tests build them: the check digits, a device-87 line, and every field of a
// registration for comparing two of them.

#include "basislib.h"
#include "registration.h"

#include <QString>
#include <QVariantList>

inline QString hex2(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}
inline QString withCrc(const QString& text)
{
    return text + hex2(crc8all(text));
}
inline QString withBadCrc(const QString& text)
{
    return text + hex2(crc8all(text) ^ 0x5A);
}

// Device 87 without its check: 15.10.(yy)25 08:30:45, code 1A, media 11223344, terminal 5.
inline const QString line87 = QStringLiteral("25101508304501A000044332211000005");

inline QVariantList fields(const Registration& r)
{
    return {r.rowid(), r.ok(), r.manual(), r.logAct(), r.raw(), r.datetime(), r.code(), r.media(), r.id(), r.counter()};
}
