#include "logrelay_p.h"

#include <QHash>
#include <QThread>

#include <mutex>

namespace {

// Kept until their thread ends; the main thread's for as long as the process runs. Neither is ever destroyed:
// a thread still ending while the process exits removes its relay after the static objects are gone.
std::mutex& relaysMutex()
{
    static auto* const mutex = new std::mutex;
    return *mutex;
}

QHash<QThread*, LogRelay*>& relays()
{
    static auto* const table = new QHash<QThread*, LogRelay*>;
    return *table;
}

} // namespace

LogRelay* LogRelay::forThisThread(Logger* log)
{
    QThread* thread = QThread::currentThread();
    LogRelay* relay = nullptr;
    {
        const std::lock_guard<std::mutex> lock(relaysMutex());
        relay = relays().value(thread);
        if (!relay) {
            relay = new LogRelay;
            relays().insert(thread, relay);
            // Emitted in the ending thread, which deletes the relay after its last event.
            QObject::connect(thread, &QThread::finished, relay, [thread, relay] {
                {
                    const std::lock_guard<std::mutex> lock(relaysMutex());
                    relays().remove(thread);
                }
                relay->deleteLater();
            });
        }
    }
    if (log)
        QObject::connect(log, &Logger::sigLines, relay, &LogRelay::relay, Qt::UniqueConnection);
    return relay;
}

void LogRelay::relay(const QVector<LogLine>& lines)
{
    {
        const std::lock_guard<std::mutex> lock(Logger::linesLock());
    }
    for (const LogLine& line : lines)
        emit sigLog(line.time, line.threadId, line.sender, line.level, line.message);
}
