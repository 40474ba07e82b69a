#pragma once

#include "norviconsole_global.h"

#include <QCommandLineParser>

// The console's one option, "unlock", written -unlock or --unlock; no help, no version, positional
// arguments accepted and ignored.
NORVICONSOLEUI_EXPORT QCommandLineParser* ConsoleCommandLineParser();
