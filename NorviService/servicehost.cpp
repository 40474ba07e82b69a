#include "servicehost.h"

#include "discoveryresponder.h"
#include "globalobject.h"
#include "logger.h"
#include "loggerregs.h"
#include "manager.h"
#include "serviceobject.h"
#include "serviceobjectvexa28xevent.h"
#include "settingsini.h"
#include "signalpipe.h"
#include "terminal.h"
#include "vexa28xdevenum.h"

#include <server.h>

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

namespace {

// The name that every client but the WebSocket bridge writes into its URL.
const QString clientServiceName = QStringLiteral("NorviService");

// The name under which the USB event object is published.
const QString usbEventServiceName = QStringLiteral("NorviService28xEvent");

// One address may hold no more than its share of the RPC server's places. The web bridge's links all come
// from this machine's loopback address; the bridge caps each page's own address instead.
QtRpc::Server::Limits serverLimits(SettingsIni* settings, const Manager* manager)
{
    QtRpc::Server::Limits limits;
    limits.maxConnectionsPerAddress = settings->valueServiceMaxClientsPerAddress();
    if (manager->hasWebBridge())
        limits.uncappedAddresses = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    return limits;
}

bool hasUsbReaderTerminal(const Manager* manager)
{
    for (const Terminal* terminal : manager->terminals())
        if (terminal->type() == Terminal::TypeVexa28x)
            return true;
    return false;
}

// The settings store, the log and the registration log, opened before anything else and closed, in
// reverse order, after everything else, on every way out.
class Stores
{
public:
    Stores()
    {
        SettingsIniOpen();
        LogOpen(nullptr);
        LogRegsOpen(nullptr);
        // The logs' workers start from the event loop; started now, they open their files even when the
        // program ends before its loop runs, and the line that says why is kept.
        QCoreApplication::sendPostedEvents();
    }
    ~Stores()
    {
        LogRegsClose();
        LogClose();
        SettingsIniClose();
    }
    Stores(const Stores&) = delete;
    Stores& operator=(const Stores&) = delete;
};

} // namespace

ServiceHost::ServiceHost(bool serviceMode, QObject* parent)
    : QObject(parent)
    , m_serviceMode(serviceMode)
{
}

int ServiceHost::run()
{
    // Signals that arrive while the service starts wait in the pipe and end the event loop once it runs.
    SignalPipe signalPipe({SIGTERM, SIGINT, SIGHUP});
    connect(&signalPipe, &SignalPipe::sigReceived, qApp, &QCoreApplication::quit);
    const Stores stores;
    Journal::connectToLog(this);
    return serve();
}

void ServiceHost::fatal(const QString& message)
{
    LOG_WRITE(LogFatal, QString(), message);
    // Under systemd the log goes to its file only; the journal still learns why the service did not start.
    if (!SettingsIniInstance()->valueLogConsole())
        QTextStream(stderr) << "FATAL " << message << Qt::endl;
}

int ServiceHost::serve()
{
    SettingsIni* settings = SettingsIniInstance();
    const uint port = settings->valueServicePort();
    if (port == 0 || port > 65535) {
        // Text that is not a number reads as 0; listening on a port of the system's choice would hide the
        // service from every client.
        fatal(QStringLiteral("[Service] Port \"%1\" is not a port number from 1 to 65535.")
                  .arg(settings->valueService(QStringLiteral("Port"), QString()).toString()));
        return ExitBadPort;
    }
    if (settings->valueService(QStringLiteral("AccessPassword"), QString()).toString().isEmpty())
        LOG_WRITE(LogError, QString(), QStringLiteral("No access password set: every client is admitted."));

    standAlone = !m_serviceMode;
    Manager* manager = ManagerInstance();
    // The readers start with the service where the site uses them, not with the first client of the USB
    // event object: a USB reader terminal waits for its reader, and keyboard mode types without clients.
    const bool usbReaders = settings->valueServiceUse28xDevice() || hasUsbReaderTerminal(manager);
    if (usbReaders)
        Vexa28xDevEnum::instance();

    QtRpc::Server server;
    server.setLimits(serverLimits(settings, manager));
    const QString name = settings->valueServiceName();
    server.registerService<ServiceObject>(name);
    if (name != clientServiceName)
        server.registerService<ServiceObject>(clientServiceName);
    if (usbReaders)
        server.registerService<ServiceObjectVexa28xEvent>(usbEventServiceName);
    if (!server.listen(QHostAddress::Any, quint16(port))) {
        fatal(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(server.errorString()));
        manager->shutdown();
        return ExitListenFailed;
    }
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Serving \"%1\" on port %2.").arg(name).arg(port));

    DiscoveryResponder discovery {quint16(port)};
    if (!discovery.bind())
        LOG_WRITE(LogWarning, QString(),
            QStringLiteral("Service discovery not answered: UDP port %1: %2")
                .arg(DiscoveryResponder::discoveryPort)
                .arg(discovery.errorString()));

    const int rc = QCoreApplication::exec();
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Stopping the service."));
    manager->shutdown();
    server.close();
    return rc;
}
