#pragma once

// What a web page's text message asks the bridge for, decided from the text alone: the RPC call to make
// with its number, and the line to log. Every text, however malformed, gives a decision; the ones that ask
// for nothing valid give a level-2 line and no call.

#include "hublib_global.h"

#include <QString>

struct HUBLIB_AUTOTEST_EXPORT WebRequest
{
    enum Action {
        LogOnly, // nothing to call: unknown requests and invalid numbers
        AskTermCount, // termCount(), answered at once
        SelectTerminal, // setIndex(value)
        AskStatus, // status(), answered when the terminal answers
        RunDirectCommand, // directCommand(value)
    };

    Action action = LogOnly;
    uint value = 0;
    int level = 2;
    QString logText; // without the peer's prefix
};

// The message is one JSON object with the key "Request" and, for SetTermIdx and ExecDirCmd, "Value".
// A terminal index reads as 0 (invalid) unless it is a whole JSON number; a direct command needs a whole
// JSON number of 0 or more, since a malformed message must not run command 0 (often a door relay).
HUBLIB_AUTOTEST_EXPORT WebRequest decideWebRequest(const QString& message);
