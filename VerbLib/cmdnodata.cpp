/*
 * The base class's cmdSend runs, then the command finishes whatever it returned.
 */
#include "cmdnodata.h"

CmdNoData::CmdNoData(QIODevice* device)
    : Cmd(device, false, true, true, true)
{
}

bool CmdNoData::cmdSend()
{
    Cmd::cmdSend();
    finish();
    return false;
}
