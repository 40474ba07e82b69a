#pragma once

#include "authtoken.h"
#include "clientproxy.h"
#include "methodtable_p.h"
#include "wire_p.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQueue>

class QTcpSocket;
class QTimer;
class QUrl;

namespace QtRpc {

// The link of one ClientProxy: socket, handshake, blocking calls and event delivery. A child of
// the proxy, so it follows the proxy into another thread. Its qt_metacall receives the proxy's
// function signals through direct connections (one per function), which is how a call is made.
class ClientLink : public QObject
{
public:
    explicit ClientLink(ClientProxy* proxy);
    ~ClientLink() override;

    ReturnValue connectBlocking(const QUrl& url, const AuthToken& token);
    ReturnValue connectAsync(const QUrl& url, QObject* receiver, const char* slot, const AuthToken& token);
    void disconnectLink();
    ClientProxy::State state() const { return m_state; }

    void copySettings(const ClientLink& other);
    int connectTimeout = 5000;
    int callTimeout = 15000;
    int pingInterval = 30000;
    int deadInterval = 75000;
    int maxFrame = 64 * 1024 * 1024;
    qint64 maxEventQueue = 256LL * 1024 * 1024;

    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

private:
    ReturnValue startConnect(const QUrl& url, const AuthToken& token);
    void hookUp();
    void sendHello();
    void write(const QByteArray& frame);
    void onReadyRead();
    void pump();
    void handleFrame(const QByteArray& payload);
    void admitted(const ReturnValue& welcome);
    void failConnect(const ReturnValue& error);
    void notifyReceiver(const ReturnValue& outcome);
    void linkLost(const QString& reason);
    void dropSocket(bool graceful);
    void keepAliveTick();
    // Ends a link that has been silent for the dead interval, or pings a quiet one.
    void checkKeepAlive();
    ReturnValue invoke(const RemoteMethod& function, void** args);
    void clearEvents();
    void scheduleDelivery();
    void deliver();
    void emitEvent(const QByteArray& payload);

    ClientProxy* m_proxy;
    const MethodTable* m_table = nullptr;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_keepAlive;
    QTimer* m_connectTimer;
    Wire::FrameBuffer m_frames;
    ClientProxy::State m_state = ClientProxy::Disconnected;
    QString m_service;
    AuthToken m_token;
    bool m_helloSent = false;
    ReturnValue m_connectOutcome;

    int m_inCall = 0;
    quint32 m_lastCallId = 0;
    bool m_haveResult = false;
    ReturnValue m_result;
    QElapsedTimer m_lastReceived;
    QElapsedTimer m_lastSent;
    QElapsedTimer m_pingSince; // the first PING sent since the last frame received; invalid when none

    // Payloads of events not yet emitted; a null entry stands for the end of the link.
    QQueue<QByteArray> m_events;
    qint64 m_queuedBytes = 0;
    bool m_deliveryPosted = false;

    QPointer<QObject> m_receiver;
    int m_receiverMethod = -1;
    uint m_requestNumber = 0;
};

} // namespace QtRpc
