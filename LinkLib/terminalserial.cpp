/*
 * Opens the serial port named in the settings and passes on to the general opening only once the
 * line is open and set.
 */
#include "terminalserial.h"

#include "logtext.h"
#include "settingsini.h"

#include <QSerialPort>
#include <QTimer>

// The port name is read once, so a changed setting takes effect only in a new object.
TerminalSerial::TerminalSerial(uint idx, QObject* parent)
    : Terminal(idx, parent)
    , m_serialPort(new QSerialPort(this))
    , m_portName(SettingsIniInstance()->valueTerminalPort(int(idx), QStringLiteral("UNKNOWN")))
{
}

Terminal::TerminalType TerminalSerial::type() const
{
    return TypeSerial;
}

QString TerminalSerial::port() const
{
    return m_portName; // written once, in the constructor
}

QIODevice* TerminalSerial::device()
{
    return m_serialPort;
}

void TerminalSerial::OpenDevice()
{
    m_serialPort->setPortName(m_portName);
    if (!m_serialPort->open(QIODevice::ReadWrite)) {
        LOG_WRITE(LogError, fmtOutput(), QLatin1Char(' ') + m_serialPort->errorString());
        QTimer::singleShot(retryDelayMs(), Qt::PreciseTimer, this, &TerminalSerial::OpenDevice);
        return;
    }
    m_serialPort->setBaudRate(QSerialPort::Baud9600);
    m_serialPort->setDataBits(QSerialPort::Data8);
    m_serialPort->setParity(QSerialPort::NoParity);
    m_serialPort->setStopBits(QSerialPort::OneStop);
    m_serialPort->setFlowControl(QSerialPort::NoFlowControl);
    m_serialPort->clear(QSerialPort::AllDirections);
    // Reached only with an open port, after the line is set and the bytes left in both buffers are
    // dropped.
    Terminal::OpenDevice();
}
