/*
 * Fails a refused request at its start, before the base start can send anything.
 */
#include "cmdchecked.h"

#include "logtext.h"

CmdChecked::CmdChecked(QIODevice* device, bool passive, bool sohFirst, bool sendTwice, bool waitAck)
    : Cmd(device, passive, sohFirst, sendTwice, waitAck)
{
}

void CmdChecked::cmdStart()
{
    // A command that is already done goes to the base even with a refusal, so it is not failed
    // again here.
    if (refusalText.isEmpty() || isDone()) {
        Cmd::cmdStart();
        return;
    }
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" refused: ") + refusalText);
    fail(refusalText, true);
}
