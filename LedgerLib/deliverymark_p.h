#pragma once

// How far a database has made the service's stored registrations safe: every registration numbered up
// to mark() is durable in the database or in its buffer, so the registration store may forget it.
//
// Registrations come in rising numbers. One is safe at once when the database's write is durable as it
// returns (or there was nothing to write); a write into an open transaction waits for its commit; one sent
// to the buffer waits until the buffer has committed that write. Writes to the buffer are counted in the
// order they are sent, which is the order the buffer takes them in, so "the first n writes are committed"
// settles exactly those.

#include "ledgerlib_global.h"

#include <QtGlobal>

#include <deque>

class LEDGERLIB_AUTOTEST_EXPORT DeliveryMark
{
public:
    // Where the store's record stands: nothing numbered up to it needs anything more.
    void start(qint64 mark);

    void handled(qint64 seq);
    void inTransaction(qint64 seq);
    void toBuffer(qint64 seq, quint64 write);
    // The open transaction committed: what it held is safe.
    void committed();
    // The open transaction's registrations went to the buffer instead, as that write.
    void transactionToBuffer(quint64 write);
    // The buffer has committed every write up to that count.
    void bufferCommitted(quint64 writes);

    qint64 mark() const;

private:
    enum class Where { Transaction, Buffer, Safe };
    struct Entry
    {
        qint64 seq;
        Where where;
        quint64 write;
    };

    void append(qint64 seq, Where where, quint64 write);
    void dropSafe();

    std::deque<Entry> m_pending;
    qint64 m_highest = 0;
};
