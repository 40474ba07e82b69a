#include "loggerregs.h"

#include "journallibinitializer.h"

#include <settingsini.h>

#include <atomic>
#include <mutex>

namespace {

std::mutex instanceMutex; // serialises Open and Close
std::atomic<LoggerRegs*> instance {nullptr};

} // namespace

LoggerRegs::LoggerRegs(const QString& path)
    : Logger(path)
{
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
    SettingsIni settings;
    setRotation(settings.valueLogRegsCount(5), settings.valueLogRegsSize(5));
}

void LoggerRegs::write(const QString&, const QString& msg, quintptr, void*)
{
    writeLine(timeText(lineTime()) + QLatin1Char(' ') + msg);
}

void LogRegsOpen(const char* path)
{
    JournalLibInitializer::init();
    const std::lock_guard<std::mutex> lock(instanceMutex);
    if (!instance.load())
        instance = new LoggerRegs(QString::fromUtf8(path));
}

LoggerRegs* LogRegsInstance()
{
    return instance.load();
}

void LogRegsClose()
{
    const std::lock_guard<std::mutex> lock(instanceMutex);
    LoggerRegs* logger = instance.exchange(nullptr);
    if (!logger)
        return;
    // The worker ends before the subclass part is destroyed, and after it has written what was sent.
    logger->stop();
    delete logger;
}
