#include "loginbox.h"

#include "logger.h"

#include <mutex>

LogInbox* LogInbox::instance()
{
    static LogInbox inbox;
    return &inbox;
}

void LogInbox::attach(Logger* logger)
{
    const std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_logger = logger;
}

void LogInbox::detach()
{
    attach(nullptr);
}

void LogInbox::write(int level, const QString& msg, quintptr threadId, void* ptr)
{
    const std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (m_logger)
        m_logger->write(level, msg, threadId, ptr);
}
