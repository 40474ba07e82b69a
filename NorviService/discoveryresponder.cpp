/*
 * The reply is built once in the constructor, so port 8080 gives "NorviService:8080". After bind()
 * succeeds, the event loop delivers readyRead, and the handler compares each datagram with the
 * request and answers matches through the same socket.
 */
#include "discoveryresponder.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

const QByteArray request = QByteArrayLiteral("NorviService");

} // namespace

DiscoveryResponder::DiscoveryResponder(quint16 servicePort, QObject* parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
    , m_answer(request + ':' + QByteArray::number(servicePort))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &DiscoveryResponder::onReadyRead);
}

bool DiscoveryResponder::bind()
{
    return m_socket->bind(
        QHostAddress::AnyIPv4, discoveryPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

QString DiscoveryResponder::errorString() const
{
    return m_socket->errorString();
}

void DiscoveryResponder::onReadyRead()
{
    // Empties the queue, since one readyRead may stand for several datagrams. Reading removes a
    // datagram, so one that does not match is gone as well.
    while (m_socket->hasPendingDatagrams()) {
        // One byte more than the request: a longer datagram, cut there, still differs from it.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(request.size() + 1);
        if (datagram.data() == request)
            m_socket->writeDatagram(m_answer, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}
