#pragma once

// The terminal's bytes as the tests write and expect them: control bytes, check bytes, fields of byte
// values, media IDs, and the text form of records.

#include "basislib.h"
#include "cmd.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <initializer_list>

inline const QByteArray SOH(1, Wire::SOH);
inline const QByteArray ACK(1, Wire::ACK);
inline const QByteArray NAK(1, Wire::NAK);
inline const QByteArray EOT(1, Wire::EOT);
inline const QByteArray ETX(1, Wire::ETX);

inline QByteArray withCheck(const QByteArray& bytes)
{
    return bytes + lrc(bytes);
}

// One byte for each value.
inline QByteArray fieldBytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes += char(v);
    return bytes;
}

// A media ID of its 7 ID bytes in display order, with the CRC in front.
inline QString mediaId(const QString& id14)
{
    return QStringLiteral("%1%2").arg(crc8(id14), 2, 16, QLatin1Char('0')).arg(id14).toUpper();
}

template<class T> QString text(const T& record)
{
    QString out;
    QTextStream stream(&out);
    stream << record;
    stream.flush();
    return out;
}
