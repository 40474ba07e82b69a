/*
 * Wraps a Status by value so that QML can read its fields as properties, with the getters
 * forwarding to the wrapped object. It can be default-constructed and copied although it is a
 * QObject, which lets it travel inside a QVariant and through queued calls.
 */
#pragma once

#include "replylib_global.h"
#include "status.h"

#include <QObject>

// A Status as read-only properties for QML clients. Copies are new objects without a parent.
class REPLYLIB_EXPORT StatusQml : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ok READ ok)
    Q_PROPERTY(QString version READ version)
    Q_PROPERTY(quint16 buffer READ buffer)
    Q_PROPERTY(quint16 resets READ resets)
    Q_PROPERTY(quint16 fatals READ fatals)
    Q_PROPERTY(quint8 dip READ dip)
    Q_PROPERTY(quint32 serial READ serial)
    Q_PROPERTY(QDateTime dateTime READ dateTime)

public:
    StatusQml() = default;
    explicit StatusQml(const Status& status);
    StatusQml(const StatusQml& other);
    StatusQml& operator=(const StatusQml& other);
    ~StatusQml() override;

    Status status() const { return m_status; }
    // The properties have no notify signal, so QML bindings are not told of the new values.
    void setStatus(const Status& status) { m_status = status; }

    bool ok() const { return m_status.ok(); }
    QString version() const { return m_status.version(); }
    quint16 buffer() const { return m_status.buffer(); }
    quint16 resets() const { return m_status.reset(); }
    quint16 fatals() const { return m_status.fatal(); }
    quint8 dip() const { return m_status.dip(); }
    quint32 serial() const { return m_status.serial(); }
    QDateTime dateTime() const { return m_status.datetime(); }

private:
    // Reads straight into m_status, which status() hands out only as a copy.
    friend REPLYLIB_EXPORT QDataStream& operator>>(QDataStream& stream, StatusQml& status);

    Status m_status;
};

REPLYLIB_EXPORT QDataStream& operator<<(QDataStream& stream, const StatusQml& status);
REPLYLIB_EXPORT QDataStream& operator>>(QDataStream& stream, StatusQml& status);

Q_DECLARE_METATYPE(StatusQml)
