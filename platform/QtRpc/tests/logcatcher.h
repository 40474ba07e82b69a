#pragma once

#include <QStringList>

// Takes what the RPC layer logs (its "qtrpc" categories), from any thread, and turns on the server's
// debug lines, which say when and why each connection ends. Installed for the life of the object;
// other messages pass on to Qt Test.
class LogCatcher
{
public:
    LogCatcher();
    ~LogCatcher();

    // The lines kept so far, debug lines included.
    static QStringList lines();
    // The warnings kept so far.
    static QStringList warnings();
    static void clear();
};
