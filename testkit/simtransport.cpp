/*
 * Keeps one current device between a simulator and its host. Incoming connections pass through
 * close() and attach(), so each replaces the device before it; data read from the device leaves as
 * received(), and write() drops its bytes when there is no device.
 */
#include "simtransport.h"

#include <QTcpServer>
#include <QTcpSocket>

SimTransport::SimTransport(QObject* parent)
    : QObject(parent)
{
}

bool SimTransport::listen(quint16 port)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &SimTransport::onNewConnection);
    }
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 SimTransport::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void SimTransport::attach(QIODevice* device)
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    connect(device, &QIODevice::readyRead, this, &SimTransport::onReadyRead);
    emit attached();
}

bool SimTransport::connected() const
{
    return m_device && m_device->isOpen();
}

void SimTransport::write(const QByteArray& bytes)
{
    if (m_device)
        m_device->write(bytes);
}

void SimTransport::close()
{
    if (!m_device)
        return;
    QIODevice* old = m_device;
    // Cleared and disconnected before the device is closed, so anything that old->close() sets off
    // already finds no link here.
    m_device = nullptr;
    disconnect(old, nullptr, this, nullptr);
    old->close();
    if (auto* socket = qobject_cast<QTcpSocket*>(old))
        socket->deleteLater();
}

void SimTransport::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        close();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A socket whose peer hangs up deletes itself, and the QPointer m_device then turns null.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        attach(socket);
    }
}

void SimTransport::onReadyRead()
{
    if (m_device)
        emit received(m_device->readAll());
}
