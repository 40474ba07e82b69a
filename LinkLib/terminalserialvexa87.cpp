/*
 * Each operation slot logs its name and hands execute() a lambda that makes the matching command
 * on the serial device; status() and debug() also pass on the uuid of the asking client.
 */
#include "terminalserialvexa87.h"

#include "cmddebug.h"
#include "cmdstatusvexa87.h"
#include "logtext.h"

TerminalSerialVexa87::TerminalSerialVexa87(uint idx, QObject* parent)
    : TerminalSerial(idx, parent)
{
}

Terminal::TerminalType TerminalSerialVexa87::type() const
{
    return TypeSerialVexa87;
}

void TerminalSerialVexa87::status(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" status"));
    execute([&] { return new CmdStatusVexa87(device(), clientUuid, false, true, true, true); });
}

void TerminalSerialVexa87::ping()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" ping"));
    execute([&] { return new CmdPingVexa87(device()); });
}

void TerminalSerialVexa87::reset()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" reset"));
    execute([&] { return new CmdResetVexa87(device()); });
}

void TerminalSerialVexa87::debug(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" debug"));
    // clientUuid is captured by reference, so the lambda is valid only until debug() returns.
    execute([&] { return new CmdDebug(device(), clientUuid); });
}
