/*
 * Plays a D2XX driver from a folder tree: a subfolder is a device named by its serial, and small
 * files in it hold what the device tells, receives and sends. Listing takes a snapshot of the
 * subfolders, and opening picks a device by its index in that snapshot, so a list has to be made
 * first. An open device is a heap-allocated handle that later calls cast back and that closing
 * frees. Failures are injected by files that one call reads and removes.
 */
#include "d2xxbackend_p.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <mutex>

namespace D2xx {

namespace {

// Bytes received and not yet read are kept per handle, as the chip's receive queue.
struct SimHandle
{
    QString serial;
    QString path;
    QByteArray queue;
};

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A one-time status file: its status, and the file gone; -1 while there is none.
qint64 takeStatus(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll().trimmed();
    file.close();
    file.remove();
    bool ok = false;
    const uint status = text.toUInt(&ok);
    // Text that is no number, an empty file included, still counts as a failure. The 64-bit result
    // keeps -1 apart from every 32-bit status.
    return ok ? qint64(status) : qint64(FT_OTHER_ERROR);
}

// A text file's first line: up to its LF or CR LF, the whole file when it has no line end.
QByteArray firstLine(const QByteArray& text)
{
    // Splitting an empty text still gives one empty part, so first() has something to return. A
    // text of a, CR, LF, b gives a with its CR first, and the CR is then chopped.
    QByteArray line = text.split('\n').first();
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

void copyText(char* target, int size, const QByteArray& text)
{
    // The zero fill ends the text: at most size - 1 bytes are copied, so with a size of 16 a text
    // of 20 bytes is cut to 15 and the last byte stays zero.
    std::memset(target, 0, size_t(size));
    std::memcpy(target, text.constData(), size_t(qMin(text.size(), size - 1)));
}

class SimBackend : public Backend
{
public:
    explicit SimBackend(const QString& folder)
        : m_folder(folder)
    {
        if (m_folder.isEmpty()) {
            m_ownFolder.reset(new QTemporaryDir);
            m_folder = m_ownFolder->path();
        }
    }

    QString simFolder() const override { return m_folder; }

    FT_STATUS createDeviceInfoList(DWORD* numDevs) override
    {
        const qint64 failure = takeStatus(QDir(m_folder).filePath(QStringLiteral("fail-list")));
        // Returning here leaves the previous list in place; a status of 0 uses up the file and
        // lets the listing go on.
        if (failure > 0)
            return FT_STATUS(failure);
        QList<FT_DEVICE_LIST_INFO_NODE> list;
        // Sorted by name, because the position in this list is the index that open() takes.
        const QStringList serials = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& serial : serials) {
            const QDir device(QDir(m_folder).filePath(serial));
            FT_DEVICE_LIST_INFO_NODE node;
            // A busy device keeps its place, so the indices after it don't shift, but its serial
            // and description are not filled in.
            if (!device.exists(QStringLiteral("busy"))) {
                copyText(node.SerialNumber, sizeof node.SerialNumber, serial.toLatin1());
                const QByteArray description = readWhole(device.filePath(QStringLiteral("description")));
                copyText(node.Description, sizeof node.Description, firstLine(description));
            }
            list.append(node);
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_list = list;
        *numDevs = DWORD(list.size());
        return FT_OK;
    }

    FT_STATUS getDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // On entry numDevs is the room in the caller's list, on return the records copied: 256
        // places and 300 devices give 256.
        const int count = int(qMin<qint64>(*numDevs, m_list.size()));
        for (int i = 0; i < count; ++i)
            list[i] = m_list.at(i);
        *numDevs = DWORD(count);
        return FT_OK;
    }

    FT_STATUS open(int index, FT_HANDLE* handle) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (index >= m_list.size())
            return FT_DEVICE_NOT_FOUND;
        const QString serial = QString::fromLatin1(m_list.at(index).SerialNumber);
        const QDir device(QDir(m_folder).filePath(serial));
        // An empty serial is refused, since its path would be the simulation folder itself, which
        // exists. None of these refusals uses up a fail-open file.
        if (serial.isEmpty() || !device.exists() || device.exists(QStringLiteral("busy")) || m_open.contains(serial))
            return FT_DEVICE_NOT_OPENED;
        const qint64 failure = takeStatus(device.filePath(QStringLiteral("fail-open")));
        if (failure > 0)
            return FT_STATUS(failure);
        m_open.insert(serial);
        *handle = new SimHandle {serial, device.path(), QByteArray()};
        return FT_OK;
    }

    FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override
    {
        auto* sim = static_cast<SimHandle*>(handle);
        const QDir device(sim->path);
        if (!device.exists())
            return FT_IO_ERROR;
        const qint64 failure = takeStatus(device.filePath(QStringLiteral("fail-queue")));
        if (failure >= 0)
            return FT_STATUS(failure);
        QFile rx(device.filePath(QStringLiteral("rx")));
        if (rx.open(QIODevice::ReadOnly)) {
            // Bytes are added behind those not yet read: 6 waiting and 2 new make 8. Removing the
            // file keeps them from being received twice.
            sim->queue += rx.readAll();
            rx.close();
            rx.remove();
        }
        *rxBytes = DWORD(sim->queue.size());
        return FT_OK;
    }

    FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* bytesRead) override
    {
        auto* sim = static_cast<SimHandle*>(handle);
        *bytesRead = 0;
        const qint64 failure = takeStatus(QDir(sim->path).filePath(QStringLiteral("fail-read")));
        if (failure >= 0)
            return FT_STATUS(failure);
        // Takes only what getQueueStatus() has moved into the queue and doesn't wait for more:
        // asking 5 of 8 leaves 3, asking 5 of 3 gives 3.
        const int count = int(qMin<qint64>(toRead, sim->queue.size()));
        std::memcpy(buffer, sim->queue.constData(), size_t(count));
        sim->queue.remove(0, count);
        *bytesRead = DWORD(count);
        return FT_OK;
    }

    FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* bytesWritten) override
    {
        auto* sim = static_cast<SimHandle*>(handle);
        *bytesWritten = 0;
        const QDir device(sim->path);
        if (!device.exists())
            return FT_IO_ERROR;
        const qint64 failure = takeStatus(device.filePath(QStringLiteral("fail-write")));
        // A status of 0 ends the call too: FT_OK with no bytes written.
        if (failure >= 0)
            return FT_STATUS(failure);
        QFile tx(device.filePath(QStringLiteral("tx")));
        // Appending keeps the output of earlier writes, so tx grows until someone removes it.
        if (!tx.open(QIODevice::WriteOnly | QIODevice::Append))
            return FT_IO_ERROR;
        const qint64 written = tx.write(static_cast<const char*>(buffer), qint64(toWrite));
        if (written < 0)
            return FT_IO_ERROR;
        *bytesWritten = DWORD(written);
        return FT_OK;
    }

    FT_STATUS eeUARead(FT_HANDLE handle, unsigned char* buffer, DWORD length, DWORD* bytesRead) override
    {
        auto* sim = static_cast<SimHandle*>(handle);
        *bytesRead = 0;
        const QDir device(sim->path);
        const qint64 failure = takeStatus(device.filePath(QStringLiteral("fail-ua")));
        if (failure >= 0)
            return FT_STATUS(failure);
        QFile file(device.filePath(QStringLiteral("userarea")));
        if (!file.open(QIODevice::ReadOnly))
            return FT_EEPROM_READ_FAILED;
        const QByteArray userArea = file.read(qint64(length));
        std::memcpy(buffer, userArea.constData(), size_t(userArea.size()));
        *bytesRead = DWORD(userArea.size());
        return FT_OK;
    }

    FT_STATUS close(FT_HANDLE handle) override
    {
        auto* sim = static_cast<SimHandle*>(handle);
        {
            // The serial is read from the handle, so it leaves the set before the handle is
            // deleted; after this the device can be opened again.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open.remove(sim->serial);
        }
        delete sim;
        return FT_OK;
    }

private:
    std::unique_ptr<QTemporaryDir> m_ownFolder;
    QString m_folder;
    std::mutex m_mutex; // the list and the set of open devices
    QList<FT_DEVICE_LIST_INFO_NODE> m_list;
    QSet<QString> m_open;
};

} // namespace

std::unique_ptr<Backend> makeSimBackend(const QString& folder)
{
    return std::make_unique<SimBackend>(folder);
}

} // namespace D2xx
