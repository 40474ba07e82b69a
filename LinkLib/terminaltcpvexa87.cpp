/*
 * Turns status, ping, reset and debug requests into commands on the inherited TCP device; each
 * request is logged before execute() gets the factory, so its line appears even if no command is
 * built.
 */
#include "terminaltcpvexa87.h"

#include "cmddebug.h"
#include "cmdstatusvexa87.h"
#include "logtext.h"

TerminalTcpVexa87::TerminalTcpVexa87(uint idx, QObject* parent)
    : TerminalTcp(idx, parent)
{
}

Terminal::TerminalType TerminalTcpVexa87::type() const
{
    return TypeTcpVexa87;
}

void TerminalTcpVexa87::status(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" status"));
    execute([&] { return new CmdStatusVexa87(device(), clientUuid, false, true, true, true); });
}

void TerminalTcpVexa87::ping()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" ping"));
    execute([&] { return new CmdPingVexa87(device()); });
}

void TerminalTcpVexa87::reset()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" reset"));
    execute([&] { return new CmdResetVexa87(device()); });
}

void TerminalTcpVexa87::debug(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" debug"));
    // device() is read when the factory runs, not when the request is logged; clientUuid is
    // borrowed, so that must happen before debug() returns.
    execute([&] { return new CmdDebug(device(), clientUuid); });
}
