#pragma once

// USB tag readers as the D2XX layer's simulated backend sees them (NORVI_D2XX=sim:DIR): a folder per device,
// named by its serial number, that this class writes and reads. The process under test may be this one or
// another; nothing here links the D2XX layer.

#include "usbreadersim_global.h"

#include <QByteArray>
#include <QString>

class USBREADERSIM_EXPORT UsbReaderSim
{
public:
    static QString iButtonReader() { return QStringLiteral("Vexa-284 USB iButton Reader"); }
    static QString rfTagReader() { return QStringLiteral("Vexa-287 USB RF Tag Reader"); }

    explicit UsbReaderSim(const QString& folder);

    QString folder() const { return m_folder; }
    // The value of NORVI_D2XX that reaches these devices.
    QString backend() const { return QStringLiteral("sim:") + m_folder; }

    bool plug(const QString& serial, const QString& description, const QByteArray& userArea);
    bool unplug(const QString& serial);
    // Open in another process: listed without serial number and description.
    bool setBusy(const QString& serial, bool busy);

    // Bytes the reader receives, handed over whole; false while the last ones have not been taken yet.
    bool send(const QString& serial, const QByteArray& bytes);
    bool taken(const QString& serial) const;
    // What was written to the reader so far.
    QByteArray written(const QString& serial) const;

    // The status that the next call of a kind returns, once: "open", "queue", "read", "write", "ua".
    bool failNext(const QString& serial, const QString& call, quint32 status);
    bool failNextList(quint32 status);

    // A reader frame: 0x01, the tag bytes B1..B8 as hex, the byte at offset 17, the data check (crc8all over
    // the hex text), 0x04.
    static QByteArray frame(const QByteArray& tagHex, char offset17 = '0');

private:
    QString path(const QString& serial, const QString& name = QString()) const;
    bool writeFile(const QString& path, const QByteArray& bytes) const;

    QString m_folder;
};
