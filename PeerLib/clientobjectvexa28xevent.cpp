/*
 * Adds no behaviour of its own to QtRpc::ClientProxy: construction, copying and assignment all go
 * to the base, and unlike ClientObject no record library is initialized here.
 */
#include "clientobjectvexa28xevent.h"

ClientObjectVexa28xEvent::ClientObjectVexa28xEvent(QObject* parent)
    : QtRpc::ClientProxy(parent)
{
}

ClientObjectVexa28xEvent::ClientObjectVexa28xEvent(const ClientObjectVexa28xEvent& other)
    : QtRpc::ClientProxy(other)
{
}

ClientObjectVexa28xEvent::ClientObjectVexa28xEvent(const QtRpc::ReturnValue& value)
    : QtRpc::ClientProxy(static_cast<QObject*>(nullptr))
{
    // The base starts with a null parent, then takes the value through its own assignment.
    QtRpc::ClientProxy::operator=(value);
}

ClientObjectVexa28xEvent& ClientObjectVexa28xEvent::operator=(const ClientObjectVexa28xEvent& other)
{
    QtRpc::ClientProxy::operator=(other);
    return *this;
}

ClientObjectVexa28xEvent& ClientObjectVexa28xEvent::operator=(const QtRpc::ReturnValue& value)
{
    QtRpc::ClientProxy::operator=(value);
    return *this;
}

ClientObjectVexa28xEvent::~ClientObjectVexa28xEvent() = default;
