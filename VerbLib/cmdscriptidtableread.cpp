/*
 * Runs three steps in order: count, rewind, then one element after another. The count and element
 * commands report to slots here, which pass the result on with the script's id and choose how to
 * go on: step(true) moves to the next step, step(false) stays on the current one.
 */
#include "cmdscriptidtableread.h"

#include "logtext.h"

CmdScriptIdTableRead::CmdScriptIdTableRead(
    QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent)
    : CmdScriptListRead(id, termName, device, retryLimit, parent)
{
    // Each call of a lambda makes a new command. The device is fetched through this->device()
    // because the constructor's parameter of the same name hides the method.
    steps = {[this] {
                 return typedConnect(
                     new CmdIdTableCount(this->device()), this, &CmdScriptIdTableRead::onCmdIdTableCountFinish);
             },
        [this] { return resetCmd(); },
        [this] {
            return typedConnect(new CmdIdElemGet(this->device()), this, &CmdScriptIdTableRead::onCmdIdElemGetFinish);
        }};
}

QString CmdScriptIdTableRead::name() const
{
    return QStringLiteral("CmdScriptIdTableRead");
}

void CmdScriptIdTableRead::onCmdIdTableCountFinish(CmdIdTableCount* cmd, uint count)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: count = %1").arg(count));
    emit sigIdTableCount(scriptId(), count);
    // An empty table counts as a success: err is false, and no rewind or element command is sent.
    if (count > 0)
        step(true);
    else
        emit _sigCmdScriptFinished(false, tr("Empty ID table"));
}

// The next element follows on the same step; the retries go on counting over the whole table.
void CmdScriptIdTableRead::onCmdIdElemGetFinish(CmdIdElemGet* cmd, uint idx, QString iButton, uint actByte)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        QStringLiteral(" finished: idx=%1, iButton=%2, actByte=%3").arg(idx).arg(iButton).arg(actByte));
    emit sigIdElemGet(scriptId(), idx, iButton, actByte);
    step(false);
}
