#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

// A web page written byte by byte: it comes from any loopback address and can stop reading, which a
// QWebSocket cannot. Its waits block its thread, for at most waitMs each; the bridge must run in another.
class RawPage
{
public:
    RawPage(quint16 port, const QHostAddress& from, int waitMs = 20000)
        : waitMs(waitMs)
    {
        m_socket.bind(from);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // The opening handshake, with the access password when there is one, answered with 101.
    bool open(const QString& password = QString())
    {
        if (!m_socket.waitForConnected(waitMs))
            return false;
        const QByteArray query
            = password.isNull() ? QByteArray() : "?password=" + QUrl::toPercentEncoding(password, "+");
        m_socket.write("GET /" + query
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        const QDeadlineTimer deadline(waitMs);
        int end = -1;
        while ((end = m_buffer.indexOf("\r\n\r\n")) < 0 && m_socket.waitForReadyRead(int(deadline.remainingTime())))
            m_buffer += m_socket.readAll();
        const bool upgraded = end >= 0 && m_buffer.startsWith("HTTP/1.1 101");
        m_buffer.remove(0, end + 4);
        return upgraded;
    }
    void stopReading()
    {
        m_socket.setReadBufferSize(4096);
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    }
    // About so many bytes of 125-byte pings, masked as a page's frames are; false once the bridge has ended
    // the connection.
    bool ping(int bytes)
    {
        QByteArray ping("\x89\xfd\x01\x02\x03\x04");
        ping += QByteArray(125, 'p');
        QByteArray pings;
        while (pings.size() < bytes)
            pings += ping;
        m_socket.write(pings);
        while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(waitMs)) { }
        return m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesToWrite() == 0;
    }
    // The code of the bridge's close frame, 0 when none came before the connection ended.
    int closeCode()
    {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            if (m_buffer.size() >= 2) {
                const int length = quint8(m_buffer.at(1)) & 0x7f; // the bridge's frames here are short
                if (m_buffer.size() >= 2 + length) {
                    const bool close = (quint8(m_buffer.at(0)) & 0x0f) == 0x8;
                    const QByteArray payload = m_buffer.mid(2, length);
                    m_buffer.remove(0, 2 + length);
                    if (close)
                        return payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 0;
                    continue;
                }
            }
            if (!m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
                && !m_socket.bytesAvailable())
                return 0;
            m_buffer += m_socket.readAll();
        }
    }
    QTcpSocket& socket() { return m_socket; }
    QString prefix() const
    {
        return QStringLiteral("[WebClient %1:%2] ").arg(m_socket.localAddress().toString()).arg(m_socket.localPort());
    }

private:
    const int waitMs;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};
