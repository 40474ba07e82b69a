#pragma once

// Finds the USB tag readers among the FTDI devices every 5000 ms (from the end of one scan to the start of
// the next) and makes a Vexa284 for each reader it does not know yet; a reader that ends is forgotten, so
// the next scan that finds it makes a new one. It is the readers' one meeting point with the service: with
// [Service] UseTavo it relays their registrations, removals and user areas to the manager and the manager's
// requests to every reader; with [Service] Use28xDeviceKB the tag texts of readers that no terminal owns go
// to the keyboard buffer and to sigNewReg(QString). Both settings are read as each reader is made.
//
// One per process, made by the first instance() call, which must come after ManagerInstance() and not from
// two threads at once; it lives in a thread of its own until the process ends.

#include "usbtaglib_global.h"

#include "backgroundthread.h"
#include "registrationlist.h"

#include <QString>
#include <QStringList>
#include <QUuid>

class USBTAGLIB_EXPORT Vexa28xDevEnum : public BackgroundThread
{
    Q_OBJECT

public:
    static Vexa28xDevEnum* instance();
    ~Vexa28xDevEnum() override;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigNewReg(QString mediaId);
    void sigUARequest(QString serial);
    void sigUAResponse(
        QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec);
    void sigRemoveDevice(QString serial);
    void sigNewReg(QString serial, RegistrationList regList);
    void sigTermIdx(QString serial, int idx);
    void sigUARequestAll(QUuid clientUuid);
    void sigUAResponseAll(QUuid clientUuid, QString serial, QString name);

private slots:
    void onTimerDevEnum();
    void onRemoveDevice(QString strSerial);

protected:
    void postConstruct() override;

private:
    Vexa28xDevEnum();

    // The records one scan reads; devices listed beyond them wait until fewer are attached.
    static constexpr int listCapacity = 256;
    static constexpr int userAreaLength = 16;

    void addReader(int index, const QString& serial);

    static Vexa28xDevEnum* _instance;

    int m_interval = 5000;
    QStringList m_knownSerials;
    bool m_keyboardUsed = false;
};
