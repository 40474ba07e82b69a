/*
 * Passes tag texts from the enumerator on to the RPC event and logs the object's own life and the
 * coming and going of its clients.
 */
#include "serviceobjectvexa28xevent.h"

#include "accesscheck_p.h"
#include "logtext.h"
#include "vexa28xdevenum.h"

using QtRpc::ReturnValue;

ServiceObjectVexa28xEvent::ServiceObjectVexa28xEvent(QObject* parent)
    : QtRpc::ServiceProxy(parent)
{
    Journal::connectToLog(this);
    // Signal to signal, so no slot runs in between; qOverload picks the form of sigNewReg that
    // carries just a QString.
    connect(Vexa28xDevEnum::instance(), qOverload<QString>(&Vexa28xDevEnum::sigNewReg), this,
        &ServiceObjectVexa28xEvent::sigNewReg);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("ServiceObjectVexa28xEvent created"));
}

ServiceObjectVexa28xEvent::~ServiceObjectVexa28xEvent()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("ServiceObjectVexa28xEvent destroyed."));
}

ReturnValue ServiceObjectVexa28xEvent::auth(QString user, QString password)
{
    Q_UNUSED(user)
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Client connected."));
    // The user name is not passed on; the second lambda lets checkAccess() log through this
    // object.
    return checkAccess(
        this, password, [] { return ReturnValue(true); },
        [this](int level, const QString& client, const QString& text) { LOG_WRITE(level, client, text); });
}

void ServiceObjectVexa28xEvent::disconnected(const QString& reason)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Client disconnected. Reason: ") + reason);
}
