#pragma once

// A simulated terminal on loopback TCP and the host's end of the connection, wired as a terminal wires
// its commands: the command writes to the probe, and the probe's received bytes go to newData.

#include "cmd.h"
#include "terminalsim.h"
#include "terminalsimprobe.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QtTest>

struct SimLink
{
    TerminalSim sim;
    QTcpSocket socket;
    TerminalSimProbe* probe = nullptr;
    QByteArray hostReceived; // every byte the host end has handed on

    SimLink()
    {
        if (!sim.listen())
            return;
        socket.connectToHost(QHostAddress::LocalHost, sim.port());
        if (!socket.waitForConnected(5000))
            return;
        probe = new TerminalSimProbe(&socket, &socket);
        QObject::connect(probe, &TerminalSimProbe::sigBytes, probe, [this](const QByteArray& b) { hostReceived += b; });
        QTRY_VERIFY(sim.connected());
    }
    bool ok() const { return probe && sim.connected(); }
};

// The outcome signals of one command in the order they came, with the error text and the number of
// bytes the host had received when each came.
struct Outcome
{
    QStringList events;
    QString err;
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
