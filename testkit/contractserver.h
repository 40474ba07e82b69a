#pragma once

// Publishes the contract service as "NorviService", and a USB-read service beside it, on a loopback port
// from a thread of its own (a client must never call a service in its own thread). The port can be closed
// and opened again, so that clients see a service that goes away and comes back.

#include "contractservice.h"
#include "contractservice_global.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class ThreadRunner;

namespace QtRpc {
class Server;
}

class CONTRACTSERVICE_EXPORT ContractServer
{
public:
    static const QString serviceName; // "NorviService"
    static const QString usbServiceName; // the USB-read object's name on this server

    // Listens on 127.0.0.1, on a free port.
    ContractServer();
    ~ContractServer();

    quint16 port() const { return m_port; }
    QString url() const;
    QString usbUrl() const;
    ContractLedger& ledger() { return m_ledger; }

    // Stops listening and ends every connection; reopen() listens on the same port again.
    void close();
    bool reopen();
    bool isListening() const { return m_listening; }

    // Ends the connection with that number, as a service object that closes its own connection; false when
    // there is no such connection.
    bool closeConnection(int connection);
    // Sends the event from every connection, or from the one with that number; returns how many sent it.
    int emitEvent(const QByteArray& signature, const QVariantList& values, int connection = 0);
    // Sends one raw USB reader line to every client of the USB-read service.
    int emitNewReg(const QString& line);
    // Answers an import as the service does: regImport() asks for the first line at once, and each line
    // is answered by the next request, true when its third blank-separated field is a valid registration.
    void addImportPull();

private:
    ContractLedger m_ledger; // outlives the thread, whose last connections still report their end
    std::unique_ptr<ThreadRunner> m_runner;
    QtRpc::Server* m_server = nullptr; // lives in the runner's thread
    QList<QPointer<ContractService>> m_services; // touched in the runner's thread only
    QList<QPointer<ContractVexa28xService>> m_usbServices;
    quint16 m_port = 0;
    bool m_listening = false;
};
