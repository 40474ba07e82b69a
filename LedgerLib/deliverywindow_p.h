#pragma once

// Which rows of a client's buffer are on their way to the client and which it may still acknowledge. Rows go
// out in rising ROWIDs, at most a window of them unacknowledged at once; the client acknowledges cumulatively
// (every row sent up to a ROWID), and only a row it was sent and has not acknowledged yet.
//
// The buffer deletes what is acknowledged and commits that before it sends more, so when nothing is
// outstanding every row in the file is unsent: the next rows are read from the first one again. SQLite gives
// a new row the highest ROWID present plus one, so once the file is empty ROWIDs start again from 1; a row sent
// at or below the highest ROWID sent, with nothing outstanding, begins a fresh count of what was acknowledged.

#include "ledgerlib_global.h"

#include <QString>
#include <QVector>

class LEDGERLIB_AUTOTEST_EXPORT DeliveryWindow
{
public:
    enum class Refusal { None, NeverSent, AlreadyAcknowledged, NotOffered };

    // A new session: nothing outstanding, nothing acknowledged yet.
    void open(int window);
    // What was outstanding is forgotten (it stays in the buffer, to be sent again in the next session).
    void close();
    bool isOpen() const { return m_open; }
    // The highest ROWID sent and not acknowledged, -1 when none: the next rows are those above it.
    qint64 after() const { return m_outstanding.isEmpty() ? -1 : m_outstanding.last(); }
    // How many more may be sent now (0 when closed).
    int room() const { return m_open ? m_window - m_outstanding.size() : 0; }
    // Rowids rise within a session, except when they start again in an emptied file.
    void sent(qint64 rowid);
    // Cumulative: every outstanding row up to rowid. None → the acknowledged rowids, oldest first, in taken;
    // a refusal changes nothing.
    Refusal acknowledge(qint64 rowid, QVector<qint64>& taken);

    static QString text(Refusal refusal);

private:
    bool m_open = false;
    int m_window = 0;
    QVector<qint64> m_outstanding;
    qint64 m_highestSent = -1;
    qint64 m_lastAcknowledged = -1;
};
