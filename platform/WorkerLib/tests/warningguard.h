#pragma once

// Collects every Qt warning, critical and fatal message of a test program, from any thread, so that a test
// can fail on a warning that Qt only prints (timers stopped from another thread, a thread destroyed while
// running, a queued argument of an unknown type). install() goes in initTestCase(), after Qt Test has put
// its own handler in place; messages are passed on to it.

#include <QMutex>
#include <QStringList>

#include <utility>

class WarningGuard
{
public:
    static void install() { previous = qInstallMessageHandler(&WarningGuard::handle); }

    // The warnings since the last call.
    static QStringList take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(warnings, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&mutex);
            warnings << text;
        }
        if (previous)
            previous(type, context, text);
    }

    static inline QMutex mutex;
    static inline QStringList warnings;
    static inline QtMessageHandler previous = nullptr;
};
