/*
 * Runs an RPC server in a thread of its own and steers it from the test's thread. The server is
 * made, used and deleted inside m_runner->run(); the two factories note the service objects they
 * make, and the event and close methods later walk those lists. Results come back through captured
 * locals or members read straight after run(), so this code needs run() to return only when the
 * lambda is done.
 */
#include "contractserver.h"

#include "threadrunner.h"

#include <registration.h>
#include <server.h>

#include <QHostAddress>

const QString ContractServer::serviceName = QStringLiteral("NorviService");
const QString ContractServer::usbServiceName = QStringLiteral("NorviVexa28xEvent");

ContractServer::ContractServer()
    : m_runner(std::make_unique<ThreadRunner>())
{
    m_runner->run([this] {
        m_server = new QtRpc::Server;
        m_server->registerService(serviceName, [this] {
            auto* service = new ContractService(&m_ledger);
            // A QPointer turns null when its object is deleted, so a deleted service stays in the
            // list as a null entry that the loops skip.
            m_services.append(service);
            return service;
        });
        m_server->registerService(usbServiceName, [this] {
            auto* service = new ContractVexa28xService;
            m_usbServices.append(service);
            return service;
        });
        // Port 0 lets the system pick a free port; the number is kept because the URLs and
        // reopen() need it.
        m_listening = m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
    });
}

ContractServer::~ContractServer()
{
    m_runner->run([this] { delete m_server; });
}

QString ContractServer::url() const
{
    return QStringLiteral("tcp://127.0.0.1:%1/%2").arg(m_port).arg(serviceName);
}

QString ContractServer::usbUrl() const
{
    return QStringLiteral("tcp://127.0.0.1:%1/%2").arg(m_port).arg(usbServiceName);
}

void ContractServer::close()
{
    m_runner->run([this] {
        m_server->close();
        m_listening = false;
    });
}

bool ContractServer::reopen()
{
    m_runner->run([this] { m_listening = m_server->listen(QHostAddress::LocalHost, m_port); });
    return m_listening;
}

bool ContractServer::closeConnection(int connection)
{
    bool closed = false;
    m_runner->run([&] {
        for (const QPointer<ContractService>& service : qAsConst(m_services)) {
            if (service && service->connection() == connection) {
                service->closeConnection(QStringLiteral("closed by the test"));
                closed = true;
            }
        }
    });
    return closed;
}

int ContractServer::emitEvent(const QByteArray& signature, const QVariantList& values, int connection)
{
    int sent = 0;
    m_runner->run([&] {
        for (const QPointer<ContractService>& service : qAsConst(m_services)) {
            // Connections are numbered from 1, so 0 is free to mean all of them.
            if (service && (connection == 0 || service->connection() == connection))
                sent += service->emitEvent(signature, values) ? 1 : 0;
        }
    });
    return sent;
}

int ContractServer::emitNewReg(const QString& line)
{
    int sent = 0;
    m_runner->run([&] {
        for (const QPointer<ContractVexa28xService>& service : qAsConst(m_usbServices)) {
            if (service) {
                emit service->sigNewReg(line);
                ++sent;
            }
        }
    });
    return sent;
}

void ContractServer::addImportPull()
{
    m_ledger.setReaction("regImport()", [](ContractService* service, const QVariantList&) {
        emit service->sigNewRegImportRequest(true);
        return QtRpc::ReturnValue(true);
    });
    m_ledger.setReaction("newRegImportResponse(QString)", [](ContractService* service, const QVariantList& args) {
        const QStringList fields = args.value(0).toString().split(QLatin1Char(' '));
        // A line draws the next request whether it was good or not; only the flag differs. Two
        // fields such as "1 2" give false before at(2) is reached, and a call without arguments
        // gives one empty field, so false as well.
        emit service->sigNewRegImportRequest(fields.size() >= 3 && Registration(fields.at(2), -1).ok());
        return QtRpc::ReturnValue(true);
    });
}
