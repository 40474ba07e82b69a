#pragma once

// A device-87 terminal on a TCP: the family's own status, ping and reset and its debug read-out in place of the
// general ones.

#include "terminaltcp.h"

class LINKLIB_EXPORT TerminalTcpVexa87 : public TerminalTcp
{
    Q_OBJECT
public:
    TerminalTcpVexa87(uint idx, QObject* parent);

    TerminalType type() const override;

public slots:
    void status(QUuid clientUuid) override;
    void ping() override;
    void reset() override;
    void debug(QUuid clientUuid) override;
};
