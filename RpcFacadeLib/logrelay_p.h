#pragma once

// The log's lines for the service objects of one thread. The log sends what it wrote at once to one relay
// per thread that has service objects, as one queued call, and the relay passes each line on to each of
// them directly: with many clients, the log's thread neither copies nor posts every line once per client.

#include "logger.h"
#include "rpcfacadelib_global.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class RPCFACADELIB_AUTOTEST_EXPORT LogRelay : public QObject
{
    Q_OBJECT

public:
    // The calling thread's relay, connected to the log: made on first use, deleted when the thread ends.
    static LogRelay* forThisThread(Logger* log);

private slots:
    void relay(const QVector<LogLine>& lines);

signals:
    void sigLog(
        const QDateTime& time, qulonglong threadId, qulonglong sender, const QString& level, const QString& message);

private:
    LogRelay() = default;
};
