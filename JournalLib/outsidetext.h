#pragma once

// Text that comes from outside (a peer's reply, a client's line, a web page's request) inside a log line:
// control characters as \xNN, so that a peer cannot forge lines, and no more than 256 characters of it,
// followed by "..." when cut.

#include "journallib_global.h"

#include <QString>

namespace Journal {

JOURNALLIB_EXPORT QString outsideText(const QString& text);

} // namespace Journal
