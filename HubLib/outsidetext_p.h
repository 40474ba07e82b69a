#pragma once

// Text that comes from outside (a client's line, a web page's request) inside a log line: control characters
// as \xNN, so that a peer cannot forge lines, and no more than 256 characters of it, followed by "..." when cut.

#include "hublib_global.h"

#include <QString>

HUBLIB_AUTOTEST_EXPORT QString outsideText(const QString& text);
