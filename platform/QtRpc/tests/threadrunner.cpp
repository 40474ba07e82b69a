/*
 * Hands a task to the worker thread and blocks the caller: run() stores the function and queues
 * runTask() there, and runPending() executes it and reports back.
 */
#include "threadrunner.h"

ThreadRunner::ThreadRunner()
    : m_target(new TaskTarget(this))
{
    m_target->moveToThread(&m_thread);
    m_thread.start();
}

ThreadRunner::~ThreadRunner()
{
    m_thread.quit();
    m_thread.wait();
    delete m_target;
}

void ThreadRunner::run(const std::function<void()>& task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_task = task;
    m_done = false;
    QMetaObject::invokeMethod(m_target, "runTask", Qt::QueuedConnection);
    // Waiting releases the mutex, which runPending() needs to fetch the task; the predicate guards
    // against spurious wake-ups.
    m_finished.wait(lock, [this] { return m_done; });
    m_task = nullptr;
}

void ThreadRunner::runPending()
{
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        task = m_task;
    }
    task();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_finished.notify_all();
}
