#include "terminalsimprobe.h"

#include <QTimer>

TerminalSimProbe::TerminalSimProbe(QIODevice* inner, QObject* parent)
    : QIODevice(parent)
    , dev(inner)
    , holdTimer(new QTimer(this))
{
    holdTimer->setSingleShot(true);
    holdTimer->setTimerType(Qt::PreciseTimer);
    connect(holdTimer, &QTimer::timeout, this, [this] {
        const QByteArray rest = held;
        held.clear();
        if (!rest.isEmpty())
            emit sigBytes(rest);
    });
    connect(inner, &QIODevice::readyRead, this, &TerminalSimProbe::onInnerReadyRead);
    connect(inner, &QIODevice::readChannelFinished, this, &QIODevice::readChannelFinished);
    connect(inner, &QIODevice::aboutToClose, this, [this] {
        if (isOpen())
            close();
    });
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void TerminalSimProbe::delayAfter(int offset, int gapMs)
{
    holdOffset = offset;
    holdGapMs = gapMs;
}

qint64 TerminalSimProbe::readData(char*, qint64)
{
    return 0; // received bytes leave through sigBytes only
}

qint64 TerminalSimProbe::writeData(const char* data, qint64 size)
{
    if (!dev)
        return -1;
    written.append(QByteArray(data, int(size)));
    return dev->write(data, size);
}

void TerminalSimProbe::onInnerReadyRead()
{
    QByteArray bytes = dev->readAll();
    if (holdTimer->isActive()) {
        held += bytes;
        return;
    }
    if (holdOffset >= 0 && bytes.size() > holdOffset) {
        held = bytes.mid(holdOffset);
        bytes.truncate(holdOffset);
        holdOffset = -1;
        // Started before the first part is handed on: a command starts its time-out while it takes that
        // part, so the rest falls due before the time-out does, however long taking the part lasts.
        holdTimer->start(holdGapMs);
        emit sigBytes(bytes);
        return;
    }
    emit sigBytes(bytes);
}
