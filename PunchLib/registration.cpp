#include "registration.h"

#include "basislib.h"
#include "yearcache_p.h"

#include <QDataStream>
#include <QDebug>
#include <QTextStream>

#include <algorithm>

std::atomic<quint32> Registration::_globalCounter {0};

namespace {

int digitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return 16;
}

// The digits of a field in the given base; signs, blanks and prefixes are not part of a number. -1 when the
// field does not read as one.
qint64 strictNumber(const QString& raw, int pos, int len, int base)
{
    const QStringRef field = raw.midRef(pos, len);
    if (field.size() != len)
        return -1;
    qint64 value = 0;
    for (const QChar c : field) {
        const int digit = digitValue(c);
        if (digit >= base)
            return -1;
        value = value * base + digit;
    }
    return value;
}

int decimalOrInvalid(const QString& raw, int pos, int len)
{
    return int(strictNumber(raw, pos, len, 10));
}

// Codes and IDs that do not read as numbers count as 0.
quint32 hexOrZero(const QString& raw, int pos, int len)
{
    return quint32(qMax<qint64>(0, strictNumber(raw, pos, len, 16)));
}

// A check field that is not hex never matches.
bool checkMatches(const QString& raw, int pos, int expected)
{
    return strictNumber(raw, pos, 2, 16) == expected;
}

QString hexUpper(quint32 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// Local date and time from numeric fields; any field that did not read as a number (negative) makes it invalid.
QDateTime localDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (std::min({year, month, day, hour, minute, second}) < 0)
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

// Each thread that parses keeps its own cache, so no parser waits for another.
int currentYear()
{
    thread_local YearCache cache;
    return cache.year();
}

// Lines of the layouts without a check get one, so that the stored raw text always carries it; lines with a
// check must match it.
bool appendOrMatchCheck(QString* raw, int bodyLength)
{
    const int crc = crc8all(raw->left(bodyLength));
    if (raw->size() > bodyLength)
        return checkMatches(*raw, bodyLength, crc);
    *raw += hexUpper(quint32(crc), 2);
    return true;
}

// The pairs of a media number sent least significant first, joined most significant first.
QString reversedPairs(const QString& raw, std::initializer_list<int> positions)
{
    QString media;
    for (int pos : positions)
        media += raw.midRef(pos, 2);
    return media;
}

} // namespace

Registration::Registration() = default;

Registration::Registration(const QString& media, const QString& logAct)
    : m_ok(true)
    , m_manual(true)
    , m_logAct(logAct)
    , m_code(255)
    , m_media(media.size() == 16 ? media.mid(6, 8) : media)
    , m_id(255)
{
    const QDateTime now = QDateTime::currentDateTime();
    m_datetime = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()), Qt::LocalTime);
}

Registration::Registration(const QString& raw, qint64 rowid)
    : m_rowid(rowid)
{
    parse(raw);
}

Registration::~Registration() = default;

QString Registration::dateStr() const
{
    return m_datetime.toString(QStringLiteral("yyyy-MM-dd"));
}
QString Registration::dateStrYMD() const
{
    return m_datetime.toString(QStringLiteral("yyyyMMdd"));
}
// Built digit by digit rather than through QDateTime::toString, whose locale lookups a replay would pay on every
// row (and QString::asprintf nearly as much); years of other than four digits keep the locale's form.
QString Registration::datetimeStr() const
{
    const QDate date = m_datetime.date();
    if (!m_datetime.isValid() || date.year() < 1000 || date.year() > 9999)
        return m_datetime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QTime time = m_datetime.time();
    QChar text[19];
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = QLatin1Char(char('0' + value % 10));
    };
    put(0, date.year(), 4);
    put(5, date.month(), 2);
    put(8, date.day(), 2);
    put(11, time.hour(), 2);
    put(14, time.minute(), 2);
    put(17, time.second(), 2);
    text[4] = text[7] = QLatin1Char('-');
    text[10] = QLatin1Char(' ');
    text[13] = text[16] = QLatin1Char(':');
    return QString(text, 19);
}
QString Registration::timeStr() const
{
    return m_datetime.toString(QStringLiteral("HH:mm:ss"));
}
QString Registration::timeStrHMS() const
{
    return m_datetime.toString(QStringLiteral("HHmmss"));
}

bool Registration::parse(const QString& raw)
{
    m_ok = false;
    using Layout = bool (Registration::*)(const QString&);
    const struct
    {
        int length;
        Layout layout;
    } layouts[] = {
        {regLenVexa87(), &Registration::parseVexa87},
        {regLenVexa87WithChecksum(), &Registration::parseVexa87},
        {regLenVexa8x(), &Registration::parseVexa8x},
        {regLenVexa8xWithChecksum(), &Registration::parseVexa8x},
        {regLenVexa28x(), &Registration::parseVexa28x},
        {regLenVexa73(), &Registration::parseVexa73},
    };
    for (const auto& entry : layouts) {
        if (raw.size() == entry.length) {
            m_raw = raw;
            const bool checked = (this->*entry.layout)(raw);
            m_ok = checked && m_datetime.isValid();
            return m_ok;
        }
    }
    return false;
}

