#pragma once

// Check bytes of the terminal protocol, CRC-8 values of media IDs and records, failure texts and
// display names. Stateless; callable from any thread. The terminal simulator links the same code,
// so there is exactly one definition of every algorithm.

#include "basislib_global.h"
#include "wire.h"

#include <QString>

class QByteArray;
class QDataStream;
class QDateTime;
class QStringList;
class QTextStream;

// XOR of the bytes, starting from 0.
BASISLIB_EXPORT char lrc(const QByteArray& bytes);
// lrc of the text's Latin-1 bytes.
BASISLIB_EXPORT char lrc(const QString& text);
// XOR over every line's Latin-1 bytes, each line followed by CR, in the order given.
BASISLIB_EXPORT char lrc(const QStringList& lines);

// 1-Wire CRC-8 of a media ID given as 14 hex digits, most significant byte first (display order);
// -1 when the text is not exactly 14 hex digits.
BASISLIB_EXPORT short crc8(const QString& hex14);
// 1-Wire CRC-8 over the text's Latin-1 bytes in order.
BASISLIB_EXPORT short crc8all(const QString& text);
// CRC-8 (polynomial 0x07, initial 0, not reflected) of the device-73 records.
BASISLIB_EXPORT unsigned char crc8Vexa73(const QByteArray& bytes);
BASISLIB_EXPORT unsigned char crc8Vexa73(const QString& text);

// Failure texts of a command (translatable: they reach the clients).
BASISLIB_EXPORT QString lrcMismatchMsg(unsigned char calculated, unsigned char received);
BASISLIB_EXPORT QString fmtUnknownResponse(char response);

// Display names: day of week as the terminal reports it (Sunday 0, Monday 1 ... Saturday 6) and the
// terminal's language code (0 to 3); other values give "Unknown (n)".
BASISLIB_EXPORT QString dowToString(unsigned char dow);
BASISLIB_EXPORT QString langToString(unsigned char lang);

// Writes the lines joined with " | " (one log line for a multi-line reply).
BASISLIB_EXPORT QTextStream& operator<<(QTextStream& stream, const QStringList& lines);

// Reads a QDateTime written by Qt's own data-stream operator, for records that come from outside. Qt's reader
// accepts any time-zone name (and then crashes writing the value out again when the zone is not valid); here
// a zone must be one this system knows or a plain UTC offset, an unknown time spec is refused, and either
// refusal leaves a null date-time and the stream's status ReadCorruptData.
BASISLIB_EXPORT QDataStream& readDateTime(QDataStream& stream, QDateTime& dateTime);
