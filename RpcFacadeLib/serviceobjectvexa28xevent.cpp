#include "serviceobjectvexa28xevent.h"

#include "accesspassword.h"
#include "logtext.h"
#include "settingsini.h"
#include "vexa28xdevenum.h"

#include <memory>
#include <mutex>

using QtRpc::ReturnValue;

namespace {

// The password check on the current [Service] AccessPassword, made anew when the setting changes.
std::shared_ptr<const AccessPassword> accessPassword()
{
    static std::mutex mutex;
    static std::shared_ptr<const AccessPassword> current;
    SettingsIni* settings = SettingsIniInstance();
    const QString stored
        = settings ? settings->valueService(QStringLiteral("AccessPassword"), QString()).toString() : QString();
    const std::lock_guard<std::mutex> lock(mutex);
    if (!current || current->stored() != stored)
        current = std::make_shared<const AccessPassword>(stored);
    return current;
}

} // namespace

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
    if (!accessPassword()->admits(password)) {
        LOG_WRITE(LogWarning, QString(), QStringLiteral("Access refused."));
        return ReturnValue(QtRpc::AuthRefused, QStringLiteral("Access refused"));
    }
    return ReturnValue(true);
}

void ServiceObjectVexa28xEvent::disconnected(const QString& reason)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Client disconnected. Reason: ") + reason);
}
