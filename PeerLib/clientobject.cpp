/*
 * Hands construction, copying and assignment on to QtRpc::ClientProxy; only the constructor taking
 * a parent also runs the three record library initializers, so that is done before the object can
 * be connected.
 */
#include "clientobject.h"

#include "journallibinitializer.h"
#include "punchlibinitializer.h"
#include "replylibinitializer.h"

ClientObject::ClientObject(QObject* parent)
    : QtRpc::ClientProxy(parent)
{
    JournalLibInitializer::init();
    PunchLibInitializer::init();
    ReplyLibInitializer::init();
}

ClientObject::ClientObject(const ClientObject& other)
    : QtRpc::ClientProxy(other)
{
}

ClientObject::ClientObject(const QtRpc::ReturnValue& value)
    : QtRpc::ClientProxy(static_cast<QObject*>(nullptr))
{
    // The base was built with a null parent; its assignment operator then takes in the value.
    QtRpc::ClientProxy::operator=(value);
}

ClientObject& ClientObject::operator=(const ClientObject& other)
{
    QtRpc::ClientProxy::operator=(other);
    return *this;
}

ClientObject& ClientObject::operator=(const QtRpc::ReturnValue& value)
{
    QtRpc::ClientProxy::operator=(value);
    return *this;
}

ClientObject::~ClientObject() = default;
