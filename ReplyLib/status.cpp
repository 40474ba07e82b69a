/*
 * Turns a terminal's status reply, given as lines, into version, clock, counters and serial
 * number, and writes the result in binary, text and debug form. The number of lines alone selects
 * the layout: three to five go to parseVexa73, six or more to parseLong, and fewer fail. The long
 * layout is checked against patterns that the constructors prepare before parsing. Fields are
 * stored as they are read, so a failed parse can leave some of them changed, and the returned
 * result has to be checked first.
 */
#include "status.h"

#include "basislib.h"

#include <QDataStream>
#include <QDebug>
#include <QTextStream>

namespace {

// Runs of spaces count as one separator, and a blank line gives an empty list, so callers check
// the size before taking a word.
QStringList words(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A decimal part of the device-73 clock; -1 when it is not a number, which makes the date-time invalid.
int decimalOrInvalid(const QString& part)
{
    bool ok = false;
    const int value = part.toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

// Local date and time; an impossible date or time makes it invalid (QDateTime alone would take midnight instead).
QDateTime localDateTime(const QDate& date, const QTime& time)
{
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::LocalTime) : QDateTime();
}

// An invalid date-time gives an empty string.
QString dateTimeText(const QDateTime& datetime)
{
    return datetime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

Status::Status()
{
    initRegExp();
}

Status::Status(const QStringList& lines)
{
    initRegExp();
    parse(lines);
}

void Status::initRegExp()
{
    // Pattern values index this table, so its order must follow that enum.
    static const char* const patterns[PatternCount] = {
        R"((V +.+))",
        R"((T +.+))",
        R"((\d\d\.\d\d\.\d\d\d\d\d\:\d\d\:\d\d))",
        R"((S +\d+))",
        R"((R +\d+))",
        R"((F +\d+))",
        R"((D +\d+))",
        R"((I +[0-9a-fA-F]+))",
    };
    for (int i = 0; i < PatternCount; ++i)
        m_patterns[i] = QRegExp(QLatin1String(patterns[i]));
}

bool Status::parse(const QStringList& lines)
{
    // Cleared first so that the early return below also leaves the object marked as failed.
    m_ok = false;
    if (lines.size() < 3)
        return false;
    m_ok = lines.size() < 6 ? parseVexa73(lines) : parseLong(lines);
    return m_ok;
}

// Lines that match their pattern but lack the word read from them fail the parse like a mismatch.
bool Status::secondWord(Pattern pattern, const QString& line, QString* word) const
{
    // The pattern may match anywhere in the line. A V followed by two spaces matches Version,
    // since a space satisfies the last part, yet it yields only one word and fails below.
    if (m_patterns[pattern].indexIn(line) < 0)
        return false;
    const QStringList parts = words(line);
    if (parts.size() < 2)
        return false;
    *word = parts.at(1);
    return true;
}

bool Status::parseLong(const QStringList& lines)
{
    if (!secondWord(Version, lines.at(0), &m_version))
        return false;

    QString text;
    if (!secondWord(Time, lines.at(1), &text))
        return false;
    // Seconds may be absent: 15.10.25308:30 has 14 characters and gets :00, while the same text
    // with a trailing colon has 15 and gets 00.
    if (text.size() == 15)
        text += QLatin1String("00");
    else if (text.size() == 14)
        text += QLatin1String(":00");
    // The pattern is exactly 17 characters long, so together with the size check it covers the
    // whole text, and the fixed offsets below hit the intended digits.
    if (text.size() != 17 || m_patterns[TimeText].indexIn(text) < 0)
        return false;

    // Two-digit years lie within the hundred years that end with the current one.
    const int currentYear = QDate::currentDate().year();
    const int yy = text.midRef(6, 2).toInt();
    // In 2025, 25 gives 2025, while 26 is greater than 25 and gives 2026 - 100 = 1926.
    const int year = currentYear / 100 * 100 + yy - (yy > currentYear % 100 ? 100 : 0);
    m_datetime = localDateTime(QDate(year, text.midRef(3, 2).toInt(), text.midRef(0, 2).toInt()),
        QTime(text.midRef(9, 2).toInt(), text.midRef(12, 2).toInt(), text.midRef(15, 2).toInt()));
    if (!m_datetime.isValid())
        return false;
    // The digit right after the year is taken as sent and not compared with the date.
    m_dow = quint8(text.at(8).digitValue());

    static const struct
    {
        int line;
        Pattern pattern;
        quint16 Status::*field;
    } counters[] = {{2, Buffer, &Status::m_buffer}, {3, Resets, &Status::m_reset}, {4, Fatals, &Status::m_fatal}};
    for (const auto& counter : counters) {
        QString word;
        if (!secondWord(counter.pattern, lines.at(counter.line), &word))
            return false;
        // A number above 65535 does not fit and becomes 0 without failing the parse.
        this->*counter.field = word.toUShort();
    }

    // Replies of 9 lines or more carry the serial number where the shorter ones carry the DIP switches, whose
    // low 6 bits are the serial number and the top two the language.
    QString word;
    if (lines.size() >= 9) {
        if (!secondWord(Serial, lines.at(5), &word))
            return false;
        // Hexadecimal, unlike the decimal DIP value below. This branch leaves m_dip and m_lang as
        // they were.
        m_serial = word.toUInt(nullptr, 16);
    } else {
        if (!secondWord(Dip, lines.at(5), &word))
            return false;
        // For example, 197 is 0xC5: the serial number is 5 and the language 3. Bits above the low
        // eight are dropped.
        const quint32 value = word.toUInt();
        m_dip = quint8(value & 0xFF);
        m_serial = value & 0x3F;
        m_lang = quint8((value & 0xFF) >> 6);
    }
    return true;
}

// No patterns apply here, only minimum word counts and a valid clock; a hexadecimal word that
// cannot be read becomes 0. Weekday, resets, fatals, DIP and language are not touched.
bool Status::parseVexa73(const QStringList& lines)
{
    const QStringList counters = words(lines.at(0));
    if (counters.size() < 3)
        return false;
    // The lowest hexadecimal digit is dropped: 01F0 is 496, and shifted by four bits gives 31.
    m_buffer = quint16(counters.at(2).toUInt(nullptr, 16) >> 4);

    const QStringList identity = words(lines.at(2));
    if (identity.size() < 2)
        return false;
    m_version = identity.at(0);
    m_serial = identity.at(1).toUInt(nullptr, 16);

    const QStringList clock = words(lines.at(1));
    if (clock.size() < 2)
        return false;
    // The date runs year, month, day here, the reverse of the long layout.
    const QStringList date = clock.at(0).split(QLatin1Char('.'));
    const QStringList time = clock.at(1).split(QLatin1Char(':'));
    if (date.size() < 3 || time.size() < 3)
        return false;

    // The terminal counts years within a four-year block; a date after this year belongs to the previous block.
    const int currentYear = QDate::currentDate().year();
    const int inBlock = decimalOrInvalid(date.at(0));
    // In 2025 the block starts at 2024, so 1 gives 2025, while 3 gives 2027 and is moved back to
    // 2023. An unreadable year becomes 0, which QDate rejects.
    int year = inBlock < 0 ? 0 : currentYear / 4 * 4 + inBlock;
    if (year > currentYear)
        year -= 4;
    m_datetime = localDateTime(QDate(year, decimalOrInvalid(date.at(1)), decimalOrInvalid(date.at(2))),
        QTime(decimalOrInvalid(time.at(0)), decimalOrInvalid(time.at(1)), decimalOrInvalid(time.at(2))));
    return m_datetime.isValid();
}

QString Status::dowString() const
{
    return dowToString(m_dow);
}
QString Status::langString() const
{
    return langToString(m_lang);
}
// Neither padded nor prefixed: 5 gives "5", and the text form adds the 0x itself.
QString Status::dipHex() const
{
    return QString::number(m_dip, 16).toUpper();
}
QString Status::serialHex() const
{
    return QString::number(m_serial, 16).toUpper();
}

// The reader takes the fields in this same order, so a change here needs the same change there and
// makes data written earlier unreadable.
QDataStream& operator<<(QDataStream& stream, const Status& status)
{
    return stream << status.version() << status.datetime() << status.dow() << status.buffer() << status.reset()
                  << status.fatal() << status.dip() << status.serial() << status.lang();
}

QDataStream& operator>>(QDataStream& stream, Status& status)
{
    stream >> status.m_version;
    // The date-time goes through a helper that returns the stream, which lets the remaining fields
    // follow in one chain. They are read straight into the object, so a failed read can leave it
    // partly overwritten.
    return readDateTime(stream, status.m_datetime) >> status.m_dow >> status.m_buffer >> status.m_reset
        >> status.m_fatal >> status.m_dip >> status.m_serial >> status.m_lang;
}

QTextStream& operator<<(QTextStream& stream, const Status& status)
{
    return stream << status.version() << ' ' << dateTimeText(status.datetime()) << ' ' << uint(status.dow()) << " ("
                  << status.dowString() << ") " << status.buffer() << ' ' << status.reset() << ' ' << status.fatal()
                  << ' ' << uint(status.dip()) << " (0x" << status.dipHex() << ") " << status.serial() << " (0x"
                  << status.serialHex() << ") " << uint(status.lang()) << " (" << status.langString() << ") ";
}

QDebug operator<<(QDebug debug, const Status& status)
{
    const QDebugStateSaver saver(debug);
    debug << " Version:  " << status.version() << "\n"
          << " DateTime: " << dateTimeText(status.datetime()) << "\n"
          << " DOW:      " << uint(status.dow()) << status.dowString() << "\n"
          << " Buffer:   " << status.buffer() << "\n"
          << " Resets:   " << status.reset() << "\n"
          << " Fatals:   " << status.fatal() << "\n"
          << " DIP:      " << uint(status.dip()) << "\n"
          << " Serial:   " << status.serial() << "\n"
          << " Lang:     " << uint(status.lang()) << status.langString() << "\n";
    return debug;
}
