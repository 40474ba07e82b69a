#pragma once

// Which client a free terminal serves next. A client that starts a request again as soon as its last one
// ends would otherwise get the terminal every time, and another client, whose request comes while one runs
// and is refused as busy, never would. So the client served last waits while another client that was refused
// since has not had its turn, for at most the hold time: a client that does not ask again loses its turn.
// Requests that carry no client (the terminal's own pings, the single commands) are not kept waiting and do
// not take a turn.

#include "linklib_global.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QUuid>

class LINKLIB_AUTOTEST_EXPORT ClientTurns
{
public:
    // Long enough for a client that asks again when it hears that the terminal is free, or on a timer of
    // about a second.
    static constexpr int DefaultHoldMs = 2000;

    explicit ClientTurns(int holdMs = DefaultHoldMs)
        : m_holdMs(holdMs)
    {
    }

    // Whether a request of this client may start on the free terminal; a refusal starts the hold.
    bool mayStart(const QUuid& client);
    // A request of this client started.
    void started(const QUuid& client);
    // A request of this client was refused: the client waits for its turn.
    void refused(const QUuid& client);

private:
    bool othersWait(const QUuid& client) const;

    const int m_holdMs;
    QUuid m_last;
    QSet<QUuid> m_waiting;
    QDeadlineTimer m_hold {QDeadlineTimer::Forever};
    bool m_holding = false;
};
