/*
 * Check sums, display texts and date reading shared by code that talks to terminals and stores
 * their data. The public check sum functions turn text into Latin-1 bytes and hand them to one of
 * two CRC-8 loops or to a plain XOR. The text helpers build on hexDigits() and on name tables with
 * a fallback for unknown values. readDateTime() decodes newer QDateTime streams field by field, so
 * that a time zone this system does not know ends as a stream error.
 */
#include "basislib.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QStringList>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

const char Cr = '\x0D';

// 1-Wire (Dallas/Maxim) CRC-8: polynomial x^8 + x^5 + x^4 + 1, reflected (0x8C), initial 0.
quint8 crc8Maxim(const quint8* data, int size)
{
    quint8 crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        // The low bit leaves first: the single byte 0x80 is shifted down to 0x01 in seven steps,
        // and the eighth gives 0x8C.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x01) ? quint8((crc >> 1) ^ 0x8C) : quint8(crc >> 1);
    }
    return crc;
}

// CRC-8 with polynomial 0x07, initial 0, not reflected.
quint8 crc8Poly07(const quint8* data, int size)
{
    quint8 crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        // Here the high bit leaves first: the single byte 0x01 climbs to 0x80 in seven steps, and
        // the eighth gives 0x07.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0x07) : quint8(crc << 1);
    }
    return crc;
}

const quint8* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const quint8*>(bytes.constData());
}

QString nameOrUnknown(const char* const names[], int count, unsigned char value)
{
    // A value equal to count is already outside the table: weekday 7 of seven names gives "Unknown
    // (7)".
    if (value < count)
        return QCoreApplication::translate("BasisLib", names[value]);
    return QCoreApplication::translate("BasisLib", "Unknown (%1)").arg(value);
}

QTimeZone knownZone(const QString& id)
{
    const QByteArray name = id.toUtf8();
    return QTimeZone::isTimeZoneIdAvailable(name) ? QTimeZone(name) : QTimeZone();
}

// A zone as QTimeZone writes it: its name, or for a fixed offset a marker followed by name, offset and texts.
QTimeZone readTimeZone(QDataStream& stream)
{
    QString id;
    stream >> id;
    if (id != QLatin1String("OffsetFromUtc"))
        return knownZone(id);
    qint32 offset = 0;
    qint32 country = 0;
    QString name, abbreviation, comment;
    // All fields are read even when the name alone would do, so that the stream stands behind the
    // zone afterwards.
    stream >> id >> offset >> name >> abbreviation >> country >> comment;
    const QTimeZone zone = knownZone(id);
    return zone.isValid() ? zone : QTimeZone(offset);
}

} // namespace

char lrc(const QByteArray& bytes)
{
    char value = 0;
    for (char byte : bytes)
        value ^= byte;
    return value;
}

char lrc(const QString& text)
{
    return lrc(text.toLatin1());
}

char lrc(const QStringList& lines)
{
    char value = 0;
    // Each line counts as if a CR ended it: "1" and "2" give 0x31 ^ 0x0D ^ 0x32 ^ 0x0D = 0x03. An
    // empty list gives 0.
    for (const QString& line : lines)
        value ^= lrc(line) ^ Cr;
    return value;
}

// Returns 0 to 255, or -1 when the text is not exactly 14 hex digits; the wider return type keeps
// the two apart.
short crc8(const QString& hex14)
{
    const int digits = 14;
    const QByteArray text = hex14.toLatin1();
    if (text.size() != digits)
        return -1;
    for (char c : text) {
        // QByteArray::fromHex skips characters that are not hex digits, so they must be refused
        // before it. The cast matters because isxdigit is undefined for negative values other than
        // EOF.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return -1;
    }
    // The text shows the most significant byte first; the medium computes from the family code, the last byte.
    QByteArray rom = QByteArray::fromHex(text);
    std::reverse(rom.begin(), rom.end());
    return crc8Maxim(bytesOf(rom), rom.size());
}

// Takes the characters themselves as the bytes, not as hex digits: "12" is computed over 0x31 and
// 0x32.
short crc8all(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return crc8Maxim(bytesOf(bytes), bytes.size());
}

unsigned char crc8Vexa73(const QByteArray& bytes)
{
    return crc8Poly07(bytesOf(bytes), bytes.size());
}

unsigned char crc8Vexa73(const QString& text)
{
    return crc8Vexa73(text.toLatin1());
}

QString hexDigits(quint64 value, int digits)
{
    // digits is a minimum width: 10 with two digits gives "0A", while 0x1FF keeps all three.
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString lrcMismatchMsg(unsigned char calculated, unsigned char received)
{
    return QCoreApplication::translate("BasisLib", "LRC mismatch: calculated 0x%1, received 0x%2")
        .arg(hexDigits(calculated, 2), hexDigits(received, 2));
}

QString fmtUnknownResponse(char response)
{
    return QCoreApplication::translate("BasisLib", "Unknown response 0x%1")
        .arg(hexDigits(static_cast<unsigned char>(response), 2));
}

QString dowToString(unsigned char dow)
{
    static const char* const names[] = {QT_TRANSLATE_NOOP("BasisLib", "Sunday"),
        QT_TRANSLATE_NOOP("BasisLib", "Monday"), QT_TRANSLATE_NOOP("BasisLib", "Tuesday"),
        QT_TRANSLATE_NOOP("BasisLib", "Wednesday"), QT_TRANSLATE_NOOP("BasisLib", "Thursday"),
        QT_TRANSLATE_NOOP("BasisLib", "Friday"), QT_TRANSLATE_NOOP("BasisLib", "Saturday")};
    return nameOrUnknown(names, int(std::size(names)), dow);
}

QString langToString(unsigned char lang)
{
    // The language names as the terminals' own set-up shows them.
    static const char* const names[] = {"Magyar", "English", "Ellinika", "Srpski"};
    return nameOrUnknown(names, int(std::size(names)), lang);
}

QTextStream& operator<<(QTextStream& stream, const QStringList& lines)
{
    return stream << lines.join(QStringLiteral(" | "));
}

QDataStream& readDateTime(QDataStream& stream, QDateTime& dateTime)
{
    if (stream.version() < QDataStream::Qt_5_2)
        return stream >> dateTime;
    QDate date;
    QTime time;
    qint8 spec = Qt::LocalTime;
    stream >> date >> time >> spec;
    // Cleared first, so that the caller gets a null date and time if the zone or the spec cannot
    // be used.
    dateTime = QDateTime();
    switch (spec) {
    case Qt::LocalTime:
    case Qt::UTC:
        dateTime = QDateTime(date, time, Qt::TimeSpec(spec));
        return stream;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        stream >> offset;
        dateTime = QDateTime(date, time, Qt::OffsetFromUTC, offset);
        return stream;
    }
    case Qt::TimeZone: {
        const QTimeZone zone = readTimeZone(stream);
        if (zone.isValid()) {
            dateTime = QDateTime(date, time, zone);
            return stream;
        }
        break;
    }
    default:
        break;
    }
    stream.setStatus(QDataStream::ReadCorruptData);
    return stream;
}
