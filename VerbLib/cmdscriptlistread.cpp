/*
 * Looks up each command by step number and treats the end of the list as success.
 */
#include "cmdscriptlistread.h"

#include "cmdnodata.h"
#include "logtext.h"

Cmd* CmdScriptListRead::nextCmd()
{
    // With two steps, step number 2 yields nullptr.
    return int(stepNumber()) < steps.size() ? steps.at(int(stepNumber()))() : nullptr;
}

bool CmdScriptListRead::isFailOK(Cmd* cmd)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" checking fail for EOT"));
    return cmd->reason() == Cmd::Reason::EndOfList;
}

Cmd* CmdScriptListRead::resetCmd()
{
    Cmd* reset = new CmdIdTableReset(device());
    basicConnect(reset);
    return reset;
}
