/*
 * Serves the D2XX calls through libftdi and libusb. createDeviceInfoList takes a snapshot of the
 * attached devices, and open turns a position in it into a handle with its own libftdi context and
 * receive queue. Received bytes go from the chip into that queue in getQueueStatus, and read only
 * empties the queue, so a caller must ask for the status before it reads. The mutex covers the
 * device list alone; handles have no lock and rely on one thread at a time.
 */
#include "d2xxbackend_p.h"

#include <QList>

#include <ftdi.h>
#include <libusb.h>

#include <cstring>
#include <mutex>

namespace D2xx {

namespace {

// The most bytes one handle queues; when it is reached, getQueueStatus leaves further data in the
// chip until read makes room.
constexpr int fifoLimit = 64 * 1024;
constexpr int readChunk = 4096;
constexpr unsigned char latencyMs = 16;
// Longer than the latency time, so an idle chip normally answers before the transfer times out.
constexpr int readTimeoutMs = 50;
constexpr int maxEepromSize = 256;

// What an FT_HANDLE points to: allocated in open, freed in close and not usable after that.
struct FtdiHandle
{
    ftdi_context* context = nullptr;
    // Bytes already taken from the chip that the caller has not read yet.
    QByteArray fifo;
};

struct ListedDevice
{
    libusb_device* device = nullptr; // one reference held until the next list
    FT_DEVICE_LIST_INFO_NODE node;
};

class LibftdiBackend : public Backend
{
public:
    ~LibftdiBackend() override { dropList(); }

    FT_STATUS createDeviceInfoList(DWORD* numDevs) override
    {
        ftdi_context* context = ftdi_new();
        if (!context)
            return FT_INSUFFICIENT_RESOURCES;
        ftdi_device_list* found = nullptr;
        // Vendor and product 0 make libftdi look for its default set of FTDI chips.
        const int count = ftdi_usb_find_all(context, &found, 0, 0);
        if (count < 0) {
            ftdi_free(context);
            return FT_OTHER_ERROR;
        }
        QList<ListedDevice> list;
        for (ftdi_device_list* entry = found; entry; entry = entry->next) {
            ListedDevice listed;
            // The list needs a reference of its own, because the one held by the found list goes
            // away with ftdi_list_free below.
            listed.device = libusb_ref_device(entry->dev);
            char serial[sizeof listed.node.SerialNumber] = {};
            char description[sizeof listed.node.Description] = {};
            // A device that another process holds cannot be asked: it is listed without its strings.
            if (ftdi_usb_get_strings2(
                    context, entry->dev, nullptr, 0, description, sizeof description, serial, sizeof serial)
                == 0) {
                // One byte less than the field, so the node's last byte stays zero and the text is
                // always terminated: at most 15 characters of serial number and 63 of description.
                std::memcpy(listed.node.SerialNumber, serial, sizeof serial - 1);
                std::memcpy(listed.node.Description, description, sizeof description - 1);
            }
            list.append(listed);
        }
        ftdi_list_free(&found);
        ftdi_free(context);
        // The slow USB queries are done by now, so the lock is held only for the swap. A failure
        // further up returns before this and keeps the previous list.
        const std::lock_guard<std::mutex> lock(m_mutex);
        dropList();
        m_list = list;
        *numDevs = DWORD(m_list.size());
        return FT_OK;
    }

    FT_STATUS getDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Capacity 5 with 2 devices gives 2 records, capacity 1 gives 1. The 64-bit type lets the
        // unsigned capacity and the signed size be compared without wrapping.
        const int count = int(qMin<qint64>(*numDevs, m_list.size()));
        for (int i = 0; i < count; ++i)
            list[i] = m_list.at(i).node;
        *numDevs = DWORD(count);
        return FT_OK;
    }

    FT_STATUS open(int index, FT_HANDLE* handle) override
    {
        libusb_device* device = nullptr;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (index >= m_list.size())
                return FT_DEVICE_NOT_FOUND;
            // An extra reference keeps the device alive after the lock is released, when another
            // thread may replace the list.
            device = libusb_ref_device(m_list.at(index).device);
        }
        ftdi_context* context = ftdi_new();
        if (!context) {
            libusb_unref_device(device);
            return FT_INSUFFICIENT_RESOURCES;
        }
        const int opened = ftdi_usb_open_dev(context, device);
        // Dropped on success and failure alike; an opened device is kept alive by libusb's own
        // handle.
        libusb_unref_device(device);
        if (opened < 0) {
            ftdi_free(context);
            return FT_DEVICE_NOT_OPENED;
        }
        ftdi_set_latency_timer(context, latencyMs);
        context->usb_read_timeout = readTimeoutMs;
        *handle = new FtdiHandle {context, QByteArray()};
        return FT_OK;
    }

