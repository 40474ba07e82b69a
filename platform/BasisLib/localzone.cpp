/*
 * Gives TZ a value only when it has none, then has the C library take it up.
 */
#include "localzone.h"

#include <QtGlobal>

#include <ctime>

void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}
