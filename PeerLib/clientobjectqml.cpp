/*
 * Turns the inherited RPC calls into plain return values and signals for QML. Each status event is
 * copied into one member, which is then announced by pointer; a connection attempt either returns
 * its success or reports it later through a signal.
 */
#include "clientobjectqml.h"

#include <QUrl>

ClientObjectQml::ClientObjectQml()
    : ClientObject(static_cast<QObject*>(nullptr))
{
    followStatus();
}

ClientObjectQml::ClientObjectQml(const ClientObjectQml& other)
    : ClientObject(other)
    , m_status(other.m_status)
{
    // Qt connections belong to an object and are not copied, so the copy needs its own.
    followStatus();
}

ClientObjectQml& ClientObjectQml::operator=(const ClientObjectQml& other)
{
    ClientObject::operator=(other);
    m_status = other.m_status;
    return *this;
}

ClientObjectQml::~ClientObjectQml() = default;

void ClientObjectQml::followStatus()
{
    QObject::connect(this, qOverload<Status>(&ClientObject::sigStatus), this, &ClientObjectQml::onStatus);
}

bool ClientObjectQml::connectToService(QString url)
{
    return !connect(url).isError();
}

void ClientObjectQml::connectToServiceAsync(QString url)
{
    // The leading 1 is what SLOT() would add; the text must match the slot's signature.
    connect(QUrl(url, QUrl::TolerantMode), this, "1onConnectedToService(uint,ReturnValue)");
}

void ClientObjectQml::disconnectFromService()
{
    disconnect();
}

int ClientObjectQml::termCount()
{
    // Unqualified, this call would find the slot itself and recurse endlessly.
    return ClientObject::termCount().toInt();
}

QString ClientObjectQml::termName()
{
    return ClientObject::termName().toString();
}

QString ClientObjectQml::termName(uint idx)
{
    return ClientObject::termName(idx).toString();
}

void ClientObjectQml::onStatus(Status valStatus)
{
    // Stored before the signals, so their receivers already read the new status.
    m_status = StatusQml(valStatus);
    emit sigStatus(&m_status);
    emit sigStatusChanged();
}

void ClientObjectQml::onConnectedToService(uint i, ReturnValue val)
{
    emit connected(!val.isError(), val.errString());
}
