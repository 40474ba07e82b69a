#pragma once

// A terminal on a serial line, always at 9600 baud, 8 data bits, no parity, one stop bit and no flow
// control. A port that does not open is tried again every 5000 ms.

#include "terminal.h"

class QSerialPort;

class LINKLIB_EXPORT TerminalSerial : public Terminal
{
    Q_OBJECT
public:
    TerminalSerial(uint idx, QObject* parent);

    TerminalType type() const override;
    QString port() const override;
    QIODevice* device() override;

public slots:
    void OpenDevice() override;

private:
    QSerialPort* m_serialPort = nullptr;
    QString m_portName;
};
