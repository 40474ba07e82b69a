#pragma once

// The remote clients' connections of this process, for the hand-over between services: which connection
// registered each remote client ID, and which connections came with an ID as the user of their URL (the
// registering one and the taking service's remote terminals). One ID is registered by one live connection
// at a time, so that its buffer is never handed over twice at once.

#include "rpcfacadelib_global.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

class ServiceObject;

class RPCFACADELIB_AUTOTEST_EXPORT ClientLinks
{
public:
    static ClientLinks& instance();

    // The live connection that registered the ID, or null.
    ServiceObject* holder(const QString& id) const;
    // Records the connection as the ID's registering one; false when another connection holds it.
    bool claim(const QString& id, ServiceObject* connection);
    // Forgets the registration when this connection holds it; true when it did.
    bool release(const QString& id, ServiceObject* connection);

    void join(const QString& user, ServiceObject* connection);
    void leave(const QString& user, ServiceObject* connection);
    // The live connections whose URL named this user.
    QList<ServiceObject*> members(const QString& user) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, ServiceObject*> m_holders;
    QMultiHash<QString, ServiceObject*> m_members;
};
