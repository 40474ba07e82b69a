#pragma once

// A command whose request carries values that a client gave. Each value must fit its field on the wire
// (a wider address would shift every later digit and make the terminal write the wrong cell), so a
// request that does not fit is refused: the command fails with the reason and sends nothing at all.

#include "cmd.h"

class VERBLIB_EXPORT CmdChecked : public Cmd
{
    Q_OBJECT
public:
    CmdChecked(QIODevice* device, bool passive, bool sohFirst, bool sendTwice, bool waitAck);

    // Why the request cannot go out; empty when it can.
    QString refusal() const { return refusalText; }

protected:
    void setRefusal(const QString& text) { refusalText = text; }

protected slots:
    void cmdStart() override;

private:
    QString refusalText;
};
