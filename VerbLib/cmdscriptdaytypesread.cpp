#include "cmdscriptdaytypesread.h"

#include "logtext.h"

CmdScriptDayTypesRead::CmdScriptDayTypesRead(
    QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent)
    : CmdScriptListRead(id, termName, device, retryLimit, parent)
{
    steps = {[this] { return resetCmd(); },
        [this] {
            return typedConnect(new CmdDayTypeGet(this->device()), this, &CmdScriptDayTypesRead::onCmdDayTypeFinish);
        }};
}

QString CmdScriptDayTypesRead::name() const
{
    return QStringLiteral("CmdScriptDayTypesRead");
}

// The next element follows on the same step; the retries go on counting over the whole list.
void CmdScriptDayTypesRead::onCmdDayTypeFinish(CmdDayTypeGet* cmd, DayType dt)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + textForm(dt));
    emit sigDayType(scriptId(), dt);
    step(false);
}
