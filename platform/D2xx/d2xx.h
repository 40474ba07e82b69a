#pragma once

// FTDI's D2XX calls as the USB tag readers use them, over a backend chosen by the environment variable
// NORVI_D2XX:
//   libftdi (the default)  the readers' FTDI chips through libftdi1 and libusb;
//   sim:DIR                simulated devices, a folder per device inside DIR, listed in name order and
//                          named by the device's serial number, holding:
//                            description   the description (one line)
//                            userarea      the EEPROM user area
//                            rx            bytes that arrive: taken whole, and deleted, by the next
//                                          FT_GetQueueStatus (write it by rename)
//                            tx            what FT_Write sends, appended
//                            busy          the device is open in another process: listed without
//                                          serial number and description, and cannot be opened
//                            fail-open, fail-queue, fail-read, fail-write, fail-ua
//                                          a status (decimal) that the next such call returns, once;
//                                          fail-write with 0 writes nothing and reports success
//                          and DIR/fail-list, a status for the next FT_CreateDeviceInfoList;
//   sim                    the same, in a temporary folder of the process's own (simFolder()).
// Every call returns a status, FT_OK on success. Calls for one handle come from one thread at a time; the
// list calls may come from any thread.

#include "d2xx_global.h"

#include <QString>

using FT_HANDLE = void*;
using FT_STATUS = quint32;
using DWORD = quint32;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_EEPROM_READ_FAILED = 11,
    FT_OTHER_ERROR = 18,
};

// One device of the list. SerialNumber and Description end at their first zero byte; both are empty for a
// device that another process holds open.
struct FT_DEVICE_LIST_INFO_NODE
{
    DWORD Flags = 0;
    DWORD Type = 0;
    DWORD ID = 0;
    DWORD LocId = 0;
    char SerialNumber[16] = {};
    char Description[64] = {};
    FT_HANDLE ftHandle = nullptr;
};

// Takes a fresh list of the attached devices; out: how many there are.
D2XX_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* numDevs);
// Copies the list that the last FT_CreateDeviceInfoList took. In: the capacity of `list`; out: the records
// written, never more than the capacity.
D2XX_EXPORT FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs);
// Opens the device at this position of the last list.
D2XX_EXPORT FT_STATUS FT_Open(int index, FT_HANDLE* handle);
// The number of received bytes waiting to be read.
D2XX_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes);
D2XX_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* bytesRead);
D2XX_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* bytesWritten);
// The EEPROM's user area, at most `length` bytes of it.
D2XX_EXPORT FT_STATUS FT_EE_UARead(FT_HANDLE handle, unsigned char* buffer, DWORD length, DWORD* bytesRead);
D2XX_EXPORT FT_STATUS FT_Close(FT_HANDLE handle);

namespace D2xx {

// Replaces the backend as NORVI_D2XX would choose it ("libftdi", "sim:DIR"); false for an unknown name.
// For tests and tools, while no handle is open.
D2XX_EXPORT bool selectBackend(const QString& spec);

// The folder of the simulated backend in use; empty with any other backend.
D2XX_EXPORT QString simFolder();

} // namespace D2xx
