/*
 * Unpacks and packs the fields of a tag reader's user area. The getters work on the bytes alone,
 * while the setters change a kept field and then pack all kept fields again. The kept fields must
 * therefore match the bytes before a setter runs, which both constructors and set() ensure through
 * readFields().
 */
#include "userarea.h"

// A negative length counts as 0. The array is sized from m_length, which must stay declared before
// m_bytes to be initialised first.
UserArea::UserArea(int length, QObject* parent)
    : QObject(parent)
    , m_length(qMax(length, 0))
    , m_bytes(m_length, '\0')
{
    readFields();
}

// Works on its own copy: setters do not change the caller's array.
UserArea::UserArea(QByteArray& bytes, QObject* parent)
    : QObject(parent)
    , m_length(bytes.size())
    , m_bytes(bytes)
{
    readFields();
}

// A user area shorter than its fields reads zeros where it has no bytes.
uchar UserArea::byteAt(int i) const
{
    return i < m_bytes.size() ? uchar(m_bytes.at(i)) : 0;
}

bool UserArea::useDB() const
{
    return byteAt(0) & 0x01;
}

bool UserArea::useKB() const
{
    return byteAt(0) & 0x02;
}

UserArea::MediaLen UserArea::mediaLenEnum() const
{
    return MediaLen((byteAt(0) >> 2) & 0x03);
}

int UserArea::mediaLen() const
{
    static const int lengths[] = {8, 12, 14, 16};
    return lengths[mediaLenEnum()];
}

UserArea::BeepCount UserArea::beepCountEnum() const
{
    return BeepCount((byteAt(0) >> 4) & 0x07);
}

// Codes count downwards: 1 gives seven beeps, 7 gives one, and 0 gives eight.
int UserArea::beepCount() const
{
    const int code = beepCountEnum();
    return code == 0 ? 8 : 8 - code;
}

int UserArea::id() const
{
    return qint8(byteAt(1));
}

int UserArea::ec() const
{
    return qint8(byteAt(2));
}

// Cuts at the first zero byte, then drops blanks at both ends. A name of blanks only ends with
// first equal to last and comes out empty.
QString UserArea::name() const
{
    QByteArray bytes = m_bytes.mid(nameOffset, nameLength);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QString name = QString::fromLatin1(bytes);
    int first = 0;
    int last = name.size();
    while (first < last && name.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && name.at(last - 1) == QLatin1Char(' '))
        --last;
    return name.mid(first, last - first);
}

void UserArea::set(uchar* data, int length)
{
    // QByteArray would take a negative length as a request to search for a closing zero, so it is
    // raised to 0.
    m_length = qMax(length, 0);
    m_bytes = QByteArray(reinterpret_cast<const char*>(data), m_length);
    // Must come before writeFields(), or the old fields would overwrite the new bytes.
    readFields();
    writeFields();
}

void UserArea::setUseDB(bool useDB)
{
    m_useDB = useDB;
    writeFields();
}

void UserArea::setUseKB(bool useKB)
{
    m_useKB = useKB;
    writeFields();
}

void UserArea::setMediaLen(int code)
{
    m_mediaLenCode = code & 0x03;
    writeFields();
}

void UserArea::setMediaLen(MediaLen code)
{
    // The int results select the other overload; a MediaLen here would call this method again.
    setMediaLen(code == MediaLen8 || code == MediaLen12 || code == MediaLen14 ? int(code) : int(MediaLen16));
}

void UserArea::setBeepCount(int code)
{
    m_beepCode = code & 0x07;
    writeFields();
}

void UserArea::setBeepCount(BeepCount code)
{
    setBeepCount(code >= Beep7 && code <= Beep1 ? int(code) : int(Beep8));
}

// Only the low byte reaches the area: 200 is stored as 0xC8 and reads back as -56.
void UserArea::setId(int id)
{
    m_id = id;
    writeFields();
}

void UserArea::setEC(int ec)
{
    m_ec = ec;
    writeFields();
}

void UserArea::setName(const QString& name)
{
    m_name = name.left(nameLength);
    writeFields();
}

void UserArea::readFields()
{
    m_useDB = useDB();
    m_useKB = useKB();
    m_mediaLenCode = mediaLenEnum();
    m_beepCode = beepCountEnum();
    m_id = id();
    m_ec = ec();
    m_name = name();
}

// Bit 7 of byte 0 is written as 0. Only the bytes the user area has are written.
void UserArea::writeFields()
{
    QByteArray fields(nameOffset, '\0');
    fields[0] = char(int(m_useDB) | int(m_useKB) << 1 | (m_mediaLenCode & 0x03) << 2 | (m_beepCode & 0x07) << 4);
    fields[1] = char(m_id & 0xFF);
    fields[2] = char(m_ec & 0xFF);
    // Appended to the three leading bytes, this makes nine in all; "AB" becomes "AB" and four
    // blanks.
    fields += m_name.toLatin1().leftJustified(nameLength, ' ', true);
    // Takes out as many bytes as it puts in, so the size stays the same: nine for a 16-byte area,
    // two for a 2-byte one.
    m_bytes.replace(0, qMin(fields.size(), m_bytes.size()), fields.left(m_bytes.size()));
}
