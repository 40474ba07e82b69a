/*
 * Acts out USB readers through files: a folder per device, with small files in it for its
 * description, user area, received bytes, written bytes, busy state and failures to come. The two
 * sides share no memory, only these files, so their names and contents are the whole protocol.
 * Writes go through one helper that replaces a file in a single step.
 */
#include "usbreadersim.h"

#include "basislib.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

UsbReaderSim::UsbReaderSim(const QString& folder)
    : m_folder(folder)
{
    QDir().mkpath(m_folder);
}

QString UsbReaderSim::path(const QString& serial, const QString& name) const
{
    const QString device = QDir(m_folder).filePath(serial);
    return name.isEmpty() ? device : QDir(device).filePath(name);
}

// Written aside and renamed, so that the reading process sees the whole file or none.
bool UsbReaderSim::writeFile(const QString& path, const QByteArray& bytes) const
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool UsbReaderSim::plug(const QString& serial, const QString& description, const QByteArray& userArea)
{
    // The description and the user area first, then the folder appears under its name.
    QDir staging(path(QStringLiteral(".plug-") + serial));
    // Clears what an earlier attempt that broke off may have left.
    staging.removeRecursively();
    return QDir().mkpath(staging.path())
        && writeFile(staging.filePath(QStringLiteral("description")), description.toLatin1() + '\n')
        && writeFile(staging.filePath(QStringLiteral("userarea")), userArea)
        && QDir().rename(staging.path(), path(serial));
}

bool UsbReaderSim::unplug(const QString& serial)
{
    return QDir(path(serial)).removeRecursively();
}

bool UsbReaderSim::setBusy(const QString& serial, bool busy)
{
    // The file's presence is the state and its content is empty; clearing a reader that is not
    // busy returns false.
    return busy ? writeFile(path(serial, QStringLiteral("busy")), QByteArray())
                : QFile::remove(path(serial, QStringLiteral("busy")));
}

bool UsbReaderSim::send(const QString& serial, const QByteArray& bytes)
{
    // The rx file must be gone before new bytes are written, so bytes still waiting are never
    // overwritten.
    return taken(serial) && writeFile(path(serial, QStringLiteral("rx")), bytes);
}

bool UsbReaderSim::taken(const QString& serial) const
{
    return !QFile::exists(path(serial, QStringLiteral("rx")));
}

QByteArray UsbReaderSim::written(const QString& serial) const
{
    QFile file(path(serial, QStringLiteral("tx")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool UsbReaderSim::failNext(const QString& serial, const QString& call, quint32 status)
{
    // The status is written as decimal text: 4 for "read" puts "4" into fail-read.
    return writeFile(path(serial, QStringLiteral("fail-") + call), QByteArray::number(status));
}

bool UsbReaderSim::failNextList(quint32 status)
{
    return writeFile(QDir(m_folder).filePath(QStringLiteral("fail-list")), QByteArray::number(status));
}

QByteArray UsbReaderSim::frame(const QByteArray& tagHex, char offset17)
{
    // The tag must be 16 hex digits, filling offsets 1 to 16, for the next byte to land at 17. The
    // check covers the tag text only, not that byte.
    const QByteArray check = hexDigits(quint64(crc8all(QString::fromLatin1(tagHex))), 2).toLatin1();
    return '\x01' + tagHex + offset17 + check + '\x04';
}
