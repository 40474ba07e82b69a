/*
 * Takes set differences in both directions, for functions and for events, and labels each leftover
 * signature with the side that lacks it.
 */
#include "surfacediff.h"

#include "remotesurface.h"

namespace {

// present comes by value because subtract() changes the set it is called on. The sort is needed
// because a QSet has no fixed order.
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
    const QtRpc::RemoteSurface clientSide = QtRpc::RemoteSurface::ofProxy(client);
    const QtRpc::RemoteSurface serviceSide = QtRpc::RemoteSurface::ofService(service);
    const QSet<QByteArray>& calls = clientSide.sent;
    const QSet<QByteArray>& answers = serviceSide.received;
    const QSet<QByteArray>& sent = serviceSide.sent;
    const QSet<QByteArray>& received = clientSide.received;
    // Calls {a, b} against answers {b, c} give a in the first group and c in the second.
    return lines(QStringLiteral("function the service lacks: "), calls, answers)
        + lines(QStringLiteral("function the client lacks: "), answers, calls)
        + lines(QStringLiteral("event the client lacks: "), sent, received)
        + lines(QStringLiteral("event the service never sends: "), received, sent);
}
