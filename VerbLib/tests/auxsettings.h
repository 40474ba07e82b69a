#pragma once

// The AUX composites read their retry count and pause from the program's own INI file: the AUX tests
// open that file fresh, write the settings each case wants, and remove the file at the end.

#include "settingsini.h"

#include <QCoreApplication>
#include <QFile>

// Opens the program's INI file, emptied first; returns its path.
inline QString openFreshIni()
{
    const QString path = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
    QFile::remove(path);
    SettingsIniOpen();
    return path;
}

inline void closeIni(const QString& path)
{
    SettingsIniClose();
    QFile::remove(path);
}

inline void setRetries(uint count, uint pauseMs)
{
    SettingsIniInstance()->setValue(QStringLiteral("Global"), QStringLiteral("AuxRetryCount"), count);
    SettingsIniInstance()->setValue(QStringLiteral("Global"), QStringLiteral("AuxRetryPause"), pauseMs);
}
