#pragma once

#include "norviconsole_global.h"

#include <QString>

// Where the console finds the service: [Service] Host and Port, and the service's access password
// [Service] Password (absent or empty: none). The window, its probe and every tab connect with the
// password in the URL's user information; what they log is the URL without it.
struct NORVICONSOLEUI_EXPORT ServiceAddress
{
    QString host;
    uint port = 0;
    QString password;

    // Read from the console's INI file; the file is made owner-only whenever it holds a password key.
    static ServiceAddress fromSettings();

    // A port outside 1-65535 is refused, not cut down to 16 bits.
    bool isValid() const;
    QString url() const;
    QString shownUrl() const;
};
