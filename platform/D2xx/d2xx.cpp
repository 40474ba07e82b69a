/*
 * Checks the arguments of the FT_ calls and passes them to one process-wide backend. The backend
 * is made on first use from NORVI_D2XX, or earlier by selectBackend, and is shared under a mutex
 * that is released before the backend does its work, so a slow device call does not block the
 * others here. The EEPROM layout calculation also lives here, apart from any device access.
 */
#include "d2xx.h"
#include "d2xxbackend_p.h"

#include <QByteArray>

#include <mutex>

namespace D2xx {

namespace {

// Guards only the pointer s_backend, not the calls made through it.
std::mutex s_mutex;
std::shared_ptr<Backend> s_backend;

// Gives null for an unknown name and leaves the reaction to the caller: backend() falls back to
// libftdi, selectBackend() refuses.
std::shared_ptr<Backend> makeBackend(const QString& spec)
{
    if (spec.isEmpty() || spec == QLatin1String("libftdi"))
        return makeLibftdiBackend();
    if (spec == QLatin1String("sim"))
        return makeSimBackend(QString());
    // A bare "sim:" is refused, because an empty folder would silently mean a temporary one.
    if (spec.startsWith(QLatin1String("sim:")) && spec.size() > 4)
        return makeSimBackend(spec.mid(4));
    return nullptr;
}

// Every call holds the backend for its own duration, so a test that selects another one never pulls it
// from under a call.
std::shared_ptr<Backend> backend()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    // Made under the lock, so two first calls at once share one backend. The variable is not read
    // again afterwards, and the warning comes once.
    if (!s_backend) {
        const QString spec = QString::fromLocal8Bit(qgetenv("NORVI_D2XX"));
        s_backend = makeBackend(spec);
        if (!s_backend) {
            qWarning("NORVI_D2XX=%s is not a D2XX backend; using libftdi", qPrintable(spec));
            s_backend = makeLibftdiBackend();
        }
    }
    return s_backend;
}

} // namespace

bool selectBackend(const QString& spec)
{
    // Built before the lock is taken; an unknown name leaves the backend in use untouched. Handles
    // belong to the backend that opened them, so none may be open across the switch.
    std::shared_ptr<Backend> next = makeBackend(spec);
    if (!next)
        return false;
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_backend = std::move(next);
    return true;
}

QString simFolder()
{
    return backend()->simFolder();
}

UserAreaSpan userAreaSpan(const QByteArray& eeprom)
{
    constexpr int checksumSize = 2;
    constexpr int firstDescriptor = 0x0E;
    const int size = eeprom.size();
    if (size < 0x20)
        return {};
    // Small EEPROMs keep the offsets in 7 bits beside the flag; larger ones use the whole byte.
    const int offsetMask = size > 0x80 ? 0xFF : 0x7F;
    // Finds the furthest end of the three descriptors, whatever their order. In a 128-byte image
    // with the pairs 94 0A, 9E 20 and BE 12 the ends are 0x1E, 0x3E and 0x50, so the user area
    // starts at 80 and has 128 - 2 - 80 = 46 bytes.
    int end = 0;
    for (int i = firstDescriptor; i < firstDescriptor + 6; i += 2) {
        const int offset = uchar(eeprom.at(i)) & offsetMask;
        const int length = uchar(eeprom.at(i + 1));
        if (length == 0)
            continue;
        end = qMax(end, offset + length);
    }
    // With no descriptors the area starts right behind their table, which ends at 0x13.
    end = qMax(end, 0x14);
    if (end > size - checksumSize)
        return {};
    return {end, size - checksumSize - end};
}

} // namespace D2xx

FT_STATUS FT_CreateDeviceInfoList(DWORD* numDevs)
{
    if (!numDevs)
        return FT_INVALID_PARAMETER;
    return D2xx::backend()->createDeviceInfoList(numDevs);
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs)
{
    if (!list || !numDevs)
        return FT_INVALID_PARAMETER;
    return D2xx::backend()->getDeviceInfoList(list, numDevs);
}

FT_STATUS FT_Open(int index, FT_HANDLE* handle)
{
    if (!handle || index < 0)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    // The handle was set to null first, so a backend that fails without writing it leaves no stale
    // value with the caller.
    return D2xx::backend()->open(index, handle);
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    return D2xx::backend()->getQueueStatus(handle, rxBytes);
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* bytesRead)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    if (!buffer || !bytesRead)
        return FT_INVALID_PARAMETER;
    return D2xx::backend()->read(handle, buffer, toRead, bytesRead);
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* bytesWritten)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    if (!buffer || !bytesWritten)
        return FT_INVALID_PARAMETER;
    return D2xx::backend()->write(handle, buffer, toWrite, bytesWritten);
}

FT_STATUS FT_EE_UARead(FT_HANDLE handle, unsigned char* buffer, DWORD length, DWORD* bytesRead)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    if (!buffer || !bytesRead)
        return FT_INVALID_PARAMETER;
    return D2xx::backend()->eeUARead(handle, buffer, length, bytesRead);
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    if (!handle)
        return FT_INVALID_HANDLE;
    return D2xx::backend()->close(handle);
}
