/*
 * Runs the life of one reader, from opening the device to deleting the object. postConstruct()
 * opens it, reads the user area and starts the timer; each tick readQueue() appends what has
 * arrived to m_buffer and lets checkData() look at it. Failures on this path end in
 * removeDevice(), and the destructor closes the handle.
 */
#include "vexa28xbase.h"
#include "logtext_p.h"
#include "userarea.h"

#include "logtext.h"

#include <QTimer>

#include <cstring>

Vexa28xBase::Vexa28xBase(int devIndex, QString serial, int lenUA)
    : BackgroundThread(true)
    , m_devIndex(devIndex)
    , m_serial(std::move(serial))
    , m_ua(new UserArea(lenUA))
{
    // Made here, in the creating thread, and handed to the worker with this object.
    m_ua->moveToThread(_thread);
    // Qt does not move an object that has a parent, so this must follow moveToThread().
    m_ua->setParent(this);
    // A queued signal between threads can carry this type only once it is registered.
    qRegisterMetaType<RegistrationList>("RegistrationList");
    Journal::connectToLog(this);
}

Vexa28xBase::~Vexa28xBase()
{
    if (m_handle)
        FT_Close(m_handle);
    LOG_WRITE(LogDebug, QString(), Journal::outsideText(m_serial) + QStringLiteral(" destroyed."));
}

// Returns true so that postConstruct() carries on for a reader that does not override it.
bool Vexa28xBase::readUA()
{
    return true;
}

bool Vexa28xBase::writeUA()
{
    return true;
}

void Vexa28xBase::UARequest() { }

void Vexa28xBase::UARequest(QString) { }

void Vexa28xBase::onTermIdx(QString, int) { }

void Vexa28xBase::postConstruct()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Created."));
    m_status = FT_Open(m_devIndex, &m_handle);
    if (m_status != FT_OK) {
        // Keeps the destructor from closing a handle that was never opened.
        m_handle = nullptr;
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Unable to open device, error ") + QString::number(m_status));
        removeDevice();
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Opened."));
    if (!readUA()) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Unable to read user area."));
        removeDevice();
        return;
    }
    // Created only after both steps succeed, so removeDevice() may find it null.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(pollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &Vexa28xBase::readQueue);
    m_pollTimer->start();
}

void Vexa28xBase::readQueue()
{
    DWORD queued = 0;
    m_status = FT_GetQueueStatus(m_handle, &queued);
    if (m_status != FT_OK) {
        LOG_WRITE(
            LogError, fmtOutput(), QStringLiteral(" Error reading device queue status: ") + QString::number(m_status));
        removeDevice();
        return;
    }
    if (queued == 0)
        return;
    char block[receiveBlock];
    DWORD read = 0;
    // Leaves one byte for the closing zero. Of 3000 queued bytes 1023 are taken now, the rest on
    // later ticks.
    m_status = FT_Read(m_handle, block, qMin<DWORD>(queued, receiveBlock - 1), &read);
    if (m_status != FT_OK) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Error reading device data: ") + QString::number(m_status));
        removeDevice();
        return;
    }
    if (read == 0)
        return;
    block[qMin<DWORD>(read, receiveBlock - 1)] = '\0';
    // Adds to what earlier polls left, so a frame split over two reads is joined. Bytes from the
    // first zero byte on are left out.
    m_buffer.append(block, int(std::strlen(block)));
    checkData();
}

// The object ends once: a poll already queued behind the failure does not run.
void Vexa28xBase::removeDevice()
{
    if (m_removed)
        return;
    m_removed = true;
    if (m_pollTimer)
        m_pollTimer->stop();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Removed."));
    emit sigRemoveDevice(m_serial);
    // Deletion waits for the event loop, because the calling method of this object is still
    // running.
    deleteLater();
}
