/*
 * Works out from a class's meta-object which methods it exchanges with its peer, and keeps the
 * result for later requests. The first request for a class and side walks its methods, sorts them
 * by kind and result type, and records index, signature and parameter types for each one taken;
 * later requests get the same table.
 */
#include "methodtable_p.h"

#include "clientproxy.h"
#include "serviceproxy.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QMetaMethod>

#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMethods, "qtrpc.methods", QtWarningMsg)

namespace QtRpc {

namespace {

// The meta-object keeps the result type as it was spelled in the declaration, so "Event" has to
// match both "Event" and "QtRpc::Event".
bool returns(const QMetaMethod& method, const char* name)
{
    const QByteArray type = method.typeName();
    return type == name || type == QByteArray("QtRpc::") + name;
}

// Finds out by trying: a default-constructed value is saved into a scratch buffer, and the save
// fails when the type has no registered stream operators.
bool isStreamable(int type)
{
    if (type == QMetaType::UnknownType || type == QMetaType::Void)
        return false;
    void* value = QMetaType::create(type);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    const bool saved = value && QMetaType::save(out, type, value);
    QMetaType::destroy(type, value);
    return saved;
}

RemoteMethod describe(const QMetaMethod& method)
{
    RemoteMethod remote;
    remote.index = method.methodIndex();
    remote.signature = method.methodSignature();
    remote.streamable = true;
    for (int i = 0; i < method.parameterCount(); ++i) {
        const int type = method.parameterType(i);
        remote.types.append(type);
        // After the first failure the remaining types are no longer tried, but their ids are still
        // listed.
        remote.streamable = remote.streamable && isStreamable(type);
    }
    if (!remote.streamable)
        qCWarning(lcMethods, "%s::%s has a parameter type without stream operators; it cannot travel",
            method.enclosingMetaObject()->className(), remote.signature.constData());
    return remote;
}

MethodTable build(const QMetaObject* metaObject, MethodTable::Side side)
{
    const bool client = side == MethodTable::Client;
    // methodCount() includes inherited methods, so starting at the base class's count skips
    // everything declared in it and in QObject.
    const int offset = (client ? ClientProxy::staticMetaObject : ServiceProxy::staticMetaObject).methodCount();
    const char* outgoingType = client ? "ReturnValue" : "Event";
    MethodTable table;
    for (int i = offset; i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        // A signal f(int, bool = false) is listed as f(int,bool) and again as a clone f(int).
        // Signals are taken in the full form only, while the slot branch below accepts clones, so
        // a service answers both.
        const bool cloned = method.attributes() & QMetaMethod::Cloned;
        if (method.methodType() == QMetaMethod::Signal && !cloned && returns(method, outgoingType)) {
            table.outgoing.append(describe(method));
        } else if (client && method.methodType() == QMetaMethod::Signal && !cloned && returns(method, "Event")) {
            const RemoteMethod remote = describe(method);
            table.incoming.insert(remote.signature, remote);
        } else if (!client && method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public
            && returns(method, "ReturnValue")) {
            // Later (more derived) declarations replace earlier ones of the same signature.
            const RemoteMethod remote = describe(method);
            table.incoming.insert(remote.signature, remote);
        }
    }
    return table;
}

} // namespace

const MethodTable& MethodTable::of(const QMetaObject* metaObject, Side side)
{
    // A standard mutex: proxies and services of several threads ask at once, and the race detector does not
    // see QMutex.
    static std::mutex mutex;
    static QHash<QPair<const QMetaObject*, int>, std::shared_ptr<MethodTable>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    // The side belongs to the key because the same class gives a different table for each side.
    // Holding the table by pointer keeps the returned reference valid when the hash grows and
    // moves its entries.
    auto& table = tables[qMakePair(metaObject, int(side))];
    if (!table)
        table = std::make_shared<MethodTable>(build(metaObject, side));
    return *table;
}

} // namespace QtRpc
