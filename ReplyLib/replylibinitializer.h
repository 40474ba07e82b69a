#pragma once

#include "replylib_global.h"

#include <atomic>

// Registers the meta-type names of ReplyLib's records again on demand; the library registers them, with their
// stream operators, when it is loaded.
class REPLYLIB_EXPORT ReplyLibInitializer
{
public:
    static void init();

    static std::atomic<bool> initialized;
};
