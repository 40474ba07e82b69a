#pragma once

// The process-wide object that owns the service restart. It is made when the library loads, in the thread
// that loads it, and lives until the process ends.

#include "hublib_global.h"

#include <QObject>
#include <QString>

class HUBLIB_EXPORT GlobalObject : public QObject
{
    Q_OBJECT

public:
    GlobalObject() = default;

public slots:
    // Writes the configuration text a client sent (when there is one) over the program's INI file, then
    // restarts: a plain program ends its event loop and asks its host to start it again; a system service
    // starts restart.sh beside the program with the service name and goes on running.
    void restart();
};

// The restart's owner; never deleted.
HUBLIB_EXPORT extern GlobalObject* go;
// Set by the host when it runs as a plain program rather than as a system service.
HUBLIB_EXPORT extern bool standAlone;
// The program's folder and name, recorded by a plain program's restart for its host.
HUBLIB_EXPORT extern QString appDirPath;
HUBLIB_EXPORT extern QString appFileName;
