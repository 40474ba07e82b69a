#pragma once

// What every USB tag reader of the family shares: the FTDI device, opened by its position in the device
// list, the user area read once at the start, a poll of the receive queue every 250 ms into the receive
// buffer, and the removal that ends the object. The concrete reader knows the frame and its checks.
//
// Each reader works in a thread of its own, where every D2XX call for its handle is made. Any D2XX failure
// while opening, reading the user area, asking for the queue or reading ends the object: it logs " Removed.",
// emits sigRemoveDevice(serial) and deletes itself; the enumerator makes a new one when it finds the reader
// again.

#include "usbtaglib_global.h"

#include "backgroundthread.h"
#include "d2xx.h"
#include "registrationlist.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

class QTimer;
class UserArea;
class Vexa28xDevEnum;

class USBTAGLIB_EXPORT Vexa28xBase : public BackgroundThread
{
    Q_OBJECT

public:
    Vexa28xBase(int devIndex, QString serial, int lenUA);
    ~Vexa28xBase() override;

    virtual QString fmtOutput() const = 0;
    virtual bool readUA();
    virtual bool writeUA();

    UserArea* ua() const { return m_ua; }
    QString serial() const { return m_serial; }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigNewReg(QString mediaId);
    void sigRemoveDevice(QString serial);
    void sigNewReg(QString serial, RegistrationList regList);
    void sigUAResponse(
        QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec);

protected slots:
    virtual bool checkData() = 0;
    virtual int lenData() const = 0;
    virtual void UARequest();
    virtual void UARequest(QString strSerial);
    virtual void onTermIdx(QString strSerial, int idx);
    void readQueue();

protected:
    void postConstruct() override;
    void removeDevice();

    // A receive block of 1024 bytes, ended with a zero byte: one read takes at most 1023.
    static constexpr int receiveBlock = 1024;
    static constexpr int pollIntervalMs = 250;

    int m_devIndex = 0;
    FT_STATUS m_status = FT_OK;
    FT_HANDLE m_handle = nullptr;
    QByteArray m_buffer;
    QRegularExpression m_framePattern;
    QString m_serial;
    QTimer* m_pollTimer = nullptr;
    int m_termIdx = 0;
    UserArea* m_ua = nullptr;

private:
    // The enumerator wires its relays to the readers' slots.
    friend class Vexa28xDevEnum;

    bool m_removed = false;
};
