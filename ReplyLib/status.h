/*
 * Holds one terminal status as plain values, filled by parse() from the lines of a reply, by a
 * data stream or by the setters. The setters and the stream leave ok as it was, so ok tells how
 * the last parse went, not whether the fields make sense. A failed parse keeps what it read before
 * the bad line, so the fields can then be a mix of old and new values.
 */
#pragma once

#include "replylib_global.h"

#include <QDateTime>
#include <QMetaType>
#include <QRegExp>
#include <QStringList>

#include <array>

// Forward declarations are enough for the operators below; a source file that streams a Status
// includes the Qt stream header itself.
class QDataStream;
class QDebug;
class QTextStream;

// A terminal's status reply: firmware version, clock, buffered registrations, counters, DIP switches, serial
// number and language.
class REPLYLIB_EXPORT Status
{
public:
    Status();
    explicit Status(const QStringList& lines);

    // The device-73 terminal answers with 3 to 5 lines, the other devices with 6 or more.
    bool parse(const QStringList& lines);

    bool ok() const { return m_ok; }
    QString version() const { return m_version; }
    QDateTime datetime() const { return m_datetime; }
    QDate date() const { return m_datetime.date(); }
    QTime time() const { return m_datetime.time(); }
    quint8 dow() const { return m_dow; }
    quint16 buffer() const { return m_buffer; }
    quint16 reset() const { return m_reset; }
    quint16 fatal() const { return m_fatal; }
    quint8 dip() const { return m_dip; }
    quint32 serial() const { return m_serial; }
    quint8 lang() const { return m_lang; }

    QString dowString() const;
    QString langString() const;
    QString dipHex() const;
    QString serialHex() const;

    void setVersion(const QString& version) { m_version = version; }
    // Leaves m_dow alone: the weekday is a field of its own and is not derived from the date here.
    void setDateTime(const QDateTime& datetime) { m_datetime = datetime; }
    void setDow(quint8 dow) { m_dow = dow; }
    void setBuffer(quint16 buffer) { m_buffer = buffer; }
    void setReset(quint16 reset) { m_reset = reset; }
    void setFatal(quint16 fatal) { m_fatal = fatal; }
    void setDip(quint8 dip) { m_dip = dip; }
    void setSerial(quint32 serial) { m_serial = serial; }
    void setLang(quint8 lang) { m_lang = lang; }

protected:
    void initRegExp();

private:
    friend REPLYLIB_EXPORT QDataStream& operator>>(QDataStream& stream, Status& status);

    // PatternCount gives the size of m_patterns, so a new pattern goes before it.
    enum Pattern { Version, Time, TimeText, Buffer, Resets, Fatals, Dip, Serial, PatternCount };

    bool parseLong(const QStringList& lines);
    bool parseVexa73(const QStringList& lines);
    bool secondWord(Pattern pattern, const QString& line, QString* word) const;

    // Starts false and has no setter, so a status filled by the setters alone reports not ok.
    bool m_ok = false;
    QString m_version;
    QDateTime m_datetime;
    quint8 m_dow = 0;
    quint16 m_buffer = 0;
    quint16 m_reset = 0;
    quint16 m_fatal = 0;
    quint8 m_dip = 0;
    quint32 m_serial = 0;
    quint8 m_lang = 0;
    std::array<QRegExp, PatternCount> m_patterns;
};

// The stream form leaves ok out: a status read from a stream keeps the ok it had.
REPLYLIB_EXPORT QDataStream& operator<<(QDataStream& stream, const Status& status);
REPLYLIB_EXPORT QDataStream& operator>>(QDataStream& stream, Status& status);
REPLYLIB_EXPORT QTextStream& operator<<(QTextStream& stream, const Status& status);
REPLYLIB_EXPORT QDebug operator<<(QDebug debug, const Status& status);

Q_DECLARE_METATYPE(Status)