    // The chip has no queue-length request: one bulk read moves what it holds into the handle's queue. An
    // idle chip answers after its latency time with status bytes only, which libftdi drops.
    FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override
    {
        auto* ftdi = static_cast<FtdiHandle*>(handle);
        // The request is cut to the room left: with 63000 bytes queued it asks for 65536 - 63000 =
        // 2536 rather than 4096.
        if (ftdi->fifo.size() < fifoLimit) {
            unsigned char chunk[readChunk];
            const int got
                = ftdi_read_data(ftdi->context, chunk, int(qMin<qint64>(readChunk, fifoLimit - ftdi->fifo.size())));
            // A timeout only means that nothing came in; bytes queued earlier are still reported.
            if (got < 0 && got != LIBUSB_ERROR_TIMEOUT)
                return FT_IO_ERROR;
            if (got > 0)
                ftdi->fifo.append(reinterpret_cast<const char*>(chunk), got);
        }
        *rxBytes = DWORD(ftdi->fifo.size());
        return FT_OK;
    }

    FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* bytesRead) override
    {
        auto* ftdi = static_cast<FtdiHandle*>(handle);
        // Asking for 10 bytes with 4 queued gives 4 and FT_OK; an empty queue gives 0, also with
        // FT_OK, and without waiting.
        const int count = int(qMin<qint64>(toRead, ftdi->fifo.size()));
        std::memcpy(buffer, ftdi->fifo.constData(), size_t(count));
        ftdi->fifo.remove(0, count);
        *bytesRead = DWORD(count);
        return FT_OK;
    }

    FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* bytesWritten) override
    {
        auto* ftdi = static_cast<FtdiHandle*>(handle);
        const int written = ftdi_write_data(ftdi->context, static_cast<const unsigned char*>(buffer), int(toWrite));
        if (written < 0) {
            *bytesWritten = 0;
            return FT_IO_ERROR;
        }
        *bytesWritten = DWORD(written);
        return FT_OK;
    }

    FT_STATUS eeUARead(FT_HANDLE handle, unsigned char* buffer, DWORD length, DWORD* bytesRead) override
    {
        auto* ftdi = static_cast<FtdiHandle*>(handle);
        *bytesRead = 0;
        // Must come first: it loads the EEPROM into the context, from which the size and the image
        // are then taken.
        if (ftdi_read_eeprom(ftdi->context) < 0)
            return FT_EEPROM_READ_FAILED;
        int size = 0;
        // When the chip size is unknown, the image is taken to be 128 bytes.
        if (ftdi_get_eeprom_value(ftdi->context, CHIP_SIZE, &size) < 0 || size <= 0)
            size = 0x80;
        QByteArray image(qMin(size, maxEepromSize), '\0');
        if (ftdi_get_eeprom_buf(ftdi->context, reinterpret_cast<unsigned char*>(image.data()), image.size()) < 0)
            return FT_EEPROM_READ_FAILED;
        const UserAreaSpan span = userAreaSpan(image);
        if (span.offset < 0)
            return FT_EEPROM_READ_FAILED;
        // A caller that wants 16 bytes of a 46-byte area gets 16; an area of 10 gives 10, which
        // bytesRead reports.
        const int count = int(qMin<qint64>(length, span.length));
        std::memcpy(buffer, image.constData() + span.offset, size_t(count));
        *bytesRead = DWORD(count);
        return FT_OK;
    }

    FT_STATUS close(FT_HANDLE handle) override
    {
        auto* ftdi = static_cast<FtdiHandle*>(handle);
        // The device is closed before its context is freed, since closing still uses the context.
        ftdi_usb_close(ftdi->context);
        ftdi_free(ftdi->context);
        delete ftdi;
        return FT_OK;
    }

private:
    // Gives back the reference held for each listed device. Callers hold m_mutex, except the
    // destructor, when no other call may be running.
    void dropList()
    {
        for (const ListedDevice& listed : qAsConst(m_list))
            libusb_unref_device(listed.device);
        m_list.clear();
    }

    std::mutex m_mutex; // the list
    QList<ListedDevice> m_list;
};

} // namespace

std::unique_ptr<Backend> makeLibftdiBackend()
{
    return std::make_unique<LibftdiBackend>();
}

} // namespace D2xx
