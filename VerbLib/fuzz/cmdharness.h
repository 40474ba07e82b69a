#pragma once

// What the VerbLib fuzz targets share: the application and the device the commands write to, and the
// feeding of the input after its first byte, cut at 0x1E, as chunks of received bytes.

#include "cmd.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>

#include <functional>

struct Bench
{
    int argc = 1;
    char name[5] = "fuzz";
    char* argv[1] = {name};
    QCoreApplication app {argc, argv};
    QBuffer device;

    Bench() { device.open(QIODevice::WriteOnly); }
};

// Starts the command as the terminal does, past its deferred start.
inline void startNow(Cmd* cmd)
{
    QMetaObject::invokeMethod(cmd, "cmdStart", Qt::DirectConnection);
}

// Hands the chunks to the command until it ends, then deletes what is left of it and empties the device.
// afterChunk, when given, runs after each chunk that the command took.
inline void feedChunks(
    Bench& bench, QPointer<Cmd> cmd, const uint8_t* data, size_t size, const std::function<void()>& afterChunk = {})
{
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    for (const QByteArray& chunk : rest.split('\x1e')) {
        if (cmd.isNull())
            break;
        cmd->newData(chunk);
        if (afterChunk && !cmd.isNull())
            afterChunk();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete cmd.data();
    bench.device.buffer().clear();
    bench.device.seek(0);
}
