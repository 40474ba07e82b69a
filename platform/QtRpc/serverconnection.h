#pragma once

#include "methodtable.h"
#include "server.h"
#include "wire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QTcpSocket;
class QTimer;

namespace QtRpc {

class ServiceProxy;

// One client connection of a Server: handshake, dispatch of calls to the instance's slots, and
// forwarding of the instance's events. Its qt_metacall receives the instance's event signals
// through direct connections (one per event).
class ServerConnection : public QObject
{
public:
    ServerConnection(Server* server, QTcpSocket* socket);
    ~ServerConnection() override;

    // Ends the connection: from then on nothing is read or sent; the instance hears
    // disconnected(reason) (when it was admitted) and is deleted from the event loop, or at once
    // when immediate is set.
    void end(const QString& reason, bool graceful, bool immediate = false);

    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

private:
    enum State { Handshake, Established, Closed };

    void onReadyRead();
    void handleFrame(const QByteArray& payload);
    void handleHello(const Wire::Header& header);
    void handleCall(const Wire::Header& header, QDataStream& in);
    void refuse(const ReturnValue& error, const QString& reason);
    void send(const QByteArray& frame);
    void finish();

    Server* m_server;
    Server::Limits m_limits;
    QTcpSocket* m_socket;
    QTimer* m_timer;
    Wire::FrameBuffer m_frames;
    State m_state = Handshake;
    bool m_admitted = false;
    QString m_reason;
    QElapsedTimer m_lastReceived;
    QPointer<ServiceProxy> m_instance;
    const MethodTable* m_table = nullptr;
};

} // namespace QtRpc
