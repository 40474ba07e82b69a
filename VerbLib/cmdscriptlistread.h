#pragma once

// The common road of the scripts that read one of the terminal's lists: a fixed series of steps whose
// last one reads the next element and is repeated until the terminal answers EOT.

#include "cmdscript.h"

#include <QVector>

#include <functional>

class VERBLIB_EXPORT CmdScriptListRead : public CmdScript
{
    Q_OBJECT
public:
    using CmdScript::CmdScript;

protected:
    Cmd* nextCmd() override;
    // EOT ends the list: the element step is done.
    bool isFailOK(Cmd* cmd) override;

    // The step that rewinds the terminal's lists ("r"); its end advances the script.
    Cmd* resetCmd();

    // Makes the command of each step, by step number.
    QVector<std::function<Cmd*()>> steps;
};
