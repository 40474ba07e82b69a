/*
 * Keeps track of which block a store answer belongs to. arrive() makes a block pending, overdue()
 * moves it among those in doubt, and answer() takes it out of either place.
 */
#include "storetickets_p.h"

#include <utility>

StoreTickets::Arrival StoreTickets::arrive(const Block& block)
{
    // The listener answers each block before it takes the next; one still pending here was dropped
    // unanswered, and its answer may still come.
    overdue();
    // An empty list means that nothing is remembered; without this test a block with no lines
    // would count as a repeat.
    const bool repeat = !m_storedAfterNak.isEmpty() && block.lines == m_storedAfterNak;
    m_storedAfterNak.clear();
    if (repeat)
        return Arrival::Repeat;
    if (block.list.count() == 0)
        return Arrival::NothingToStore;
    for (auto it = m_inDoubt.begin(); it != m_inDoubt.end(); ++it) {
        if (it->lines == block.lines) {
            m_pendingTicket = it.key();
            m_pending = *it;
            m_inDoubt.erase(it);
            return Arrival::AwaitEarlier;
        }
    }
    // Counted up before use, so the first ticket is 1 and 0 stays free to mark that none is
    // pending.
    m_pendingTicket = ++m_lastTicket;
    m_pending = block;
    return Arrival::Store;
}

void StoreTickets::overdue()
{
    if (m_pendingTicket == 0)
        return;
    m_inDoubt.insert(m_pendingTicket, m_pending);
    m_pendingTicket = 0;
    m_pending = Block();
}

StoreTickets::Answer StoreTickets::answer(quint64 ticket, bool ok, Block& block)
{
    if (ticket != 0 && ticket == m_pendingTicket) {
        block = std::exchange(m_pending, Block());
        m_pendingTicket = 0;
        return Answer::Pending;
    }
    const auto it = m_inDoubt.find(ticket);
    if (it == m_inDoubt.end())
        return Answer::Unknown;
    block = *it;
    m_inDoubt.erase(it);
    if (ok)
        m_storedAfterNak = block.lines;
    return Answer::InDoubt;
}
