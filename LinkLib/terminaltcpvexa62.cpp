/*
 * Logs each status, ping or reset request, then hands execute() a factory for the matching
 * device-62 command; connecting and retrying stay with TerminalTcp.
 */
#include "terminaltcpvexa62.h"

#include "cmdstatusvexa62.h"
#include "logtext.h"

TerminalTcpVexa62::TerminalTcpVexa62(uint idx, QObject* parent)
    : TerminalTcp(idx, parent)
{
}

Terminal::TerminalType TerminalTcpVexa62::type() const
{
    return TypeTcpVexa62;
}

void TerminalTcpVexa62::status(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" status"));
    // The lambda holds clientUuid by reference, so it must run before status() returns.
    execute([&] { return new CmdStatusVexa62(device(), clientUuid, false, true, true, true); });
}

void TerminalTcpVexa62::ping()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" ping"));
    execute([&] { return new CmdPingVexa62(device()); });
}

void TerminalTcpVexa62::reset()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" reset"));
    execute([&] { return new CmdResetVexa62(device()); });
}
