#pragma once

// The base of every object that works on a thread of its own. The object belongs to its worker thread
// from construction on; queued signals and its timers run there.
//
// The worker thread is started from the creating thread's event loop, never inside the constructor:
// postConstruct() then runs in the worker after the most derived constructor has finished. The creating
// thread must therefore run (or come back to) a Qt event loop.
//
// Ending: delete from another thread, stop() then delete, or deleteLater() all end the worker thread
// (after deleteLater(), once the creating thread's event loop runs).
// An owner that deletes a worker from another thread calls stop() first, so that no event of the object
// runs while its derived parts are being destroyed.

#include "workerlib_global.h"

#include <QObject>

#include <mutex>

class QThread;

class WORKERLIB_EXPORT BackgroundThread : public QObject
{
    Q_OBJECT

public:
    // The flag is the call sites' own (true for most workers, false for the database base); every
    // object gets its worker thread whatever it says.
    explicit BackgroundThread(bool flag);
    ~BackgroundThread() override;

    // Ends the worker thread once every event queued for the object before this call has run, stops the
    // timers of the object and its children there (a QBasicTimer is its owner's to stop), and hands the object (and its
    // children) to the calling thread. Called from the worker itself it only ends the thread's event loop.
    void stop();

protected:
    // Runs once, in the worker thread, after the most derived constructor has finished, before any queued
    // call; never when the object is stopped or deleted before the creating thread's event loop started
    // its thread.
    virtual void postConstruct() { }

    // The worker thread; objects that a subclass creates without a parent are moved into it.
    QThread* _thread = nullptr;

private slots:
    void handBack();

private:
    enum class State { Pending, Running, Stopped };

    void start();
    void onStarted();
    void stopTimers();
    State state();
    State takeState(State next);

    std::mutex _stateMutex;
    State _state = State::Pending;
    bool _postConstructDue = false;
    QThread* _handBackTo = nullptr;
};
