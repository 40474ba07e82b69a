#include "settingsini.h"

#include <QCoreApplication>

#include <atomic>

namespace {

std::mutex instanceMutex; // serialises Open and Close
std::atomic<SettingsIni*> instance {nullptr};

} // namespace

SettingsIni::SettingsIni(QObject* parent)
    : Settings(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"), IniFormat, parent)
{
}

SettingsIni::SettingsIni(const QString& fileName, QObject* parent)
    : Settings(fileName, IniFormat, parent)
{
}

void SettingsIniOpen()
{
    const std::lock_guard<std::mutex> locked(instanceMutex);
    if (!instance.load())
        instance.store(new SettingsIni);
}

SettingsIni* SettingsIniInstance()
{
    return instance.load();
}

void SettingsIniClose()
{
    const std::lock_guard<std::mutex> locked(instanceMutex);
    delete instance.exchange(nullptr);
}
