/*
 * Each operation slot logs its name and hands execute() a lambda that makes the family's command
 * on the serial device.
 */
#include "terminalserialvexa62.h"

#include "cmdstatusvexa62.h"
#include "logtext.h"

TerminalSerialVexa62::TerminalSerialVexa62(uint idx, QObject* parent)
    : TerminalSerial(idx, parent)
{
}

Terminal::TerminalType TerminalSerialVexa62::type() const
{
    return TypeSerialVexa62;
}

void TerminalSerialVexa62::status(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" status"));
    // clientUuid is captured by reference, so the lambda is valid only until status() returns.
    execute([&] { return new CmdStatusVexa62(device(), clientUuid, false, true, true, true); });
}

void TerminalSerialVexa62::ping()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" ping"));
    execute([&] { return new CmdPingVexa62(device()); });
}

void TerminalSerialVexa62::reset()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" reset"));
    execute([&] { return new CmdResetVexa62(device()); });
}
