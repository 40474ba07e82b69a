#include "flatshim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

QCoreApplication* app = nullptr;
thread_local QEventLoop* loop = nullptr;

} // namespace

void flatshim_app_create(int* argc, char** argv)
{
    app = new QCoreApplication(*argc, argv);
}

void flatshim_app_destroy()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app;
    app = nullptr;
}

void flatshim_loop_begin()
{
    // Making the loop gives a thread that Qt did not start its event dispatcher, which the handles' timers and
    // sockets need from their creation on.
    loop = new QEventLoop;
}

void flatshim_loop_end()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete loop;
    loop = nullptr;
}

int flatshim_loop_run(int (*done)(void*), void* arg, int timeoutMs)
{
    const auto finished = [done, arg] { return done && done(arg) != 0; };
    if (finished())
        return 1;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, loop, [&] {
        if (finished() || deadline.hasExpired())
            loop->quit();
    });
    poll.start(5);
    loop->exec();
    return finished() ? 1 : 0;
}
