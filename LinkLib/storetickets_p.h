#pragma once

// The blocks of one terminal on their way through the registration store, each under a ticket: the one
// the listener holds open until the store answers, and those it gave up on (answered NAK as overdue) whose
// answer is still to come. Such a block is in doubt: the store may yet keep it. The terminal sends a
// refused block again, so a repeat is matched with the block in doubt by its lines: it waits for the
// earlier answer instead of being stored twice, and a block the store kept after its NAK is ACKed when it
// comes again, without a second store.

#include "linklib_global.h"

#include "registrationlist.h"

#include <QHash>
#include <QStringList>

class LINKLIB_AUTOTEST_EXPORT StoreTickets
{
public:
    struct Block
    {
        QStringList lines; // as the listener handed them on
        RegistrationList list;
    };

    enum class Arrival {
        Store, // a new ticket is pending: store the block under it
        AwaitEarlier, // a repeat of a block in doubt: its ticket is pending again, nothing to store
        Repeat, // a repeat of a block stored after its NAK: ACK it, nothing else
        NothingToStore, // no registration in it
    };
    enum class Answer {
        Pending, // for the block the listener holds open
        InDoubt, // for a block answered NAK as overdue
        Unknown, // for no block of this terminal
    };

    // An accepted block; any other than a repeat forgets the block stored after its NAK.
    Arrival arrive(const Block& block);
    // The ticket of the block the listener holds open, 0 when there is none.
    quint64 pendingTicket() const { return m_pendingTicket; }
    // The listener answered the pending block NAK, unstored: its answer is in doubt.
    void overdue();
    // The store's answer for a ticket; `block` receives the block it was for (Pending, InDoubt).
    Answer answer(quint64 ticket, bool ok, Block& block);

private:
    quint64 m_lastTicket = 0;
    quint64 m_pendingTicket = 0;
    Block m_pending;
    QHash<quint64, Block> m_inDoubt;
    QStringList m_storedAfterNak;
};
