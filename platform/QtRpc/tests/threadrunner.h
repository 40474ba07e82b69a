#pragma once

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

// Runs functions in a thread of its own and waits for them to finish. The hand-over goes through a
// standard mutex, so that the race detector sees it (Qt's own event queue it cannot see).
class ThreadRunner
{
public:
    ThreadRunner();
    ~ThreadRunner();

    void run(const std::function<void()>& task);
    QThread* thread() { return &m_thread; }

private:
    friend class TaskTarget;
    void runPending();

    QThread m_thread;
    QObject* m_target;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::function<void()> m_task;
    bool m_done = false;
};

// The receiver of the runner's requests, living in the runner's thread.
class TaskTarget : public QObject
{
    Q_OBJECT
public:
    explicit TaskTarget(ThreadRunner* runner)
        : m_runner(runner)
    {
    }

public slots:
    void runTask() { m_runner->runPending(); }

private:
    ThreadRunner* m_runner;
};
