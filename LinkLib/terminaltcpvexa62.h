#pragma once

// A device-62 terminal on a TCP: the family's own status, ping and reset in place of the
// general ones.

#include "terminaltcp.h"

class LINKLIB_EXPORT TerminalTcpVexa62 : public TerminalTcp
{
    Q_OBJECT
public:
    TerminalTcpVexa62(uint idx, QObject* parent);

    TerminalType type() const override;

public slots:
    void status(QUuid clientUuid) override;
    void ping() override;
    void reset() override;
};
