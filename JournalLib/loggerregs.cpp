#include "loggerregs.h"

#include "loginbox_p.h"
#include "logslot_p.h"

#include <settingsini.h>

namespace {

LogSlot<LoggerRegs> regsLog;

} // namespace

LoggerRegs::LoggerRegs(const QString& path)
    : Logger(path)
{
}

LoggerRegs::~LoggerRegs()
{
    // What is still queued is written while this line writer exists.
    stop();
    dump();
}

QString LoggerRegs::extension() const
{
    return QStringLiteral("txt");
}

QString LoggerRegs::subdir() const
{
    return QStringLiteral("regs");
}

void LoggerRegs::loadSettings()
{
    Logger::loadSettings();
    // The console edits the registration log's own pair as "Reg files count" and "Reg file size (MB)".
    SettingsIni settings(iniPath());
    setRotation("Regs", settings.valueLogRegsCount(5), settings.valueLogRegsSize(5));
}

void LoggerRegs::write(const QString&, const QString& msg, quintptr, void*)
{
    writeLine(timeText(lineTime()) + QLatin1Char(' ') + msg);
}

void LogRegsOpen(const char* path)
{
    regsLog.open(path, [](LoggerRegs* log) { LogInbox::regsInstance()->attach(log); });
}

LoggerRegs* LogRegsInstance()
{
    return regsLog.instance();
}

void LogRegsClose()
{
    regsLog.close([] { LogInbox::regsInstance()->detach(); });
}

namespace Journal {

bool connectToRegsLog(const QObject* object)
{
    if (!LogRegsInstance())
        return false;
    // Directly, in the sender's thread, as connectToLog does: a registration line costs the sender no event.
    return QObject::connect(object, SIGNAL(sigLogRegWrite(int, QString, quintptr)), LogInbox::regsInstance(),
        SLOT(write(int, QString, quintptr)), Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

} // namespace Journal
