/*
 * Both write slots end in tryWrite() and ignore its result. Attaching and handing over share one
 * mutex, which guards the logger pointer.
 */
#include "loginbox_p.h"

#include "logger.h"

#include <mutex>

LogInbox* LogInbox::instance()
{
    // Never destroyed: Qt may still hand a warning over from another static's destructor at exit.
    static LogInbox* const inbox = new LogInbox;
    return inbox;
}

LogInbox* LogInbox::regsInstance()
{
    static LogInbox* const inbox = new LogInbox;
    return inbox;
}

void LogInbox::attach(Logger* logger)
{
    // Exclusive: waits for hand-overs in progress, so once detach() returns no sender still uses
    // the old logger.
    const std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_logger = logger;
}

void LogInbox::detach()
{
    attach(nullptr);
}

void LogInbox::write(int level, const QString& msg, quintptr threadId, void* ptr)
{
    tryWrite(level, msg, threadId, ptr);
}

void LogInbox::write(int level, const QString& msg, quintptr threadId)
{
    tryWrite(level, msg, threadId, nullptr);
}

bool LogInbox::tryWrite(int level, const QString& msg, quintptr threadId, void* ptr)
{
    // Shared, so several threads can hand over at once; held until the logger's write() returns.
    const std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_logger)
        return false;
    m_logger->write(level, msg, threadId, ptr);
    return true;
}
