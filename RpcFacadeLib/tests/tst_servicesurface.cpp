// The service object publishes exactly the client's functions and events of the families it serves, and
// every row of its wiring names a signal and a member that exist on both sides.

#include "clientobject.h"
#include "globalobject.h"
#include "logger.h"
#include "manager.h"
#include "serviceobject.h"
#include "servicewiring_p.h"
#include "surfacediff.h"
#include "terminal.h"

#include <remotesurface.h>

#include <QMetaMethod>
#include <QSet>
#include <QTest>

namespace {

const QSet<QByteArray> servedFamilies {"connection", "terminal", "data", "buffer", "service"};

QHash<QByteArray, QByteArray> familiesByName()
{
    QHash<QByteArray, QByteArray> families;
#define FAMILY_OF(family, name, params, args) families.insert(QByteArrayLiteral(#name), QByteArrayLiteral(#family));
    NORVI_RPC_SURFACE(FAMILY_OF, FAMILY_OF)
#undef FAMILY_OF
    return families;
}

QByteArray nameOf(const QByteArray& signature)
{
    return signature.left(signature.indexOf('('));
}

QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// The members of the service object whose names start so, as normalised signatures.
QSet<QByteArray> members(QMetaMethod::MethodType type, const char* start)
{
    QSet<QByteArray> result;
    const QMetaObject& meta = ServiceObject::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == type && method.methodSignature().startsWith(start)
            && !(method.attributes() & QMetaMethod::Cloned))
            result.insert(method.methodSignature());
    }
    return result;
}

QSet<QByteArray> rowSides(ServiceWiring::Table table, ServiceWiring::Direction direction, bool signalSide)
{
    QSet<QByteArray> result;
    for (int i = 0; i < table.count; ++i) {
        const ServiceWiring::Row& row = table.rows[i];
        if (row.direction == direction)
            result.insert(signalSide ? row.signal : (row.member ? row.member : row.signal));
    }
    return result;
}

} // namespace

class tst_ServiceSurface : public QObject
{
    Q_OBJECT

private slots:
    void servedFamiliesAndNothingElse();
    void everyRowResolves();
    void everyRequestAndFilterIsWired();
};

// Against the client, whose surface its own test holds to the protocol as printed: the service lacks the
// rows of the families that other objects serve, and adds two functions that no client declares.
void tst_ServiceSurface::servedFamiliesAndNothingElse()
{
    const QHash<QByteArray, QByteArray> families = familiesByName();
    const QtRpc::RemoteSurface client = QtRpc::RemoteSurface::ofProxy(&ClientObject::staticMetaObject);
    QStringList expected {QStringLiteral("function the client lacks: unregisterClient()"),
        QStringLiteral("function the client lacks: onRemoteTermDisconnected(QString)")};
    for (const QByteArray& function : client.sent) {
        QVERIFY2(families.contains(nameOf(function)), function.constData());
        if (!servedFamilies.contains(families.value(nameOf(function))))
            expected << QStringLiteral("function the service lacks: ") + QString::fromLatin1(function);
    }
    for (const QByteArray& event : client.received) {
        if (!servedFamilies.contains(families.value(nameOf(event))))
            expected << QStringLiteral("event the service never sends: ") + QString::fromLatin1(event);
    }
    QCOMPARE(sorted(surfaceDifferences(&ClientObject::staticMetaObject, &ServiceObject::staticMetaObject)),
        sorted(expected));
    // The short form of a function with a default is answered too.
    QVERIFY(ServiceObject::staticMetaObject.indexOfSlot("idtElemSetAll()") >= 0);
}

void tst_ServiceSurface::everyRowResolves()
{
    QCOMPARE(ServiceWiring::unresolved(
                 &ServiceObject::staticMetaObject, &Terminal::staticMetaObject, ServiceWiring::terminalTable()),
        QStringList());
    QCOMPARE(ServiceWiring::unresolved(
                 &ServiceObject::staticMetaObject, &Manager::staticMetaObject, ServiceWiring::managerTable()),
        QStringList());
    QCOMPARE(ServiceWiring::unresolved(
                 &ServiceObject::staticMetaObject, &Logger::staticMetaObject, ServiceWiring::loggerTable()),
        QStringList());
    QCOMPARE(ServiceWiring::unresolved(
                 &ServiceObject::staticMetaObject, &GlobalObject::staticMetaObject, ServiceWiring::restartTable()),
        QStringList());

    // A row one token off does not resolve.
    const ServiceWiring::Row offByOne[] = {{ServiceWiring::Direction::ToService, "sigIdTableCount(int)", nullptr}};
    QCOMPARE(ServiceWiring::unresolved(&ServiceObject::staticMetaObject, &Terminal::staticMetaObject, {offByOne, 1}),
        QStringList {QStringLiteral("sigIdTableCount(int) -> sigIdTableCount(int)")});
}

// A request signal without a row would leave its function without effect; a filter slot without one
// would never pass a reply on.
void tst_ServiceSurface::everyRequestAndFilterIsWired()
{
    const QSet<QByteArray> requests
        = rowSides(ServiceWiring::terminalTable(), ServiceWiring::Direction::FromService, true)
        + rowSides(ServiceWiring::managerTable(), ServiceWiring::Direction::FromService, true)
        + rowSides(ServiceWiring::restartTable(), ServiceWiring::Direction::FromService, true);
    // The remote clients' requests are plain signals, named as the manager's slots.
    const QSet<QByteArray> clientRequests {"sigRegisterClient(QString)", "sigUnregisterClient(QString)",
        "sigCloseClientBuffer(QString)", "sigDeleteClientBufferReg(QString,qint64)", "sigOpenClientDelivery(QString,int)",
        "sigAckClientBufferRegs(QString,qint64)"};
    QCOMPARE(members(QMetaMethod::Signal, "_sig") + clientRequests, requests);

    QSet<QByteArray> filters = rowSides(ServiceWiring::terminalTable(), ServiceWiring::Direction::ToService, false)
        + rowSides(ServiceWiring::managerTable(), ServiceWiring::Direction::ToService, false);
    const QSet<QByteArray> filterSlots = members(QMetaMethod::Slot, "on");
    QCOMPARE(filterSlots - filters, QSet<QByteArray>());
}

QTEST_GUILESS_MAIN(tst_ServiceSurface)
#include "tst_servicesurface.moc"
