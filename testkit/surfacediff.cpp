#include "surfacediff.h"

#include <methodtable.h>

#include <QMetaMethod>
#include <QSet>

namespace {

QSet<QByteArray> signatures(const QVector<QtRpc::RemoteMethod>& methods)
{
    QSet<QByteArray> result;
    for (const QtRpc::RemoteMethod& method : methods)
        result.insert(method.signature);
    return result;
}

// The service also answers the short forms of functions with defaults; the client only ever sends the full one.
QSet<QByteArray> fullForms(const QMetaObject* meta, const QHash<QByteArray, QtRpc::RemoteMethod>& methods)
{
    QSet<QByteArray> result;
    for (const QtRpc::RemoteMethod& method : methods) {
        if (!(meta->method(method.index).attributes() & QMetaMethod::Cloned))
            result.insert(method.signature);
    }
    return result;
}

QStringList lines(const QString& what, QSet<QByteArray> present, const QSet<QByteArray>& absent)
{
    QStringList result;
    for (const QByteArray& signature : present.subtract(absent))
        result << what + QString::fromLatin1(signature);
    result.sort();
    return result;
}

} // namespace

QStringList surfaceDifferences(const QMetaObject* client, const QMetaObject* service)
{
    const QtRpc::MethodTable& clientSide = QtRpc::MethodTable::of(client, QtRpc::MethodTable::Client);
    const QtRpc::MethodTable& serviceSide = QtRpc::MethodTable::of(service, QtRpc::MethodTable::Service);
    const QSet<QByteArray> calls = signatures(clientSide.outgoing);
    const QSet<QByteArray> answers = fullForms(service, serviceSide.incoming);
    const QSet<QByteArray> sent = signatures(serviceSide.outgoing);
    const QSet<QByteArray> received = fullForms(client, clientSide.incoming);
    return lines(QStringLiteral("function the service lacks: "), calls, answers)
        + lines(QStringLiteral("function the client lacks: "), answers, calls)
        + lines(QStringLiteral("event the client lacks: "), sent, received)
        + lines(QStringLiteral("event the service never sends: "), received, sent);
}
