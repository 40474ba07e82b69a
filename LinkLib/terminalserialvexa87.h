#pragma once

// A device-87 terminal on a serial line: the family's own status, ping and reset and its debug read-out in place of the
// general ones.

#include "terminalserial.h"

class LINKLIB_EXPORT TerminalSerialVexa87 : public TerminalSerial
{
    Q_OBJECT
public:
    TerminalSerialVexa87(uint idx, QObject* parent);

    TerminalType type() const override;

public slots:
    void status(QUuid clientUuid) override;
    void ping() override;
    void reset() override;
    void debug(QUuid clientUuid) override;
};
