#pragma once

// A USB tag reader of type 284 (iButton) or 287 (RF tag). It takes 21-byte frames from its receive buffer:
//   0x01, the eight tag bytes B1..B8 as 16 hex characters, one byte not looked at, the data check as two
//   upper-case hex characters, 0x04.
// The tag text R is the byte pairs in reverse order (B8..B1); its characters 6-13 are the media ID. A frame
// passes when crc8 over R's last 14 characters gives B8 and crc8all over the 16 characters gives the data
// check. A good frame becomes a registration of the owning terminal (its index, ID, EC and beep count come
// from onTermIdx()) or, while no terminal owns the reader, the tag text for the keyboard buffer when
// [Service] Use28xDeviceKB is set; either way the reader then beeps its beep count, 100 ms apart.

#include "vexa28xbase.h"

class USBTAGLIB_EXPORT Vexa284 : public Vexa28xBase
{
    Q_OBJECT

public:
    Vexa284(int devIndex, QString serial, int lenUA);

    QString fmtOutput() const override;
    bool readUA() override;

signals:
    void sigUAResponseAll(QUuid clientUuid, QString serial, QString name);

protected slots:
    bool checkData() override;
    int lenData() const override;
    void UARequest() override;
    void UARequest(QString strSerial) override;
    void onTermIdx(QString strSerial, int idx) override;
    void onUARequestAll(QUuid clientUuid);

private:
    friend class Vexa28xDevEnum;

    // Clears the buffer; the value is checkData()'s result.
    bool dropBuffer();
    void output(const QString& tagText);
    void beep();

    int m_id = 0;
    int m_ec = 0;
    int m_beepCount = 1;
};
