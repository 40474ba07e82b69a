/*
 * Keeps two tables under one mutex: the one connection that holds each client ID, and the
 * connections that joined under a user name. The pointers are neither owned nor watched, so a
 * connection must release() and leave() before it is destroyed.
 */
#include "clientlinks_p.h"

ClientLinks& ClientLinks::instance()
{
    // Never destroyed: a service object that ends while the program exits may still leave.
    static auto* links = new ClientLinks;
    return *links;
}

ServiceObject* ClientLinks::holder(const QString& id) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_holders.value(id);
}

bool ClientLinks::claim(const QString& id, ServiceObject* connection)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown ID is inserted as null, which reads as free; a repeated claim by the holder
    // succeeds.
    ServiceObject*& holder = m_holders[id];
    if (holder && holder != connection)
        return false;
    holder = connection;
    return true;
}

bool ClientLinks::release(const QString& id, ServiceObject* connection)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_holders.constFind(id);
    // A connection that does not hold the ID cannot clear another's registration.
    if (it == m_holders.constEnd() || it.value() != connection)
        return false;
    m_holders.erase(it);
    return true;
}

void ClientLinks::join(const QString& user, ServiceObject* connection)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The multi-hash would store the same pair twice, and members() would then list the connection
    // twice.
    if (!m_members.contains(user, connection))
        m_members.insert(user, connection);
}

void ClientLinks::leave(const QString& user, ServiceObject* connection)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_members.remove(user, connection);
}

QList<ServiceObject*> ClientLinks::members(const QString& user) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_members.values(user);
}
