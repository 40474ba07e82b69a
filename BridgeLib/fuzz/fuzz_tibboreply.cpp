// Arbitrary device-server replies into the commands. The first byte chooses the command; the rest, cut at
// 0x1E, is sent as datagrams from the device server's address while the command waits for its reply.

#include "tibbocmd.h"
#include "tibboconfig.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

namespace {

using Factory = TibboCmd* (*)(TibboConfig*);

const Factory factories[] = {
    [](TibboConfig* link) -> TibboCmd* { return new TibboCmdEcho(link, false); },
    [](TibboConfig* link) -> TibboCmd* { return new TibboCmdFirmware(link); },
    [](TibboConfig* link) -> TibboCmd* { return new TibboCmdStatus(link, false); },
    [](TibboConfig* link) -> TibboCmd* { return new TibboCmdLogIn(link, false, false); },
    [](TibboConfig* link) -> TibboCmd* { return new TibboCmdNetGetIP(link); },
    [](TibboConfig* link) -> TibboCmd* { return new TibboCmdNetGetOwnerName(link); },
    [](TibboConfig* link) -> TibboCmd* { return new TibboCmdReboot(link, false); },
};

struct Bench
{
    int argc = 1;
    char name[5] = "fuzz";
    char* argv[1] = {name};
    QCoreApplication app {argc, argv};
    QUdpSocket server;
    TibboConfig* link = nullptr;

    Bench()
    {
        server.bind(QHostAddress(QHostAddress::LocalHost), 0);
        link = new TibboConfig(QStringLiteral("127.0.0.1"), server.localPort(), QStringLiteral("password"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench bench;
    if (size == 0)
        return 0;
    QPointer<TibboCmd> cmd = factories[data[0] % std::size(factories)](bench.link);
    // Straight to the exchange: no start delay, no log-in.
    QMetaObject::invokeMethod(cmd, "realStart", Qt::DirectConnection);
    while (bench.server.hasPendingDatagrams())
        bench.server.receiveDatagram();

    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const QList<QByteArray> datagrams = rest.split('\x1e');
    for (const QByteArray& datagram : datagrams) {
        bench.server.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), bench.link->sock()->localPort());
        QCoreApplication::processEvents();
        if (cmd.isNull())
            break;
    }
    // A command still waiting for the rest of its reply ends here, with every other object it made.
    qDeleteAll(bench.link->findChildren<TibboCmd*>(QString(), Qt::FindDirectChildrenOnly));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
