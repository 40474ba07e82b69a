#pragma once

#include "basislib_global.h"

// Every conversion to local time makes the C library look at /etc/localtime again (a stat per call) unless
// TZ names the zone; a service converts a date or two for every registration. When TZ is not set, this sets
// it to the system's zone file, which is then read once: a change of the machine's zone is seen at the next
// start (daylight saving is in the file, so it still turns). A TZ set by the user is left as it is. Call it
// at the start of main, before any thread runs.
BASISLIB_EXPORT void pinLocalTimeZone();
