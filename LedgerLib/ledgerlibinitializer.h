#pragma once

#include "ledgerlib_global.h"

// Registers the type names that the library's queued signals carry. Safe to call from any thread, any
// number of times.
class LEDGERLIB_EXPORT LedgerLibInitializer
{
public:
    static bool initialized;
    static void init();
};
