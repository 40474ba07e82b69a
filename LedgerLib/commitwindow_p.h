#pragma once

// When an open SQLite transaction is committed: a quiet time after the last write, so that a burst costs
// one commit, and at the latest some time after the first write since the last commit, so that steady
// traffic never keeps rows uncommitted for long. A buffer waits 500 ms of quiet and 1500 ms at most.

#include "ledgerlib_global.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class LEDGERLIB_AUTOTEST_EXPORT CommitWindow : public QObject
{
    Q_OBJECT

public:
    static constexpr int QuietMs = 500;
    static constexpr int LatestMs = 1500;

    explicit CommitWindow(QObject* parent, int quietMs = QuietMs, int latestMs = LatestMs);

    // A write just went into the transaction. Cheap enough to call for every row: the quiet timer is not
    // restarted per write but, when it fires early, for the time that remains.
    void touch();
    // The transaction was committed (or dropped): nothing is due.
    void clear();
    // New timings; a timer that runs starts again with its new time.
    void setTimes(int quietMs, int latestMs);

signals:
    void due();

private:
    void onQuiet();

    QTimer m_quiet {this};
    QTimer m_latest {this};
    QElapsedTimer m_sinceWrite;
    int m_quietMs;
};
