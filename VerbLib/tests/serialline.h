#pragma once

// The serial line of a terminal as the tests open it: 9600 baud, 8 data bits, no parity, one stop bit,
// no flow control.

#include <QSerialPort>

inline bool openPort(QSerialPort& port, const QString& path)
{
    port.setPortName(path);
    return port.open(QIODevice::ReadWrite) && port.setBaudRate(QSerialPort::Baud9600)
        && port.setDataBits(QSerialPort::Data8) && port.setParity(QSerialPort::NoParity)
        && port.setStopBits(QSerialPort::OneStop) && port.setFlowControl(QSerialPort::NoFlowControl);
}
