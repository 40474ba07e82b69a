/*
 * Keeps a set number of badly behaved clients on a server: some connect and say nothing, some send
 * all but the end of a large frame, some call for a flood of events and do not read it. The
 * sockets live in the runner's thread under m_root and work by signals. One that is dropped is
 * replaced after renewDelay, so the pressure stays up until the Siege is destroyed.
 */
#include "siege.h"

#include "rawpeer.h"
#include "wire.h"

#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <memory>

using namespace QtRpc::Wire;

namespace {

constexpr int chunk = 64 * 1024;

// Returns before the link is up; callers that send wait for connected().
QTcpSocket* connectedSocket(QObject* parent, quint16 port, const QHostAddress& from = QHostAddress())
{
    auto* socket = new QTcpSocket(parent);
    if (!from.isNull())
        socket->bind(from);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

} // namespace

Siege::Siege(const Plan& plan)
    : m_plan(plan)
{
    m_runner.run([this] {
        m_root = new QObject;
        for (int i = 0; i < m_plan.silent; ++i)
            openSilent();
        for (int i = 0; i < m_plan.hoarders; ++i)
            openHoarder();
        for (int i = 0; i < m_plan.nonReaders; ++i)
            openNonReader();
    });
}

Siege::~Siege()
{
    // Takes the sockets along as children and cancels pending renewals, whose context m_root is.
    m_runner.run([this] { delete m_root; });
}

void Siege::renewWhenDropped(QTcpSocket* socket, void (Siege::*open)())
{
    QObject::connect(
        socket, &QAbstractSocket::stateChanged, m_root, [this, socket, open](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::UnconnectedState)
                return;
            // Cuts off the pump and the other handlers before a replacement opens. Deletion is
            // left to the event loop, as the socket is still emitting this signal.
            QObject::disconnect(socket, nullptr, m_root, nullptr);
            socket->deleteLater();
            ++m_renewals;
            QTimer::singleShot(m_plan.renewDelay, m_root, [this, open] { (this->*open)(); });
        });
}

void Siege::openSilent()
{
    renewWhenDropped(connectedSocket(m_root, m_plan.port, m_plan.silentHost), &Siege::openSilent);
}

void Siege::openHoarder()
{
    QTcpSocket* socket = connectedSocket(m_root, m_plan.port, m_plan.admittedHost);
    renewWhenDropped(socket, &Siege::openHoarder);
    QObject::connect(socket, &QTcpSocket::connected, m_root,
        [this, socket] { socket->write(helloFrame(m_plan.service, QString(), QString())); });
    // Once welcomed, the frame's length and then its bytes, a chunk whenever the last one has left.
    auto sent = std::make_shared<qint64>(-1);
    // Stops one byte short, so the frame never completes: a frameSize of 100000 gives 65536 and
    // then 34463 bytes, 99999 in all. Until the welcome, *sent is -1, which keeps the hello's own
    // bytesWritten from starting it.
    auto pump = [this, socket, sent] {
        const qint64 last = qint64(m_plan.frameSize) - 1;
        while (*sent >= 0 && *sent < last && socket->bytesToWrite() < chunk) {
            const int n = int(qMin<qint64>(chunk, last - *sent));
            socket->write(QByteArray(n, char(Call)));
            *sent += n;
            m_hoarded += n;
        }
    };
    QObject::connect(socket, &QTcpSocket::readyRead, m_root, [this, socket, sent, pump] {
        socket->readAll();
        // The first data to arrive is taken for the welcome; anything later is dropped.
        if (*sent >= 0)
            return;
        QByteArray length(4, '\0');
        qToBigEndian<quint32>(quint32(m_plan.frameSize), length.data());
        socket->write(length);
        *sent = 0;
        pump();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, m_root, pump);
}

void Siege::openNonReader()
{
    QTcpSocket* socket = connectedSocket(m_root, m_plan.port, m_plan.admittedHost);
    renewWhenDropped(socket, &Siege::openNonReader);
    QObject::connect(socket, &QTcpSocket::connected, m_root, [this, socket] {
        socket->setReadBufferSize(4096);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket->write(helloFrame(m_plan.service, QString(), QString()));
    });
    // The welcome is the last thing read.
    QObject::connect(socket, &QTcpSocket::readyRead, m_root, [this, socket] {
        QObject::disconnect(socket, &QTcpSocket::readyRead, m_root, nullptr);
        // Each event carries 65536 bytes, so a floodEvents of 100 asks the server for about 6.5
        // MB.
        socket->write(RawPeer::call(1, "flood(int,int)", 2, streamedValues(qint32(m_plan.floodEvents), qint32(chunk))));
    });
}
