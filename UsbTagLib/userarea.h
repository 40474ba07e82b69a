#pragma once

// The 16-byte user area in a tag reader's EEPROM: byte 0 holds the flags useDB (bit 0) and useKB (bit 1),
// the media-length code (bits 2-3) and the beep code (bits 4-6); bytes 1 and 2 the signed id and ec; bytes
// 3-8 the name, six Latin-1 characters padded with blanks. The readings are computed from the bytes; the
// setters keep their value and write every field back into bytes 0-8. Bytes 9 on are left as they are.

#include "usbtaglib_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class USBTAGLIB_EXPORT UserArea : public QObject
{
    Q_OBJECT

public:
    // A fixed underlying type: a code read from a device or given by a caller may lie outside the named ones.
    enum MediaLen : int { MediaLen8 = 0, MediaLen12 = 1, MediaLen14 = 2, MediaLen16 = 3 };
    enum BeepCount : int { Beep8 = 0, Beep7, Beep6, Beep5, Beep4, Beep3, Beep2, Beep1 };
    Q_ENUM(MediaLen)
    Q_ENUM(BeepCount)

    // That many zero bytes.
    explicit UserArea(int length = 16, QObject* parent = nullptr);
    explicit UserArea(QByteArray& bytes, QObject* parent = nullptr);

    bool useDB() const;
    bool useKB() const;
    int mediaLen() const;
    MediaLen mediaLenEnum() const;
    int beepCount() const;
    BeepCount beepCountEnum() const;
    int id() const;
    int ec() const;
    QString name() const;
    int lenUA() const { return m_length; }
    operator QByteArray&() { return m_bytes; }

    // Takes these bytes and their length, and writes the fields read from them back.
    void set(uchar* data, int length);

    void setUseDB(bool useDB);
    void setUseKB(bool useKB);
    // A code: its low two bits are written.
    void setMediaLen(int code);
    // MediaLen8, 12 and 14 stay; any other value is MediaLen16.
    void setMediaLen(MediaLen code);
    // A code: its low three bits are written.
    void setBeepCount(int code);
    // Beep7 to Beep1 stay; any other value is Beep8.
    void setBeepCount(BeepCount code);
    void setId(int id);
    void setEC(int ec);
    // The first six characters.
    void setName(const QString& name);

private:
    static constexpr int nameOffset = 3;
    static constexpr int nameLength = 6;

    uchar byteAt(int i) const;
    void readFields();
    void writeFields();

    int m_length = 0;
    QByteArray m_bytes;
    bool m_useDB = false;
    bool m_useKB = false;
    int m_mediaLenCode = 0;
    int m_beepCode = 0;
    int m_id = 0;
    int m_ec = 0;
    QString m_name;
};
