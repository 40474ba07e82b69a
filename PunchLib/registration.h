#pragma once

#include "punchlib_global.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <atomic>

class QDataStream;
class QDebug;
class QTextStream;

// One access or attendance event. The raw line a device sends is kept as raw; every other field is
// derived from it by parse(), which chooses the layout by the line's length alone.
class PUNCHLIB_EXPORT Registration
{
public:
    Registration();
    Registration(const QString& media, const QString& logAct);
    Registration(const QString& raw, qint64 rowid);
    Registration(const Registration&) = default;
    Registration& operator=(const Registration&) = default;
    virtual ~Registration();

    qint64 rowid() const { return m_rowid; }
    bool ok() const { return m_ok; }
    bool manual() const { return m_manual; }
    QString logAct() const { return m_logAct; }
    QString raw() const { return m_raw; }
    QDateTime datetime() const { return m_datetime; }
    QDate date() const { return m_datetime.date(); }
    QTime time() const { return m_datetime.time(); }
    quint8 code() const { return m_code; }
    QString media() const { return m_media; }
    quint32 id() const { return m_id; }
    quint32 counter() const { return m_counter; }
    // The registration's number in the service's registration store, -1 when it was never stored there.
    // Local to this service, so it is not streamed.
    qint64 seq() const { return m_seq; }

    void setRowid(qint64 rowid) { m_rowid = rowid; }
    void setOk(bool ok) { m_ok = ok; }
    void setRaw(const QString& raw) { m_raw = raw; }
    void setDatetime(const QDateTime& datetime) { m_datetime = datetime; }
    void setCode(quint8 code) { m_code = code; }
    void setMedia(const QString& media) { m_media = media; }
    void setId(quint32 id) { m_id = id; }
    void setSeq(qint64 seq) { m_seq = seq; }

    QString dateStr() const;
    QString dateStrYMD() const;
    QString datetimeStr() const;
    QString timeStr() const;
    QString timeStrHMS() const;

    quint8 regLenVexa28x() const { return 28; }
    quint8 regLenVexa73() const { return 36; }
    quint8 regLenVexa87() const { return 33; }
    quint8 regLenVexa87WithChecksum() const { return 35; }
    quint8 regLenVexa8x() const { return 19; }
    quint8 regLenVexa8xWithChecksum() const { return 21; }

    bool parse(const QString& raw);
    bool makeRawVexa28x();

    // The per-process sequence; every constructor but the copy takes its next value in one atomic step.
    static std::atomic<quint32> _globalCounter;

private:
    friend PUNCHLIB_EXPORT QDataStream& operator>>(QDataStream& stream, Registration& reg);

    bool parseVexa87(const QString& raw);
    bool parseVexa8x(const QString& raw);
    bool parseVexa28x(const QString& raw);
    bool parseVexa73(const QString& raw);

    qint64 m_rowid = -1;
    bool m_ok = false;
    bool m_manual = false;
    QString m_logAct;
    QString m_raw;
    QDateTime m_datetime;
    quint8 m_code = 0;
    QString m_media;
    quint32 m_id = 0;
    qint64 m_seq = -1;
    quint32 m_counter = _globalCounter.fetch_add(1);
};

PUNCHLIB_EXPORT QDataStream& operator<<(QDataStream& stream, const Registration& reg);
PUNCHLIB_EXPORT QDataStream& operator>>(QDataStream& stream, Registration& reg);
PUNCHLIB_EXPORT QTextStream& operator<<(QTextStream& stream, const Registration& reg);
PUNCHLIB_EXPORT QDebug operator<<(QDebug debug, const Registration& reg);

Q_DECLARE_METATYPE(Registration)
