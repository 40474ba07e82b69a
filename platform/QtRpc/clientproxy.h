#pragma once

#include "authtoken.h"
#include "event.h"
#include "qtrpc_global.h"
#include "returnvalue.h"

#include <QObject>

class QUrl;

namespace QtRpc {

class ClientLink;

// Base of a service's client-side proxy. A subclass declares the service's functions as signals
// returning QtRpc::ReturnValue and its events as signals returning Event, with the same names and
// parameter types as the service object. Calling a function blocks the calling thread until the
// service's answer arrives (no event loop runs meanwhile); events are emitted as the proxy's own
// signals, in the proxy's thread, in arrival order, and never inside a call. An event whose signal has no
// receiver when it is due is dropped unread.
//
// A proxy must not call a service that runs in its own thread: the call would wait for an answer
// that thread cannot produce until the call has timed out.
//
// connect() and disconnect() hide QObject's static functions of those names inside subclasses:
// a subclass wires its own signals with QObject::connect(...).
class QTRPC_EXPORT ClientProxy : public QObject
{
    Q_OBJECT
public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };
    Q_ENUM(State)

    explicit ClientProxy(QObject* parent = nullptr);
    // A copy is a new, unconnected proxy without parent that takes over the other's timeouts.
    ClientProxy(const ClientProxy& other);
    // Remote object references are not supported: the proxy is unconnected.
    explicit ClientProxy(const ReturnValue& value);
    ClientProxy& operator=(const ClientProxy& other);
    ClientProxy& operator=(const ReturnValue& value);
    // Closes the link without emitting anything.
    ~ClientProxy() override;

    // Connects to "tcp://[user:password@]host:port/ServiceName" and waits for the outcome. A proxy
    // that is connected closes its link first (disconnected() follows) and then connects anew.
    ReturnValue connect(const QString& url);
    // Connects without blocking and returns a request number at once; the outcome arrives later at
    // receiver's slot (uint requestNumber, QtRpc::ReturnValue). The slot may be given as
    // SLOT(name(uint,ReturnValue)) or as its plain signature.
    virtual ReturnValue connect(const QUrl& url, QObject* receiver, const char* slot, const AuthToken& token);
    virtual ReturnValue connect(const QUrl& url, QObject* receiver, const char* slot);
    // Closes the link; when it was connected, disconnected() is emitted before this returns.
    void disconnect();
    State state() const;

    void setConnectTimeout(int msecs);
    void setCallTimeout(int msecs);
    // A PING goes out when nothing was received or sent for pingMsecs; the link counts as lost when nothing
    // arrives for deadMsecs although a PING went out deadMsecs - pingMsecs before (a thread kept busy
    // meanwhile reads what arrived and pings first), also while a call waits (the call then returns
    // "Connection lost", before its own time-out when that is longer). Set it before connect(), which fixes
    // the checks' pace.
    void setKeepAlive(int pingMsecs, int deadMsecs);
    // Largest frame accepted from the service.
    void setMaxFrameSize(int bytes);
    // Largest amount of received events not yet emitted; beyond it the link is dropped.
    void setMaxEventQueue(qint64 bytes);

signals:
    // The link closed or was lost; events received before that have been emitted first.
    void disconnected();

private:
    friend class ClientLink;
    ClientLink* d;
};

} // namespace QtRpc
