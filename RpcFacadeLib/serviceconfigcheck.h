#pragma once

// A configuration that a client sends for the service's next start, checked before it may replace the INI
// file: a text on which the service would not start (a port it cannot serve on), would start unusable (a
// password hash that admits nobody) or would spend its start and memory on (a list of millions, a hash that
// makes each connection wait for seconds) is refused, and the old file stays.

#include "rpcfacadelib_global.h"

#include <QString>

// Why the service does not take the text, one sentence per fault; empty when it does.
RPCFACADELIB_EXPORT QString serviceConfigRefusal(const QString& iniText);
