#pragma once

// The client of the USB-read object that the service may publish beside its main one: a single event, one
// raw registration line as a USB tag reader produced it. It connects like any client proxy, to the URL
// under which the service publishes that object.

#include "peerlib_global.h"

#include <clientproxy.h>

class PEERLIB_EXPORT ClientObjectVexa28xEvent : public QtRpc::ClientProxy
{
    Q_OBJECT

public:
    explicit ClientObjectVexa28xEvent(QObject* parent = nullptr);
    ClientObjectVexa28xEvent(const ClientObjectVexa28xEvent& other);
    explicit ClientObjectVexa28xEvent(const QtRpc::ReturnValue& value);
    ClientObjectVexa28xEvent& operator=(const ClientObjectVexa28xEvent& other);
    ClientObjectVexa28xEvent& operator=(const QtRpc::ReturnValue& value);
    ~ClientObjectVexa28xEvent() override;

signals:
    Event sigNewReg(QString line);
};
