/*
 * Decides whether a client may have the free terminal; the caller reports each outcome through
 * started() or refused(), and mayStart() judges by that record.
 */
#include "clientturns_p.h"

bool ClientTurns::othersWait(const QUuid& client) const
{
    return m_waiting.size() > (m_waiting.contains(client) ? 1 : 0);
}

bool ClientTurns::mayStart(const QUuid& client)
{
    if (client.isNull() || client != m_last || !othersWait(client))
        return true;
    // The hold counts from the first refusal, and later ones do not extend it.
    if (!m_holding) {
        m_holding = true;
        m_hold.setRemainingTime(m_holdMs);
        return false;
    }
    if (!m_hold.hasExpired())
        return false;
    // Every client refused before had the hold to ask again.
    m_waiting.clear();
    return true;
}

void ClientTurns::started(const QUuid& client)
{
    if (client.isNull())
        return;
    m_last = client;
    m_waiting.remove(client);
    m_holding = false;
}

void ClientTurns::refused(const QUuid& client)
{
    if (!client.isNull())
        m_waiting.insert(client);
}
