#pragma once

// The client side of the service's RPC protocol: connect it to a running service, call the service's
// functions on it (each call blocks until the answer arrives) and receive the service's events as its
// signals. The functions and events are those of rpcsurface.h, declared here as signals: functions
// return the service's QtRpc::ReturnValue, events are marked with Event.

#include "peerlib_global.h"
#include "rpcsurface.h"

#include <clientproxy.h>

#define PEERLIB_CLIENT_FUNCTION(family, name, params, args) QtRpc::ReturnValue name params;
#define PEERLIB_CLIENT_EVENT(family, name, params, args) Event name params;

class PEERLIB_EXPORT ClientObject : public QtRpc::ClientProxy
{
    Q_OBJECT

public:
    // Registers the record types under their names (once per process) and stays unconnected.
    explicit ClientObject(QObject* parent = nullptr);
    // The copies and the object made from a ReturnValue are new, unconnected proxies without parent; they
    // register nothing, since the record libraries register their types when they load.
    ClientObject(const ClientObject& other);
    explicit ClientObject(const QtRpc::ReturnValue& value);
    ClientObject& operator=(const ClientObject& other);
    ClientObject& operator=(const QtRpc::ReturnValue& value);
    ~ClientObject() override;

signals:
    NORVI_RPC_SURFACE(PEERLIB_CLIENT_FUNCTION, PEERLIB_CLIENT_EVENT)
};
