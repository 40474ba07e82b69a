#pragma once

// Runs one of the terminal's numbered direct commands ("Q").

#include "cmd.h"

class VERBLIB_EXPORT CmdDirect : public Cmd
{
    Q_OBJECT
public:
    CmdDirect(QIODevice* device, unsigned int index);

    QString name() const override;
    unsigned int index() const { return directIndex; }

protected:
    QString cmdString() const override;
    bool cmdSendData() override;
    bool processData() override;

private:
    unsigned int directIndex = 0;
};
