#include "cmdscriptweektypesread.h"

#include "logtext.h"

CmdScriptWeekTypesRead::CmdScriptWeekTypesRead(
    QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent)
    : CmdScriptListRead(id, termName, device, retryLimit, parent)
{
    steps = {[this] { return resetCmd(); },
        [this] {
            return typedConnect(new CmdWeekTypeGet(this->device()), this, &CmdScriptWeekTypesRead::onCmdWeekTypeFinish);
        }};
}

QString CmdScriptWeekTypesRead::name() const
{
    return QStringLiteral("CmdScriptWeekTypesRead");
}

// The next element follows on the same step; the retries go on counting over the whole list.
void CmdScriptWeekTypesRead::onCmdWeekTypeFinish(CmdWeekTypeGet* cmd, WeekType wt)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + textForm(wt));
    emit sigWeekType(scriptId(), wt);
    step(false);
}
