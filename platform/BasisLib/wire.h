#pragma once

// The terminal protocol's control bytes and the hex texts of its frames, for the commands, the terminal
// simulators and the tests alike.

#include "basislib_global.h"

#include <QString>

class QByteArray;

namespace Wire {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CR = 0x0D;

} // namespace Wire

// The value in upper-case hex, with leading zeros up to the given number of digits.
BASISLIB_EXPORT QString hexDigits(quint64 value, int digits);
// The bytes as lower-case hex digits, for the debug log.
BASISLIB_EXPORT QString hexText(const QByteArray& bytes);
