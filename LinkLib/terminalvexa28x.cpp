#include "terminalvexa28x.h"

#include "logtext.h"
#include "settingsini.h"
#include "textform_p.h"

TerminalVexa28x::TerminalVexa28x(uint idx, QObject* parent)
    : Terminal(idx, parent)
{
}

Terminal::TerminalType TerminalVexa28x::type() const
{
    return TypeVexa28x;
}

QIODevice* TerminalVexa28x::device()
{
    return nullptr;
}

QString TerminalVexa28x::fmtOutput() const
{
    return QLatin1Char('[') + termName() + QStringLiteral(" (Vexa-284 ") + m_serial + QStringLiteral(")]");
}

void TerminalVexa28x::postConstruct()
{
    m_serial = SettingsIniInstance()->valueTerminalVexa28xSerialNum(int(index()));
    Terminal::postConstruct();
    emit sigUARequest(m_serial);
}

// The reader is opened by the USB reader library, not here: no listener, no timers, no first ping.
void TerminalVexa28x::OpenDevice() { }

void TerminalVexa28x::setOnLine(bool) { }

void TerminalVexa28x::UARequest()
{
    emit sigUARequest(m_serial);
}

void TerminalVexa28x::onUAResponse(
    QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec)
{
    Q_UNUSED(beepCount)
    Q_UNUSED(id)
    Q_UNUSED(ec)
    if (strSerial != m_serial)
        return;
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" UA response."));
    const int idx = int(index());
    emit sigTermIdx(m_serial, idx);
    // The terminal's settings decide what the reader does, so they are read anew for every report.
    SettingsIni* settings = SettingsIniInstance();
    const int ownEc = int(settings->valueTerminalVexa28xEC(idx));
    const int ownId = int(settings->valueTerminalVexa28xID(idx));
    const int ownBeepCount = int(settings->valueTerminalVexa28xBeepCount(idx));
    emit sigUAResponse(strSerial, strName, useDB, useKB, mediaLen, ownBeepCount, ownId, ownEc);
    emit sigLastPing(true);
}

void TerminalVexa28x::onRemoveDevice(QString strSerial)
{
    if (strSerial == m_serial)
        emit sigLastPing(false);
}

// The off-line flag is not consulted: a reader's registrations always pass.
void TerminalVexa28x::onNewReg(QString strSerial, RegistrationList regList)
{
    if (strSerial != m_serial)
        return;
    if (regList.count() == 0) {
        LOG_WRITE(LogWarning, fmtOutput(), QStringLiteral(" Registration notice without a registration ignored."));
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Got registration ") + textForm(regList.at(0)));
    emit sigRegs(regList);
    emit sigRegsDispatch(regList);
    logRegistrations(regList, termName());
}

// A reader answers no request: its presence is reported by its user-area reports and removals alone.
void TerminalVexa28x::lastPing() { }

void TerminalVexa28x::status(QUuid) { }

void TerminalVexa28x::ping() { }

void TerminalVexa28x::send() { }

void TerminalVexa28x::pack() { }

void TerminalVexa28x::time() { }
