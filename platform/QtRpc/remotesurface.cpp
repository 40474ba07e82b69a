/*
 * Reduces a class's method table to two sets of signatures, those it sends and those it receives.
 * Both entry points differ only in the side they ask for; the table itself comes from
 * MethodTable::of().
 */
#include "remotesurface.h"

#include "methodtable_p.h"

#include <QMetaMethod>

namespace QtRpc {

namespace {

QSet<QByteArray> signatures(const QVector<RemoteMethod>& methods)
{
    QSet<QByteArray> result;
    for (const RemoteMethod& method : methods)
        result.insert(method.signature);
    return result;
}

// A service also answers the short forms of functions with defaults, which moc lists as cloned methods.
QSet<QByteArray> fullForms(const QMetaObject* metaObject, const QHash<QByteArray, RemoteMethod>& methods)
{
    QSet<QByteArray> result;
    for (const RemoteMethod& method : methods) {
        // For a slot g(int, bool = false), g(int,bool) stays and the clone g(int) is left out.
        if (!(metaObject->method(method.index).attributes() & QMetaMethod::Cloned))
            result.insert(method.signature);
    }
    return result;
}

RemoteSurface surface(const QMetaObject* metaObject, MethodTable::Side side)
{
    const MethodTable& table = MethodTable::of(metaObject, side);
    // Outgoing methods need no such filter, since cloned signals never enter the table.
    return {signatures(table.outgoing), fullForms(metaObject, table.incoming)};
}

} // namespace

RemoteSurface RemoteSurface::ofProxy(const QMetaObject* metaObject)
{
    return surface(metaObject, MethodTable::Client);
}

RemoteSurface RemoteSurface::ofService(const QMetaObject* metaObject)
{
    return surface(metaObject, MethodTable::Service);
}

} // namespace QtRpc
