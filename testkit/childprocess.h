#pragma once

// A process that dies with the test program: the system kills it when the thread that started it ends,
// so that a test killed at its time-out (or crashed) leaves nothing of its own running. Start it from the
// thread that outlives it (the test's main thread).

#include "processkit_global.h"

#include <QProcess>

#include <unistd.h>

class PROCESSKIT_EXPORT ChildProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;

private:
    const pid_t m_parent = ::getpid();
};
