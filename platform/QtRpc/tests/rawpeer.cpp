/*
 * Plays either end of the wire by hand. RawPeer blocks on a client socket without an event loop:
 * what arrives gathers in one buffer, from which readPayload() cuts frames, each a 4-byte
 * big-endian length and its payload. SilentService is driven by signals instead, in its runner's
 * thread, where it answers a Hello with a welcome and merely counts Pings.
 */
#include "rawpeer.h"

#include "wire_p.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QTcpServer>

#include <QtEndian>
#include <memory>

using namespace QtRpc::Wire;

RawPeer::RawPeer(quint16 port, const QHostAddress& from)
{
    if (!from.isNull())
        m_socket.bind(from);
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_socket.waitForConnected(5000);
}

void RawPeer::stopReading()
{
    // Both limits are needed: Qt stops reading ahead at 4096 bytes and the system's own receive
    // buffer is asked to stay small, so TCP soon holds the sender back.
    m_socket.setReadBufferSize(4096);
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
}

bool RawPeer::handshake(const QString& service)
{
    return !hello(service).isError();
}

QtRpc::ReturnValue RawPeer::hello(const QString& service)
{
    send(helloFrame(service, QString(), QString()));
    const QByteArray payload = readPayload();
    QDataStream in(payload);
    prepare(in);
    Header header;
    if (!readHeader(in, &header) || header.kind != Welcome)
        return QtRpc::ReturnValue(QtRpc::ConnectionLost, QStringLiteral("No welcome"));
    return header.value;
}

void RawPeer::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.waitForBytesWritten(5000);
}

QByteArray RawPeer::readPayload(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    while (!deadline.hasExpired()) {
        m_buffer += m_socket.readAll();
        if (m_buffer.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
            // Bytes beyond this frame stay for the next call: with 14 buffered and a length of 5,
            // 9 are removed and 5 remain.
            if (quint32(m_buffer.size() - 4) >= length) {
                const QByteArray payload = m_buffer.mid(4, int(length));
                m_buffer.remove(0, 4 + int(length));
                return payload;
            }
        }
        // A closed link still yields the frames that had arrived; giving up waits until the socket
        // holds no unread bytes.
        if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
            return {};
        m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return {};
}

bool RawPeer::waitClosed(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    while (m_socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        m_socket.readAll();
        m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

QByteArray RawPeer::frame(const QByteArray& payload)
{
    QByteArray bytes(4, '\0');
    // A payload of 5 bytes gets the prefix 00 00 00 05; the prefix does not count itself.
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

QByteArray RawPeer::call(quint32 id, const QByteArray& signature, int argc, const QByteArray& args)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    prepare(out);
    // args follows as raw bytes, so signature and argc need not agree with it.
    out << quint8(Call) << id << signature << quint8(argc);
    return frame(payload + args);
}

SilentService::SilentService()
{
    m_runner.run([this] {
        m_listener = new QTcpServer;
        m_listener->listen(QHostAddress::LocalHost, 0);
        m_port = m_listener->serverPort();
        QObject::connect(m_listener, &QTcpServer::newConnection, m_listener, [this] {
            while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
                // One buffer per connection, held by the lambda, keeps a partial frame until the
                // rest arrives.
                auto frames = std::make_shared<FrameBuffer>(1024 * 1024);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, frames] {
                    frames->append(socket->readAll());
                    QByteArray payload;
                    while (frames->next(&payload) == FrameBuffer::Ready) {
                        if (payload.at(0) == char(Hello))
                            socket->write(welcomeFrame(QtRpc::ReturnValue(true)));
                        else if (payload.at(0) == char(Ping))
                            m_pings.fetchAndAddRelease(1);
                    }
                });
            }
        });
    });
}

SilentService::~SilentService()
{
    // Runs in the thread the listener lives in; the accepted sockets are its children and go with
    // it.
    m_runner.run([this] { delete m_listener; });
}

QString SilentService::url() const
{
    return QStringLiteral("tcp://127.0.0.1:%1/Test").arg(m_port);
}
