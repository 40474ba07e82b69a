#pragma once

// The access step of a service object's auth(), shared by the objects the service publishes.

#include <returnvalue.h>

#include <QString>

#include <functional>

namespace QtRpc {
class ServiceProxy;
}

// The object's log: a level, the client's part of the prefix (its address) and the text.
using AccessLog = std::function<void(int level, const QString& client, const QString& text)>;

// The verdict when the access gate knows it at once, otherwise deferred on the object until the gate's
// derivation ends. admit() runs once the password is admitted, in the object's thread, and gives the
// verdict. Each refusal is one log line naming the client's address; those made without a derivation (the
// address waits after a wrong password, or the gate is full) within a line budget, as a flood sends them.
ReturnValue checkAccess(QtRpc::ServiceProxy* object, const QString& password, const std::function<ReturnValue()>& admit,
    const AccessLog& log);
