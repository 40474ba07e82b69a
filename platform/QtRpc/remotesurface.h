#pragma once

#include "qtrpc_global.h"

#include <QByteArray>
#include <QSet>

struct QMetaObject;

namespace QtRpc {

// The normalised signatures that a proxy or a service class exchanges with its peer, as the layer finds them
// in its meta-object: a proxy sends its functions and receives events, a service sends its events and
// answers functions. Only the full forms of functions with default arguments are listed, the ones a proxy
// sends.
struct QTRPC_EXPORT RemoteSurface
{
    QSet<QByteArray> sent;
    QSet<QByteArray> received;

    static RemoteSurface ofProxy(const QMetaObject* metaObject);
    static RemoteSurface ofService(const QMetaObject* metaObject);
};

} // namespace QtRpc
