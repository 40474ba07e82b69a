#pragma once

#include <settingsini.h>

// Reads through the process-wide settings when the program has opened them, the program's own INI file
// otherwise.
template<typename Read> auto readSettings(Read read)
{
    if (SettingsIni* settings = SettingsIniInstance())
        return read(*settings);
    SettingsIni settings;
    return read(settings);
}
