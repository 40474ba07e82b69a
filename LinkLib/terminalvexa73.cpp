#include "terminalvexa73.h"

#include "basislib.h"
#include "cmdsendvexa73.h"
#include "cmdvexa73.h"
#include "logtext.h"
#include "textform_p.h"

#include <QPointer>
#include <QSerialPort>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

namespace {

constexpr int awakeMs = 4000;
constexpr int wakeUpBaud = 300;
constexpr int wakeUpZeros = 60;
constexpr int serialDigits = 4;
// The 60 zero bytes take two seconds at 300 baud; a port that takes much longer is not sending.
constexpr int burstWriteMs = 10000;

} // namespace

TerminalVexa73::TerminalVexa73(uint idx, QObject* parent)
    : TerminalSerial(idx, parent)
    , m_wakeUpTimer(new QTimer(this))
{
    m_wakeUpTimer->setTimerType(Qt::PreciseTimer);
    m_wakeUpTimer->setInterval(awakeMs);
    connect(m_wakeUpTimer, &QTimer::timeout, this, &TerminalVexa73::tmrWakeUp);
}

Terminal::TerminalType TerminalVexa73::type() const
{
    return TypeVexa73;
}

void TerminalVexa73::setAwakeForTest(int ms)
{
    m_wakeUpTimer->setInterval(ms);
}

// The device sends no registrations on its own: its buffer is downloaded instead.
void TerminalVexa73::createCmdOnline() { }

// A port that does not open is tried again through this same function: the own connections are made once.
void TerminalVexa73::OpenDevice()
{
    if (!m_ownCmdsConnected) {
        m_ownCmdsConnected = true;
        connect(this, qOverload<CmdStatusVexa73*>(&TerminalVexa73::_sigExecNewCmd), this,
            qOverload<CmdStatusVexa73*>(&TerminalVexa73::execNewCmd));
        connect(this, qOverload<CmdSendVexa73*>(&TerminalVexa73::_sigExecNewCmd), this,
            qOverload<CmdSendVexa73*>(&TerminalVexa73::execNewCmd), Qt::QueuedConnection);
    }
    TerminalSerial::OpenDevice();
}

void TerminalVexa73::newData(QByteArray arr)
{
    TerminalSerial::newData(arr);
    m_asleep = false;
    m_wakeUpTimer->start();
}

void TerminalVexa73::tmrWakeUp()
{
    m_asleep = true;
    m_wakeUpTimer->stop();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Wake up timeout."));
}

// Only received data counts the device as awake again, so the state is left as it is.
void TerminalVexa73::wakeUp(CmdVexa73* cmd)
{
    if (!m_asleep && !cmd)
        return;
    if (!device()->isOpen())
        return;
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Wake up begin."));
    sendWakeUpBurst();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Wake up end."));
    if (cmd) {
        LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" Restarting."));
        cmd->start();
    }
}

// The speed is changed on the open port: closing it would end the command that asked for the wake-up
// ("Connection closed") and drop the wiring of the received bytes. The zero bytes must have left the line
// at 300 baud before the speed goes back to 9600.
void TerminalVexa73::sendWakeUpBurst()
{
    auto* port = static_cast<QSerialPort*>(device());
    port->setBaudRate(wakeUpBaud);
    const QByteArray zero(1, '\0');
    for (int i = 0; i < wakeUpZeros; ++i) {
        port->write(zero);
        port->flush();
    }
    while (port->bytesToWrite() > 0 && port->waitForBytesWritten(burstWriteMs)) { }
#ifdef Q_OS_UNIX
    ::tcdrain(port->handle());
#endif
    port->setBaudRate(QSerialPort::Baud9600);
}

void TerminalVexa73::status(QUuid clientUuid)
{
    wakeUp();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" status"));
    if (isOpened())
        emit _sigExecNewCmd(new CmdStatusVexa73(device(), clientUuid, m_asleep, false));
}

