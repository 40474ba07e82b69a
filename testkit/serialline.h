#pragma once

// The serial line of a terminal as the tests open it: 9600 baud, 8 data bits, no parity, one stop bit,
// no flow control; and the cable for it, a socat pseudo-terminal pair.

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

inline bool openPort(QSerialPort& port, const QString& path)
{
    port.setPortName(path);
    return port.open(QIODevice::ReadWrite) && port.setBaudRate(QSerialPort::Baud9600)
        && port.setDataBits(QSerialPort::Data8) && port.setParity(QSerialPort::NoParity)
        && port.setStopBits(QSerialPort::OneStop) && port.setFlowControl(QSerialPort::NoFlowControl);
}

// The two ends of a socat pseudo-terminal pair, the host's and the terminal's. Their paths are known before
// the pair exists, so that a program can be told its port name first and find the port appear later. The
// pair lives as long as the object.
struct SerialPair
{
    QTemporaryDir dir;
    QProcess socat;
    QSerialPort host;
    QSerialPort terminal;

    ~SerialPair()
    {
        if (socat.state() != QProcess::NotRunning) {
            socat.terminate();
            socat.waitForFinished(3000);
        }
    }
    QString hostPath() const { return dir.filePath(QStringLiteral("host")); }
    QString terminalPath() const { return dir.filePath(QStringLiteral("terminal")); }

    // Makes the pair and opens the terminal's end; the host's end stays closed for a program that opens its
    // port by name. False when socat is missing or the terminal's end does not open.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (program.isEmpty() || !dir.isValid())
            return false;
        socat.start(program,
            {QStringLiteral("pty,raw,echo=0,link=") + hostPath(),
                QStringLiteral("pty,raw,echo=0,link=") + terminalPath()});
        return socat.waitForStarted()
            && QTest::qWaitFor([&] { return QFile::exists(hostPath()) && QFile::exists(terminalPath()); }, 5000)
            && openPort(terminal, terminalPath());
    }
    // start(), and the host's end opened as above too.
    bool open() { return start() && openPort(host, hostPath()); }
};
