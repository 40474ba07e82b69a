#pragma once

#include "qtrpc_global.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

struct QMetaObject;

namespace QtRpc {

struct RemoteMethod
{
    int index = -1; // meta-method index in the class
    QByteArray signature; // normalised, e.g. "eepromRead(uint,bool)"
    QVector<int> types; // parameter meta-type ids
    bool streamable = false; // every parameter type is registered and has stream operators
};

// What one proxy or service class exchanges with its peer, found once per class from its meta-object.
// A proxy sends its functions (signals returning ReturnValue) and receives events (signals returning
// Event); a service sends its events and receives calls to its public slots returning ReturnValue,
// default-argument forms included. Methods of the layer's own base classes never take part.
struct QTRPC_AUTOTEST_EXPORT MethodTable
{
    enum Side { Client, Service };

    QVector<RemoteMethod> outgoing; // hooked signals, in meta-object order
    QHash<QByteArray, RemoteMethod> incoming; // by signature

    static const MethodTable& of(const QMetaObject* metaObject, Side side);
};

} // namespace QtRpc
