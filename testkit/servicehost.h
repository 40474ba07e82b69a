#pragma once

// A copy of the service program (NorviService) in a folder of its own, on a free RPC port, with simulated
// terminals that serve it from a thread of their own: a call that blocks the test's thread (an RPC call,
// a modal dialog) never stalls a terminal. Extra environment (NORVI_TIBBO_TARGET, NORVI_D2XX) goes in
// through setEnvironment() before the start.

#include "guitestkit_global.h"
#include "programcopy.h"
#include "testbasics.h"

#include <QThread>
#include <QVector>

#include <functional>

class QIODevice;
class TerminalRunner;
class TerminalSim;
struct SerialPair;

class GUITESTKIT_EXPORT ServiceHost : public ProgramCopy
{
public:
    ServiceHost();
    ~ServiceHost() override;

    // The RPC port that iniText() gives the service, held for it while the host lives.
    quint16 port() const { return m_port.port(); }
    QString url(const QString& password = QString()) const;

    // Terminals listening on loopback, on the terminals' thread; their ports, in the order of iniText().
    QVector<quint16> addTerminals(int count);
    // A socat pseudo-terminal pair whose far end the function serves: on the terminals' thread it attaches a
    // simulator made with the line as its parent, which goes with the pair when the host goes. The path of
    // the near end, which the service opens by name; empty when socat is missing or the pair did not open.
    QString addSerialTerminal(const std::function<void(QIODevice* line)>& attach);
    // Terminals served elsewhere (a benchmark's own farm on threads of its own), listed after those added.
    void addTerminalPorts(const QVector<quint16>& ports) { m_terminalPorts << ports; }
    // Runs the function on the terminals' thread and waits for it, the only safe way to script them.
    void onTerminals(const std::function<void(const QVector<TerminalSim*>&)>& function);

    // An INI text: [Service] with the port and the given keys, then one network terminal (UdpUse=false)
    // for each terminal added.
    QString iniText(const QString& serviceKeys = QString()) const;
    // [Databases] with one SQLite database in the program's folder, at databasePath().
    QString databaseGroup() const;
    QString databasePath() const { return path(QStringLiteral("norvi.db3")); }

    // Waits until a client is admitted and reads the number of terminals; false when the program ended or
    // did not answer within the time-out.
    bool waitReady(int timeoutMs = startTimeoutMs);
    int termCount() const { return m_termCount; }
    // Starts again with the arguments of the last start and waits until ready.
    bool restart(int timeoutMs = startTimeoutMs);

private:
    TestBasics::ReservedPort m_port;
    int m_termCount = -1;
    QThread m_terminalThread;
    TerminalRunner* m_runner = nullptr; // lives on the terminals' thread
    QVector<TerminalSim*> m_terminals; // touched only on the terminals' thread
    QVector<SerialPair*> m_serialPairs; // touched only on the terminals' thread
    QVector<quint16> m_terminalPorts;
};
