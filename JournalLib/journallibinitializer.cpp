/*
 * Registers the log's signal argument types once per process, under a lock that makes simultaneous
 * callers wait until registration is complete.
 */
#include "journallibinitializer.h"

#include "logger.h"

#include <QMetaType>

#include <mutex>

bool JournalLibInitializer::initialized = false;

void JournalLibInitializer::init()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (initialized)
        return;
    qRegisterMetaType<quintptr>("quintptr");
    qRegisterMetaType<QVector<LogLine>>();
    initialized = true;
}
