#pragma once

// What a command reads of the device-server link it runs on. The link (TibboConfig) is the commands'
// Qt parent and wires each command it runs to its own signals.

#include "bridgelib_global.h"

#include <QObject>
#include <QString>

class QUdpSocket;

class BRIDGELIB_EXPORT TibboLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString hostName() const = 0;
    virtual unsigned short hostPort() const = 0;
    virtual QString password() const = 0;
    virtual QUdpSocket* sock() const = 0;
};
