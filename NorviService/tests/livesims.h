#pragma once

// vexa-sim programs as the terminals of a soak test, and what a database holds against what they printed.

#include "childprocess.h"

#include <QSet>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class ProgramCopy;

// vexa-sim programs, each a terminal of its own that reports a fresh live registration once a period and
// prints how the host answered it. The media IDs are what a test matches against the database.
class LiveSims
{
public:
    // How long a service may take to serve its terminals again on a loaded machine.
    static constexpr int serveTimeoutMs = 60000;

    LiveSims() = default;
    ~LiveSims();
    LiveSims(const LiveSims&) = delete;
    LiveSims& operator=(const LiveSims&) = delete;

    // Terminal IDs 1 to count, one block each period (in seconds, as vexa-sim takes it).
    bool start(int count, const QString& periodSeconds);
    QVector<quint16> ports() const;

    // Waits until every terminal has had two blocks acknowledged after this call: the service serves them
    // all. The first may still be the answer of a service killed just before, read late.
    bool waitServed(ProgramCopy& service);
    // Waits until each terminal has had that many blocks acknowledged in all.
    bool waitAcked(int count);
    // Ends the programs; the block a terminal had sent and not yet printed counts as sent, not acknowledged.
    void stop();

    // Each terminal's last acknowledged block, after waitServed() one the service running answered.
    QStringList lastAcked() const;
    QStringList acked() const;
    bool sent(const QString& media) const;
    // Each terminal's count of acknowledged blocks and its last line, for a failure's message.
    QString state() const;

private:
    struct Sim
    {
        ChildProcess process;
        quint16 port = 0;
        QStringList acked;
        QSet<QString> sent; // every media ID the terminal printed an outcome for
        QString last; // the last of them
        QString lastLine;
    };

    void read();

    std::vector<std::unique_ptr<Sim>> m_sims;
};

// What a database holds against what the terminals printed.
struct Tally
{
    int acked = 0;
    int stored = 0;
    QStringList lost; // acknowledged and not stored
    QStringList doubled; // stored more than once
    QStringList strangers; // stored and never sent

    Tally(const LiveSims& sims, const QStringList& rows);

    bool clean() const { return lost.isEmpty() && doubled.isEmpty() && strangers.isEmpty(); }
    QString text() const;
};
