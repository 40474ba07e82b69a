/*
 * Puts the public proxy interface in front of a ClientLink, which each constructor creates for its
 * proxy. Connecting, disconnecting and the state query are passed on to the link, and the setters
 * write straight into its fields.
 */
#include "clientproxy.h"

#include "clientlink_p.h"

#include <QUrl>

namespace QtRpc {

ClientProxy::ClientProxy(QObject* parent)
    : QObject(parent)
    , d(new ClientLink(this))
{
}

// The QObject base starts afresh without parent, and the new link takes settings from the other's.
ClientProxy::ClientProxy(const ClientProxy& other)
    : QObject(nullptr)
    , d(new ClientLink(this))
{
    d->copySettings(*other.d);
}

ClientProxy::ClientProxy(const ReturnValue& value)
    : ClientProxy(static_cast<QObject*>(nullptr))
{
    *this = value;
}

ClientProxy& ClientProxy::operator=(const ClientProxy& other)
{
    if (this != &other)
        d->copySettings(*other.d);
    return *this;
}

// Ignores the value, so the constructor taking a ReturnValue ends up with a default proxy.
ClientProxy& ClientProxy::operator=(const ReturnValue&)
{
    return *this;
}

// The link is a child object, so QObject's destructor deletes it after the ClientProxy part is
// gone.
ClientProxy::~ClientProxy() = default;

ReturnValue ClientProxy::connect(const QString& url)
{
    return d->connectBlocking(QUrl(url), AuthToken());
}

ReturnValue ClientProxy::connect(const QUrl& url, QObject* receiver, const char* slot, const AuthToken& token)
{
    return d->connectAsync(url, receiver, slot, token);
}

ReturnValue ClientProxy::connect(const QUrl& url, QObject* receiver, const char* slot)
{
    // A virtual call: a subclass that overrides the four-argument form receives these requests
    // too.
    return connect(url, receiver, slot, AuthToken());
}

void ClientProxy::disconnect()
{
    d->disconnectLink();
}

ClientProxy::State ClientProxy::state() const
{
    return d->state();
}

void ClientProxy::setConnectTimeout(int msecs)
{
    d->connectTimeout = msecs;
}

void ClientProxy::setCallTimeout(int msecs)
{
    d->callTimeout = msecs;
}

void ClientProxy::setKeepAlive(int pingMsecs, int deadMsecs)
{
    d->pingInterval = pingMsecs;
    d->deadInterval = deadMsecs;
}

void ClientProxy::setMaxFrameSize(int bytes)
{
    d->maxFrame = bytes;
}

void ClientProxy::setMaxEventQueue(qint64 bytes)
{
    d->maxEventQueue = bytes;
}

} // namespace QtRpc
