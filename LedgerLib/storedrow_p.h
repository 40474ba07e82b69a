#pragma once

// How a registration is kept as text in a buffer row. A registration from a device keeps its raw line,
// from which everything else is parsed again. A manual registration has no raw line, so its fields are
// kept instead: "manual:<yyyyMMddHHmm>:<media>:<activity>", media and activity percent-encoded.

#include "ledgerlib_global.h"
#include "registration.h"

#include <QString>

namespace StoredRow {

LEDGERLIB_AUTOTEST_EXPORT QString storedText(const Registration& reg);
// The registration a stored text gives back, with its row id; a text that does not parse gives a
// registration that is not ok.
LEDGERLIB_AUTOTEST_EXPORT Registration storedRegistration(const QString& text, qint64 rowid);
// "'<yyyy-MM-dd HH:mm:ss> <media> <code> <id>'", the form of a registration in the log lines.
LEDGERLIB_AUTOTEST_EXPORT QString regText(const Registration& reg);

} // namespace StoredRow
