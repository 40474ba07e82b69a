#include "serviceobjectvexa28xevent.h"

#include "accesspassword.h"
#include "logtext.h"
#include "vexa28xdevenum.h"

using QtRpc::ReturnValue;

ServiceObjectVexa28xEvent::ServiceObjectVexa28xEvent(QObject* parent)
    : QtRpc::ServiceProxy(parent)
{
    Journal::connectToLog(this);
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
    if (!AccessPassword::current()->admits(password)) {
        LOG_WRITE(LogWarning, QString(), QStringLiteral("Access refused."));
        return ReturnValue(QtRpc::AuthRefused, QStringLiteral("Access refused"));
    }
    return ReturnValue(true);
}

void ServiceObjectVexa28xEvent::disconnected(const QString& reason)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Client disconnected. Reason: ") + reason);
}
