#pragma once

// The backends behind the D2XX calls: one object per process, chosen by NORVI_D2XX (d2xx.h).

#include "d2xx.h"

#include <QByteArray>

#include <memory>

namespace D2xx {

class Backend
{
public:
    virtual ~Backend() = default;

    virtual FT_STATUS createDeviceInfoList(DWORD* numDevs) = 0;
    virtual FT_STATUS getDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs) = 0;
    virtual FT_STATUS open(int index, FT_HANDLE* handle) = 0;
    virtual FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) = 0;
    virtual FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* bytesRead) = 0;
    virtual FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* bytesWritten) = 0;
    virtual FT_STATUS eeUARead(FT_HANDLE handle, unsigned char* buffer, DWORD length, DWORD* bytesRead) = 0;
    virtual FT_STATUS close(FT_HANDLE handle) = 0;
    virtual QString simFolder() const { return QString(); }
};

std::unique_ptr<Backend> makeLibftdiBackend();
// An empty folder makes a temporary folder of the backend's own.
std::unique_ptr<Backend> makeSimBackend(const QString& folder);

// Where the user area lies in an FTDI EEPROM image: after the last of the three string descriptors
// (manufacturer, product, serial number), up to the checksum word at the image's end. The descriptors'
// byte offsets and lengths are at 0x0E to 0x13, each offset with bit 7 set. Returns the offset and the
// length, or a negative offset when the image is too short or a descriptor points outside it.
struct UserAreaSpan
{
    int offset = -1;
    int length = 0;
};
D2XX_AUTOTEST_EXPORT UserAreaSpan userAreaSpan(const QByteArray& eeprom);

} // namespace D2xx
