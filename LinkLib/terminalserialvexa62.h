#pragma once

// A device-62 terminal on a serial line: the family's own status, ping and reset in place of the
// general ones.

#include "terminalserial.h"

class LINKLIB_EXPORT TerminalSerialVexa62 : public TerminalSerial
{
    Q_OBJECT
public:
    TerminalSerialVexa62(uint idx, QObject* parent);

    TerminalType type() const override;

public slots:
    void status(QUuid clientUuid) override;
    void ping() override;
    void reset() override;
};
