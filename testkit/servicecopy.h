#pragma once

// A copy of the service program (NorviService) named "SiteNorth", on an RPC port of its own, with named
// network terminals whose devices need not answer: nothing listens on their ports. For tests of what a
// client shows of the service and its terminals, not of the terminals' traffic (ServiceHost serves that).

#include "guitestkit_global.h"
#include "programcopy.h"
#include "testbasics.h"

#include <deque>

class GUITESTKIT_EXPORT ServiceCopy : public ProgramCopy
{
public:
    ServiceCopy();

    // Writes the INI file: the service with the given keys, the terminals, no database.
    bool configure(const QStringList& terminalNames, const QString& serviceKeys = QString());
    // Starts the service (again) and waits until its log says it serves.
    bool serve();

    // Held for the service while the copy lives: stopped and served again in one test, the port stays its.
    quint16 port() const { return m_port.port(); }

private:
    TestBasics::ReservedPort m_port;
    // The terminals' ports, where nothing listens while the copy lives.
    std::deque<TestBasics::ReservedPort> m_terminalPorts;
};