void TerminalVexa73::ping()
{
    wakeUp();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" ping"));
    if (isOpened())
        emit _sigExecNewCmd(new CmdStatusVexa73(device(), QUuid::createUuid(), m_asleep, true));
}

void TerminalVexa73::send()
{
    if (isOffLine()) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" OffLine. Ignoring registrations request."));
        return;
    }
    if (m_deviceSerial.isEmpty()) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Unknown serial number."));
        return;
    }
    wakeUp();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" send"));
    if (isOpened())
        emit _sigExecNewCmd(new CmdSendVexa73(device(), m_asleep));
}

void TerminalVexa73::pack()
{
    wakeUp();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" pack"));
    execute([&] { return new CmdPackVexa73(device(), m_asleep); });
}

void TerminalVexa73::time()
{
    wakeUp();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" time"));
    execute([&] { return new CmdTimeVexa73(device(), m_asleep); });
}

template<class C, class Handler> void TerminalVexa73::wireOwnCmd(C* cmd, Handler handler)
{
    disconnect(cmd, &Cmd::sigCmdFinish, this, qOverload<Cmd*>(&TerminalVexa73::onCmdFinished));
    connect(cmd, &C::sigCmdFinish, this, handler);
    // Queued, so that the wake-up and the restart run after the command's time-out handler has returned. By
    // then the command may have ended or be gone: only the command still running is woken for.
    connect(cmd, &CmdVexa73::sigWakeUpNeeded, this, [this](CmdVexa73* asking) {
        const QPointer<CmdVexa73> guard(asking);
        QMetaObject::invokeMethod(
            this,
            [this, guard] {
                if (guard && guard == currentCmd())
                    wakeUp(guard);
            },
            Qt::QueuedConnection);
    });
}

void TerminalVexa73::execNewCmd(CmdStatusVexa73* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    wireOwnCmd(cmd, qOverload<CmdStatusVexa73*, QUuid>(&TerminalVexa73::onCmdFinished));
}

void TerminalVexa73::execNewCmd(CmdSendVexa73* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    wireOwnCmd(cmd, qOverload<CmdSendVexa73*>(&TerminalVexa73::onCmdFinished));
    connect(cmd, &CmdSendVexa73::sigReg, this, &TerminalVexa73::onReg);
}

void TerminalVexa73::onCmdFinished(CmdStatusVexa73* cmd, QUuid clientUuid)
{
    emit _sigTermBusy(false);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + textForm(cmd->lines));
    const Status status(cmd->lines);
    // A reply that does not parse carries no serial number: the records keep the one the device gave before.
    if (status.ok())
        m_deviceSerial = hexDigits(status.serial(), serialDigits);
    if (!cmd->forced()) {
        emit sigStatus(status, clientUuid); // a client's status never starts a download
        return;
    }
    setLastPing(true);
    emit sigPingSucceeded();
    if (status.buffer() != 0) {
        LOG_WRITE(LogInfo, fmtOutput(cmd),
            QStringLiteral(" Buffer contains ") + QString::number(status.buffer())
                + QStringLiteral(" registration(s). Downloading."));
        QTimer::singleShot(m_downloadDelayMs, Qt::PreciseTimer, this, &TerminalVexa73::send);
    } else {
        LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" No registrations in buffer."));
    }
}

// A record completed with a four-digit serial is the 36-character device-73 registration line, in which
// the serial becomes the terminal ID; any other length does not parse.
void TerminalVexa73::onReg(CmdSendVexa73* cmd, QString str)
{
    const RegistrationList list(str + m_deviceSerial, true, int(index()));
    if (list.count() == 0) {
        LOG_WRITE(LogError, fmtOutput(),
            QStringLiteral(" Invalid registration ") + QString::number(cmd->regCount()) + QStringLiteral(": ") + str);
        return;
    }
    logRegistrations(list, termName());
    emit sigRegs(list);
    emit sigRegsDispatch(list);
}

void TerminalVexa73::onCmdFinished(CmdSendVexa73* cmd)
{
    emit _sigTermBusy(false);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished"));
}
