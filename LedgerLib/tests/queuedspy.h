#pragma once

// A QSignalSpy for objects that emit on their own threads: each emission is recorded in the spy's thread,
// by a queued call, so that the test reads the record without racing the emitting thread.

#include <QList>
#include <QObject>
#include <QTest>
#include <QVariant>

class QueuedSpy : public QObject, public QList<QVariantList>
{
public:
    template<typename Sender, typename Base, typename... Args> QueuedSpy(Sender* sender, void (Base::*signal)(Args...))
    {
        connect(sender, signal, this, [this](Args... args) { append(QVariantList {QVariant::fromValue(args)...}); });
    }

    // Waits until at least count emissions are recorded.
    bool waitFor(int count, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return size() >= count; }, timeoutMs);
    }
};
