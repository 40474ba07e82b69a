// Lists the devices that the D2XX layer finds (NORVI_D2XX chooses the backend), one line each: position,
// serial number, description and the first 16 bytes of the EEPROM user area in hex. A device held by
// another process shows without serial number and description, and its user area cannot be read.

#include "d2xx.h"

#include <QByteArray>
#include <QTextStream>

#include <vector>

int main()
{
    QTextStream out(stdout);
    DWORD count = 0;
    FT_STATUS status = FT_CreateDeviceInfoList(&count);
    if (status != FT_OK) {
        out << "FT_CreateDeviceInfoList: Error " << status << Qt::endl;
        return 1;
    }
    out << "Device count: " << count << Qt::endl;
    if (count == 0)
        return 0;
    std::vector<FT_DEVICE_LIST_INFO_NODE> list(count);
    status = FT_GetDeviceInfoList(list.data(), &count);
    if (status != FT_OK) {
        out << "FT_GetDeviceInfoList: Error " << status << Qt::endl;
        return 1;
    }
    for (DWORD i = 0; i < count; ++i) {
        const FT_DEVICE_LIST_INFO_NODE& node = list.at(i);
        out << i << ": \"" << QString::fromLatin1(node.SerialNumber) << "\" \"" << QString::fromLatin1(node.Description)
            << "\" ";
        FT_HANDLE handle = nullptr;
        status = FT_Open(int(i), &handle);
        if (status != FT_OK) {
            out << "open error " << status << Qt::endl;
            continue;
        }
        unsigned char userArea[16] = {};
        DWORD read = 0;
        status = FT_EE_UARead(handle, userArea, sizeof userArea, &read);
        if (status == FT_OK)
            out << "user area " << QByteArray(reinterpret_cast<const char*>(userArea), int(read)).toHex(' ')
                << Qt::endl;
        else
            out << "user area error " << status << Qt::endl;
        FT_Close(handle);
    }
    return 0;
}
