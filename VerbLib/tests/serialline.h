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

// The two ends of a socat pseudo-terminal pair, the host's and the terminal's, opened as above. The pair
// lives as long as the object.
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
    // False when socat is missing or an end does not open.
    bool open()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (program.isEmpty() || !dir.isValid())
            return false;
        const QString hostPath = dir.filePath(QStringLiteral("host"));
        const QString terminalPath = dir.filePath(QStringLiteral("terminal"));
        socat.start(program,
            {QStringLiteral("pty,raw,echo=0,link=") + hostPath, QStringLiteral("pty,raw,echo=0,link=") + terminalPath});
        return socat.waitForStarted()
            && QTest::qWaitFor([&] { return QFile::exists(hostPath) && QFile::exists(terminalPath); }, 5000)
            && openPort(terminal, terminalPath) && openPort(host, hostPath);
    }
};
