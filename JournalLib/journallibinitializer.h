#pragma once

#include "journallib_global.h"

// Registers what the log's queued signals need in the meta-type system: the type name "quintptr" as the
// pointer-sized unsigned integer that it is, so thread ids cross threads whole. Safe to call from any
// thread, any number of times; LogOpen and connectToLog call it, and so does the RPC client.
class JOURNALLIB_EXPORT JournalLibInitializer
{
public:
    static bool initialized;
    static void init();
};
