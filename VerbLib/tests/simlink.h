#pragma once

// A simulated terminal and the host's end of the link to it, on loopback TCP or on a socat pseudo-terminal
// pair at 9600 baud, wired as a terminal wires its commands: the command writes to the probe, and the
// probe's received bytes go to newData.

#include "cmd.h"
#include "serialline.h"
#include "terminalsim.h"
#include "terminalsimprobe.h"
#include "wire.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

enum class LinkKind { Tcp, Pty };
Q_DECLARE_METATYPE(LinkKind)

// While it lives, the commands made time out after `ms` of silence; the tests of the 5000 ms itself make
// none.
class ShortBlockTimeout
{
public:
    explicit ShortBlockTimeout(int ms) { Cmd::setBlockTimeoutForTest(ms); }
    ~ShortBlockTimeout() { Cmd::setBlockTimeoutForTest(Cmd::BlockTimeoutMs); }
    ShortBlockTimeout(const ShortBlockTimeout&) = delete;
    ShortBlockTimeout& operator=(const ShortBlockTimeout&) = delete;
};

struct SimLink
{
    TerminalSim sim;
    QTcpSocket socket;
    std::unique_ptr<SerialPair> serial;
    QIODevice* host = nullptr; // the host's end under the probe
    TerminalSimProbe* probe = nullptr;
    QByteArray hostReceived; // every byte the host end has handed on

    explicit SimLink(LinkKind wire = LinkKind::Tcp)
    {
        host = wire == LinkKind::Tcp ? openTcp() : openPty();
        if (!host)
            return;
        probe = new TerminalSimProbe(host, host);
        QObject::connect(probe, &TerminalSimProbe::sigBytes, probe, [this](const QByteArray& b) { hostReceived += b; });
        QTRY_VERIFY(sim.connected());
    }
    bool ok() const { return probe && sim.connected(); }

    // A round trip through the terminal: a SOH of the test's own, written past the probe, and the
    // terminal's ACK. Whatever the host wrote before it has reached the terminal once the ACK is back.
    bool roundTrip()
    {
        const int before = hostReceived.size();
        host->write(QByteArray(1, Wire::SOH));
        return QTest::qWaitFor([&] { return hostReceived.size() > before; }, 5000);
    }

private:
    QIODevice* openTcp()
    {
        if (!sim.listen())
            return nullptr;
        socket.connectToHost(QHostAddress::LocalHost, sim.port());
        return socket.waitForConnected(5000) ? &socket : nullptr;
    }
    QIODevice* openPty()
    {
        serial = std::make_unique<SerialPair>();
        if (!serial->open())
            return nullptr;
        sim.attach(&serial->terminal);
        return &serial->host;
    }
};

// The outcome signals of one command in the order they came, with the error text and the number of
// bytes the host had received when each came.
struct Outcome
{
    QStringList events;
    QString err;
    Cmd::Reason reason = Cmd::Reason::None;
    int bytesAtEnd = -1;
    QPointer<Cmd> cmd;
    QElapsedTimer sinceLastByte;

    // Connects the command as a terminal would and starts it.
    template<class C> C* run(SimLink& link, C* command)
    {
        cmd = command;
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, command, &Cmd::newData);
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, command, [this] { sinceLastByte.start(); });
        const auto record = [this, &link](const char* what) {
            return [this, &link, what](Cmd* c) {
                events << QLatin1String(what);
                if (qstrcmp(what, "start") != 0) {
                    err = c->err();
                    reason = c->reason();
                    bytesAtEnd = link.hostReceived.size();
                }
            };
        };
        QObject::connect(command, &Cmd::sigCmdStart, command, record("start"));
        QObject::connect(command, &Cmd::sigCmdFinish, command, record("finish"));
        QObject::connect(command, &Cmd::sigCmdFail, command, record("fail"));
        QObject::connect(command, &Cmd::sigCmdTimeOut, command, record("timeout"));
        QObject::connect(command, &Cmd::sigCmdCancel, command, record("cancel"));
        sinceLastByte.start();
        command->start();
        return command;
    }
    bool ended() const { return !events.isEmpty() && events.last() != QLatin1String("start"); }
};
