#pragma once

#include <QAtomicInt>
#include <QHostAddress>
#include <QTcpSocket>

#include "threadrunner.h"
#include "wire_p.h"

#include <QDataStream>

// A client that speaks the wire format by hand, byte for byte, to send what a real proxy never would.
class RawPeer
{
public:
    // Connects from the given loopback address (any when null), so that a test can play several hosts.
    explicit RawPeer(quint16 port, const QHostAddress& from = QHostAddress());
    bool handshake(const QString& service = QStringLiteral("Test"));
    // The server's welcome to a hello: true, or its refusal; ConnectionLost when none came.
    QtRpc::ReturnValue hello(const QString& service = QStringLiteral("Test"));
    // From now on takes in almost nothing: the server's output stays with the server.
    void stopReading();
    void send(const QByteArray& bytes);
    // The next whole frame's payload, or a null array when none arrives in time or the link closed.
    QByteArray readPayload(int msecs = 5000);
    // True when the server closes the link within the time.
    bool waitClosed(int msecs = 5000);
    QTcpSocket& socket() { return m_socket; }

    static QByteArray frame(const QByteArray& payload);
    // A Call frame with the given signature, argument count and raw argument bytes.
    static QByteArray call(quint32 id, const QByteArray& signature, int argc, const QByteArray& args);

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Values as the wire writes them, to build arguments by hand.
template<class... T> QByteArray streamedValues(const T&... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    QtRpc::Wire::prepare(out);
    (out << ... << values);
    return bytes;
}

class QTcpServer;

// A service end that welcomes every client and then never answers: a peer that hangs, or a link
// whose far end is gone without a word. Runs in a thread of its own; counts the PINGs it receives.
class SilentService
{
public:
    SilentService();
    ~SilentService();
    quint16 port() const { return m_port; }
    int pings() const { return m_pings.loadAcquire(); }
    QString url() const;

private:
    ThreadRunner m_runner;
    QTcpServer* m_listener = nullptr;
    quint16 m_port = 0;
    QAtomicInt m_pings;
};
