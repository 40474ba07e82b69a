/*
 * Keeps a queue of rising numbers that begins at the first one not yet safe. Commits turn entries
 * safe in place. dropSafe then removes them only from the front, so a later safe number cannot
 * carry the mark past an earlier one still waiting.
 */
#include "deliverymark_p.h"

#include <algorithm>

void DeliveryMark::start(qint64 mark)
{
    m_pending.clear();
    m_highest = mark;
}

void DeliveryMark::handled(qint64 seq)
{
    append(seq, Where::Safe, 0);
}

void DeliveryMark::inTransaction(qint64 seq)
{
    append(seq, Where::Transaction, 0);
}

void DeliveryMark::toBuffer(qint64 seq, quint64 write)
{
    append(seq, Where::Buffer, write);
}

void DeliveryMark::append(qint64 seq, Where where, quint64 write)
{
    // A number at or below what is already settled was delivered before (a leftover handled again).
    if (seq <= m_highest)
        return;
    m_highest = seq;
    // With nothing pending, m_highest alone carries the mark, so a safe number needs no entry.
    if (where != Where::Safe || !m_pending.empty())
        m_pending.push_back({seq, where, write});
}

void DeliveryMark::committed()
{
    for (Entry& entry : m_pending) {
        if (entry.where == Where::Transaction)
            entry.where = Where::Safe;
    }
    dropSafe();
}

void DeliveryMark::transactionToBuffer(quint64 write)
{
    for (Entry& entry : m_pending) {
        if (entry.where == Where::Transaction)
            entry = {entry.seq, Where::Buffer, write};
    }
}

void DeliveryMark::bufferCommitted(quint64 writes)
{
    for (Entry& entry : m_pending) {
        if (entry.where == Where::Buffer && entry.write <= writes)
            entry.where = Where::Safe;
    }
    dropSafe();
}

void DeliveryMark::dropSafe()
{
    while (!m_pending.empty() && m_pending.front().where == Where::Safe)
        m_pending.pop_front();
}

qint64 DeliveryMark::mark() const
{
    // With 5 in a transaction, 6 safe and 7 in the buffer this gives 4; the commit drops 5 and 6,
    // and it gives 6.
    return m_pending.empty() ? m_highest : m_pending.front().seq - 1;
}
