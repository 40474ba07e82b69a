#include "backgroundthread.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <utility>

BackgroundThread::BackgroundThread(bool)
    : _thread(new QThread)
{
    moveToThread(_thread);
    connect(_thread, &QThread::started, this, &BackgroundThread::onStarted, Qt::DirectConnection);
    // Posted to the QThread object, which stays in the creating thread: the start waits for that thread's
    // event loop, by which time the most derived constructor has returned. Deleting the QThread before
    // then drops the posted start.
    QMetaObject::invokeMethod(
        _thread, [this] { start(); }, Qt::QueuedConnection);
}

BackgroundThread::~BackgroundThread()
{
    if (QThread::currentThread() == _thread) {
        // deleteLater() processed in the worker. The thread that posted it may not yet have returned from
        // the post, which wakes the worker's event dispatcher after queueing the event, and Qt frees that
        // dispatcher the moment the thread finishes. So the thread is ended from the creating thread, where
        // the thread object lives: by the time that thread's event loop runs the quit, a post it made has
        // returned. The same loop deletes the thread object once the worker has finished. (Both go by
        // name: see stop().)
        takeState(State::Stopped);
        connect(_thread, SIGNAL(finished()), _thread, SLOT(deleteLater()));
        QMetaObject::invokeMethod(_thread, "quit", Qt::QueuedConnection);
        return;
    }
    stop();
    _thread->wait(); // ended by a stop() from the worker itself, it may still be finishing
    delete _thread;
}

void BackgroundThread::stop()
{
    if (QThread::currentThread() == _thread) {
        _thread->quit();
        return;
    }
    const State was = takeState(State::Stopped);
    if (was == State::Stopped)
        return;
    // Only the worker may move the object out of its thread, so a thread that was never started is started
    // here just to hand the object back; postConstruct() is not due then.
    if (was == State::Pending)
        _thread->start();
    // Queued behind everything already sent to the object, so those events still run in the worker. The
    // call goes by name: a queued functor is freed by whichever thread drops it last, through reference
    // counting inside Qt that ThreadSanitizer cannot see.
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _handBackTo = QThread::currentThread();
    }
    QMetaObject::invokeMethod(this, "handBack", Qt::QueuedConnection);
    _thread->wait();
    // The worker's last act was to take the state lock; taking it here orders all the worker did before
    // what the caller does next for ThreadSanitizer too, which cannot see Qt's own thread end.
    state();
}

void BackgroundThread::handBack()
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    stopTimers();
    moveToThread(_handBackTo);
    _thread->quit();
}

void BackgroundThread::stopTimers()
{
    // Qt moves a running timer to the new thread through a list that it posts there, and frees that list only
    // when the new thread's event loop runs: an object stopped and then deleted first leaks it. Timers are
    // stopped here, in the thread they run in, so there is nothing to move. A QTimer is stopped through
    // itself so that isActive() tells the truth; a startTimer() timer leaves the dispatcher and its id is given
    // back when its owner kills it or is deleted. A QBasicTimer cannot be stopped from outside: its owner stops
    // it in the worker.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    QObjectList objects {this};
    for (QObject* child : findChildren<QObject*>())
        objects << child;
    for (QObject* object : qAsConst(objects)) {
        if (auto* timer = qobject_cast<QTimer*>(object))
            timer->stop();
        else if (!dispatcher->registeredTimers(object).isEmpty())
            dispatcher->unregisterTimers(object);
    }
}

void BackgroundThread::start()
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    if (_state != State::Pending)
        return;
    _state = State::Running;
    _postConstructDue = true;
    _thread->setObjectName(QString::fromLatin1(metaObject()->className()));
    _thread->start();
}

void BackgroundThread::onStarted()
{
    // Decided when the thread was started: a stop() that comes before the thread gets here still lets
    // postConstruct() run first.
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        due = _postConstructDue;
    }
    if (due)
        postConstruct();
}

BackgroundThread::State BackgroundThread::state()
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _state;
}

BackgroundThread::State BackgroundThread::takeState(State next)
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    return std::exchange(_state, next);
}
