#include "accesscheck_p.h"

#include "accessgate.h"

#include <logger.h>
#include <serviceproxy.h>

#include <linebudget.h>

namespace {

// The lines of refusals made without a derivation, which a flood sends as fast as it can: a few a second, the
// rest counted. Used in the server's thread only, where the service objects live.
LineBudget& quickRefusals()
{
    static LineBudget budget;
    return budget;
}

ReturnValue refusal(
    const std::shared_ptr<const AccessPassword>& access, const AccessLog& log, const QString& client, bool atOnce)
{
    if (!access->isWellFormed())
        log(LogError, client,
            QStringLiteral("[Service] AccessPassword is not a password hash: every client is refused."));
    const QString line
        = atOnce ? quickRefusals().pass(QStringLiteral("Access refused.")) : QStringLiteral("Access refused.");
    if (!line.isNull())
        log(LogWarning, client, line);
    return ReturnValue(QtRpc::AuthRefused, QStringLiteral("Access refused"));
}

} // namespace

ReturnValue checkAccess(QtRpc::ServiceProxy* object, const QString& password, const std::function<ReturnValue()>& admit,
    const AccessLog& log)
{
    const std::shared_ptr<const AccessPassword> access = AccessPassword::current();
    const QString client = QStringLiteral("client %1: ").arg(object->peer().toString());
    bool atOnce = false;
    const auto done = [object, access, client, admit, log](bool admitted) {
        object->finishAuth(admitted ? admit() : refusal(access, log, client, false));
    };
    switch (AccessGate::instance().check(access, password, object->peer(), object, done, &atOnce)) {
    case AccessGate::Verdict::Admitted:
        return admit();
    case AccessGate::Verdict::Refused:
        return refusal(access, log, client, atOnce);
    case AccessGate::Verdict::Pending:
        break;
    }
    object->deferAuth();
    return ReturnValue();
}