bool Registration::parseVexa87(const QString& raw)
{
    const int yy = decimalOrInvalid(raw, 0, 2);
    m_datetime = localDateTime(yy < 0 ? -1 : currentYear() / 100 * 100 + yy, decimalOrInvalid(raw, 2, 2),
        decimalOrInvalid(raw, 4, 2), decimalOrInvalid(raw, 6, 2), decimalOrInvalid(raw, 8, 2),
        decimalOrInvalid(raw, 10, 2));
    m_code = quint8(hexOrZero(raw, 13, 2));
    m_media = reversedPairs(raw, {25, 23, 21, 19});
    m_id = hexOrZero(raw, 31, 2);
    return appendOrMatchCheck(&m_raw, regLenVexa87());
}

bool Registration::parseVexa8x(const QString& raw)
{
    const int digit = decimalOrInvalid(raw, 4, 1);
    const int year = currentYear();
    const int decade = year / 10 * 10 - (digit > year % 10 ? 10 : 0);
    m_datetime = localDateTime(digit < 0 ? -1 : decade + digit, decimalOrInvalid(raw, 2, 2),
        decimalOrInvalid(raw, 0, 2), decimalOrInvalid(raw, 5, 2), decimalOrInvalid(raw, 7, 2), 0);
    m_code = quint8(hexOrZero(raw, 9, 1));
    m_media = raw.mid(10, 8);
    m_id = quint32(qMax(0, decimalOrInvalid(raw, 18, 1)));
    return appendOrMatchCheck(&m_raw, regLenVexa8x());
}

bool Registration::parseVexa28x(const QString& raw)
{
    m_datetime = localDateTime(decimalOrInvalid(raw, 0, 4), decimalOrInvalid(raw, 4, 2), decimalOrInvalid(raw, 6, 2),
        decimalOrInvalid(raw, 8, 2), decimalOrInvalid(raw, 10, 2), decimalOrInvalid(raw, 12, 2));
    m_code = quint8(hexOrZero(raw, 14, 2));
    m_media = raw.mid(16, 8);
    m_id = hexOrZero(raw, 24, 2);
    return appendOrMatchCheck(&m_raw, 26);
}

// The device packs the day and month as bit fields; the year is the position within a four-year block.
bool Registration::parseVexa73(const QString& raw)
{
    const int dayByte = int(strictNumber(raw, 22, 2, 16));
    const int monthByte = int(strictNumber(raw, 24, 2, 16));
    int year = -1, month = -1, day = -1;
    if (dayByte >= 0 && monthByte >= 0) {
        year = currentYear() / 4 * 4 + (dayByte >> 6);
        day = ((dayByte >> 4) & 0x3) * 10 + (dayByte & 0xF);
        month = (monthByte & 0x10 ? 10 : 0) + (monthByte & 0xF);
    }
    m_datetime = localDateTime(
        year, month, day, decimalOrInvalid(raw, 20, 2), decimalOrInvalid(raw, 18, 2), decimalOrInvalid(raw, 16, 2));
    m_code = quint8(hexOrZero(raw, 14, 2));
    m_media = reversedPairs(raw, {8, 6, 4, 2});
    m_id = hexOrZero(raw, 32, 4);
    return checkMatches(raw, 30, crc8Vexa73(raw.left(30)));
}

bool Registration::makeRawVexa28x()
{
    const QString text
        = (m_datetime.toString(QStringLiteral("yyyyMMddHHmmss")) + hexUpper(m_code, 2) + m_media + hexUpper(m_id, 2))
              .toUpper();
    m_raw = text + hexUpper(quint32(crc8all(text)), 2);
    return true;
}

QDataStream& operator<<(QDataStream& stream, const Registration& reg)
{
    return stream << reg.rowid() << reg.ok() << reg.raw() << reg.datetime() << reg.code() << reg.media() << reg.id()
                  << reg.manual() << reg.logAct() << reg.counter();
}

QDataStream& operator>>(QDataStream& stream, Registration& reg)
{
    stream >> reg.m_rowid >> reg.m_ok >> reg.m_raw;
    return readDateTime(stream, reg.m_datetime) >> reg.m_code >> reg.m_media >> reg.m_id >> reg.m_manual >> reg.m_logAct
        >> reg.m_counter;
}

QTextStream& operator<<(QTextStream& stream, const Registration& reg)
{
    return stream << '\'' << reg.datetimeStr() << ' ' << reg.media() << ' ' << uint(reg.code()) << ' ' << reg.id()
                  << '\'';
}

QDebug operator<<(QDebug debug, const Registration& reg)
{
    const QDebugStateSaver saver(debug);
    debug << "  Raw:      " << reg.raw() << "\n"
          << "  DateTime: " << reg.datetimeStr() << "\n"
          << "  MediaID:  " << reg.media() << "\n"
          << "  Code:     " << uint(reg.code()) << "\n"
          << "  TermID:   " << reg.id() << "\n"
          << "  Counter:  " << reg.counter() << "\n";
    return debug;
}
