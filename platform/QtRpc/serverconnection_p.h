#pragma once

#include "methodtable_p.h"
#include "server.h"
#include "wire_p.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

class QTcpSocket;
class QTimer;

namespace QtRpc {

class ServiceProxy;

// The address of a connection's client, IPv4 clients of a dual-stack listener in IPv4 form.
QHostAddress remoteHost(const QTcpSocket* socket);

// One client connection of a Server: handshake, dispatch of calls to the instance's slots, and
// forwarding of the instance's events. Its qt_metacall receives the instance's event signals
// through direct connections (one per event).
//
// A call may outlive its connection: a slot that waits in a local event loop can see the client go,
// or can close or delete the server itself. The connection and its instance are then deleted only
// once the running call has returned, and that call's result is dropped.
class ServerConnection : public QObject
{
public:
    ServerConnection(Server* server, QTcpSocket* socket);
    ~ServerConnection() override;

    // Ends the link (shut()) and deletes the connection from the event loop.
    void end(const QString& reason, bool graceful);
    // Ends the link: from then on nothing is read or sent and the connection holds no input; a
    // graceful end lets written output leave first. The instance hears disconnected(reason) (when it
    // was admitted) when the connection is deleted.
    void shut(const QString& reason, bool graceful);
    // The instance's own end of the link: graceful, and the connection goes once the client has taken what
    // was written, or after the close time-out.
    void close(const QString& reason);
    // Deletes the connection now, or, while one of its calls runs, once that call has returned;
    // it then no longer depends on the server, which may be gone by then.
    void dispose();

    bool isOpen() const { return m_state != Closed; }
    bool inHandshake() const { return m_state == Handshake || m_state == Verifying; }
    bool isEstablished() const { return m_state == Established; }
    QHostAddress peer() const { return m_peer; }
    QTcpSocket* socket() const { return m_socket; }
    qint64 held() const { return m_held; }

    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

private:
    // Verifying: the hello arrived and the instance's verdict is still to come.
    enum State { Handshake, Verifying, Established, Closed };

    // The handshake's time-out, then the idle time-out (or the keep-alive's dead interval and its PINGs)
    // and, until the first call, the first call's.
    void onDeadline();
    // Starts the timer for the nearest of the admitted connection's deadlines.
    void arm();
    bool keepAliveOn() const;
    // ms without any frame from the client after which the connection ends.
    qint64 deadInterval() const;
    // ms until the next PING is due; only with the keep-alive on.
    qint64 untilPing() const;
    bool awaitingFirstCall() const;
    void onReadyRead();
    void readFrames();
    void handleFrame(const QByteArray& payload);
    void handleHello(const Wire::Header& header);
    void conclude(const ReturnValue& verdict);
    // Refuses the hello when the server has no place for the client's address; whether it did.
    bool refusedForPlaces();
    void handleCall(const Wire::Header& header, QDataStream& in);
    void refuse(const ReturnValue& error, const QString& reason);
    void send(const QByteArray& frame);
    void updateHeld();
    void finish();

    QPointer<Server> m_server;
    Server::Limits m_limits;
    QTcpSocket* m_socket;
    QHostAddress m_peer;
    QTimer* m_timer;
    Wire::FrameBuffer m_frames;
    State m_state = Handshake;
    bool m_admitted = false;
    QString m_reason;
    QElapsedTimer m_lastReceived;
    QElapsedTimer m_lastSent;
    QElapsedTimer m_lastPinged;
    QElapsedTimer m_pingSince; // the first PING sent since the last frame received; invalid when none
    QElapsedTimer m_admittedAt;
    bool m_called = false;
    QPointer<ServiceProxy> m_instance;
    const MethodTable* m_table = nullptr;
    qint64 m_held = 0; // as last told to the server
    int m_busy = 0; // frames being handled, nested when a slot runs a local event loop
    bool m_disposePending = false;
};

} // namespace QtRpc
