#pragma once

#include "punchlib_global.h"

#include <atomic>

// Registers the meta-type names of PunchLib's records again on demand; the library registers them, with their
// stream operators, when it is loaded.
class PUNCHLIB_EXPORT PunchLibInitializer
{
public:
    static void init();

    static std::atomic<bool> initialized;
};
