#pragma once

// Holds one process-wide log: open() creates it once (later calls do nothing), instance() returns it
// while it exists, close() deletes it after it has written everything sent before the close.

#include "journallibinitializer.h"

#include <QString>

#include <atomic>
#include <mutex>

template<typename Log> class LogSlot
{
public:
    // `opened` runs with the new log, before another close() can start.
    void open(const char* path, void (*opened)(Log*) = nullptr)
    {
        JournalLibInitializer::init();
        const std::lock_guard<std::mutex> lock(_mutex);
        if (_instance.load())
            return;
        _instance = new Log(QString::fromUtf8(path));
        if (opened)
            opened(_instance);
    }

    Log* instance() const { return _instance.load(); }

    // The worker ends before any part of the log is destroyed, and after it has written what was sent;
    // then the log writes its END line. `closing` runs before that (senders must let go of the log), and
    // `closed` after it, both before another open() can start.
    void close(void (*closing)() = nullptr, void (*closed)() = nullptr)
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        Log* log = _instance.exchange(nullptr);
        if (!log)
            return;
        if (closing)
            closing();
        log->stop();
        delete log;
        if (closed)
            closed();
    }

private:
    std::mutex _mutex; // serialises open() and close()
    std::atomic<Log*> _instance {nullptr};
};
