#include "settingsini.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>

#include <sys/stat.h>

namespace {

std::mutex instanceMutex; // serialises Open and Close
std::atomic<SettingsIni*> instance {nullptr};

} // namespace

SettingsIni::SettingsIni(QObject* parent)
    : SettingsIni(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"), parent)
{
}

SettingsIni::SettingsIni(const QString& fileName, QObject* parent)
    : Settings(storeFile(fileName), IniFormat, parent)
{
}

// QSettings opens its file to read it and waits as long as the open takes: a FIFO without a writer would
// hold the program for ever. Only a regular file, or none yet, is read and written; in place of anything
// else the store has no file, and holds the defaults and what the program sets until it ends.
QString SettingsIni::storeFile(const QString& fileName)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return fileName;
    warnOnce(QStringLiteral(
        "Settings are not read from %1 (not a regular file): the defaults apply, and changes hold only until the "
        "program ends")
                 .arg(fileName));
    return QString();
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
