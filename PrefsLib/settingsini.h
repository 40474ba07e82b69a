#pragma once

#include "settings.h"

// Settings in one INI file: by default the running program's own, its full executable path with
// ".ini" appended (prog reads prog.ini beside it).
class PREFSLIB_EXPORT SettingsIni : public Settings
{
    Q_OBJECT

public:
    explicit SettingsIni(QObject* parent = nullptr);
    explicit SettingsIni(const QString& fileName, QObject* parent = nullptr);

private:
    static QString storeFile(const QString& fileName);
};

// The process-wide instance on the program's own INI file. Open creates it once (later calls do nothing),
// Instance returns it (null before Open and after Close), Close deletes it, which writes back pending changes.
extern "C" {
PREFSLIB_EXPORT void SettingsIniOpen();
PREFSLIB_EXPORT SettingsIni* SettingsIniInstance();
PREFSLIB_EXPORT void SettingsIniClose();
}
