/*
 * Gives a service its default behaviour and turns its requests into signals: closing, a late
 * verdict and new keep-alive times are only announced here, for the connection to act on.
 */
#include "serviceproxy.h"

namespace QtRpc {

ServiceProxy::ServiceProxy(QObject* parent)
    : QObject(parent)
{
}

ServiceProxy::~ServiceProxy() = default;

ReturnValue ServiceProxy::auth(const AuthToken& token)
{
    return auth(token.user(), token.password());
}

ReturnValue ServiceProxy::auth(QString, QString)
{
    return ReturnValue(true);
}

void ServiceProxy::disconnected(const QString&) { }

void ServiceProxy::finishAuth(const ReturnValue& verdict)
{
    emit authFinished(verdict);
}

void ServiceProxy::setKeepAlive(int pingMsecs, int deadMsecs)
{
    // Both times count or neither does: (1000, 0) is stored as 0 and 0.
    const bool on = pingMsecs > 0 && deadMsecs > 0;
    m_pingMsecs = on ? pingMsecs : 0;
    m_deadMsecs = on ? deadMsecs : 0;
    emit keepAliveChanged();
}

void ServiceProxy::closeConnection(const QString& reason)
{
    emit closeRequested(reason);
}

} // namespace QtRpc
